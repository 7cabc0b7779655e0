// Start-up of the POSIX host: the serial host's signal handling, the
// console, and the termination signals.
//
// A BBS ends a door with SIGTERM (or SIGINT). Their handler only records the
// signal (stop_signals.h): the door's waits notice the record and the run
// ends in the door's own flow, so that a running sender is stopped and
// waited for, the list file is removed under its lock and the line is given
// back before the door exits with 128 plus the signal's number. SIGQUIT
// stays the way out at once. SIGTERM, SIGINT and SIGHUP are held back
// outside the host's waits (waits.h), so that one coming just before a wait
// still ends it.
#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "platform/console.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/waits.h"
#include "platform/program.h"

namespace {

volatile std::sig_atomic_t child_session = -1;

// ReleaseHost may be anywhere in its work when SIGQUIT comes, and most of it
// is not async-signal-safe; the handler only kills the sender's session and
// puts the saved terminal settings back. The line first, as ReleaseHost
// does: where the sysop's keyboard turned out to be the line, the line's
// saved settings are the keyboard's, and the keyboard's own go back last.
void OnQuitSignal(int signal_number) {
  if (child_session > 0) kill(-child_session, SIGKILL);
  SerialEmergencyRestore();
  ConsoleEmergencyRestore();
  _exit(128 + signal_number);
}

void InstallTerminationHandlers() {
  StartStopSignals();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT}) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = 0;
  action.sa_handler = OnQuitSignal;
  sigaction(SIGQUIT, &action, nullptr);
}

}  // namespace

void StartHost() {
  StartSerialHost();
  StartConsoleHost();
  StartConsole();
  InstallTerminationHandlers();
  HoldWakingSignals();
}

void NoteChildSession(int session) {
  child_session = session;
}
