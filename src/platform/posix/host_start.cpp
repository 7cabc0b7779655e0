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
// settings back and ends. The line first, as ReleaseHost does: where the
// sysop's keyboard turned out to be the line, the line's saved settings are
// the keyboard's, and the keyboard's own go back last.
void OnTerminationSignal(int signal_number) {
  SerialEmergencyRestore();
  ConsoleEmergencyRestore();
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
