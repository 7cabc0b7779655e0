// Start-up of the POSIX host: the serial host's signal handling, the
// console, and the termination signals.
#include <unistd.h>

#include <csignal>

#include "platform/console.h"
#include "platform/posix/posix_host.h"
#include "platform/program.h"

namespace {

// ReleaseHost may be anywhere in its work when a signal comes, and most of
// it is not async-signal-safe; the handler only puts the saved terminal
// settings back and ends.
void OnTerminationSignal(int signal_number) {
  ConsoleEmergencyRestore();
  SerialEmergencyRestore();
  _exit(128 + signal_number);
}

void InstallTerminationHandlers() {
  constexpr int Signals[] = {SIGTERM, SIGINT, SIGQUIT};
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : Signals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : Signals) sigaction(signal_number, &action, nullptr);
}

}  // namespace

void StartHost() {
  StartSerialHost();
  StartConsoleHost();
  StartConsole();
  InstallTerminationHandlers();
}
