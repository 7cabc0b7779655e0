// Ctrl-C, Ctrl-Break and the closing of the sysop's console. Windows calls
// the handler on a thread of its own, in the middle of whatever the door is
// doing; touching the line or the console from there would race with the
// door's own thread, so the handler only records the request and wakes the
// door's waits, and the door's thread unwinds and gives everything back.
#include <atomic>

#include "platform/program.h"
#include "platform/windows/windows_host.h"

namespace {

// A stop ends the run as SIGINT ends a POSIX run: 128 + 2.
constexpr int StopSignalNumber = 2;
// Windows ends a process whose console closes this long after it told it;
// the handler keeps it until the line is given back, a little less long.
constexpr DWORD CloseGraceMs = 4000;

HANDLE stop_event = nullptr;
HANDLE released_event = nullptr;
std::atomic<bool> stop_requested{false};
std::atomic<bool> run_ending{false};

BOOL WINAPI OnConsoleControl(DWORD kind) {
  RequestStop();
  switch (kind) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return TRUE;
    default:
      // Closing, logoff, shutdown: returning ends the process at once, so
      // the handler holds it until the door's thread has let the line go.
      WaitForSingleObject(released_event, CloseGraceMs);
      return TRUE;
  }
}

}  // namespace

void StartStopHandling() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (released_event == nullptr) released_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  stop_requested = false;
  run_ending = false;
  ResetEvent(stop_event);
  ResetEvent(released_event);
  SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

void RequestStop() {
  stop_requested = true;
  SetEvent(StopEvent());
}

HANDLE StopEvent() {
  if (stop_event == nullptr) stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return stop_event;
}

bool StopRequested() {
  return stop_requested;
}

int StopSignal() {
  return stop_requested ? StopSignalNumber : 0;
}

void EndIfStopRequested() {
  if (!stop_requested || run_ending) return;
  run_ending = true;
  EndIfStopped();
}

void NoteRunEnding() {
  run_ending = true;
}

void NoteHostReleased() {
  if (released_event != nullptr) SetEvent(released_event);
}

int WaitOrStop(const HANDLE* handles, int count, DWORD ms) {
  HANDLE all[MAXIMUM_WAIT_OBJECTS];
  int used = 0;
  for (int i = 0; i < count && used < MAXIMUM_WAIT_OBJECTS - 1; ++i) all[used++] = handles[i];
  // Once the run is ending a stop no longer cuts a wait short: giving the
  // line back must be allowed to finish.
  const bool watch_stop = !run_ending;
  if (watch_stop) all[used++] = StopEvent();
  if (used == 0) {
    Sleep(ms);
    return -1;
  }
  const DWORD result = WaitForMultipleObjects(static_cast<DWORD>(used), all, FALSE, ms);
  if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + static_cast<DWORD>(used)) {
    const int index = static_cast<int>(result - WAIT_OBJECT_0);
    if (watch_stop && index == used - 1) {
      EndIfStopRequested();
      return -1;
    }
    return index;
  }
  if (result == WAIT_FAILED && count > 0) EndIfStopRequested();
  return -1;
}
