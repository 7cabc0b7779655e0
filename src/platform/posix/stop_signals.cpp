#include "platform/posix/stop_signals.h"

#include <signal.h>

#include <csignal>

#include "platform/posix/waits.h"
#include "platform/program.h"

namespace {

volatile std::sig_atomic_t stop_signal = 0;

// The first signal counts; the run is on its way out after it.
void OnStopSignal(int signal_number) {
  if (stop_signal == 0) stop_signal = signal_number;
}

}  // namespace

void StartStopSignals() {
  struct sigaction action {};
  // SIGQUIT's handler (the door's way out at once) never runs inside this one.
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT}) sigaddset(&action.sa_mask, signal_number);
  action.sa_flags = 0;
  action.sa_handler = OnStopSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

int StopSignal() {
  TakeHeldSignals();
  return RecordedStopSignal();
}

int RecordedStopSignal() {
  return stop_signal;
}
