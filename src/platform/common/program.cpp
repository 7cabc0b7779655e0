#include "platform/program.h"

#include <csignal>
#include <string>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/dos_files.h"
#include "platform/host_note.h"
#include "platform/serial_port.h"

void EndProgram(int exit_code) {
  throw ProgramEnd{exit_code};
}

void ReleaseHost() {
  SioReleaseAll();
  FinishConsole();
  HostRestoreConsole();
}

void EndIfStopped() {
  if (const int signal_number = StopSignal(); signal_number != 0) EndProgram(128 + signal_number);
}

namespace {

struct RunOutcome {
  std::string text;
  bool unless_carrier_lost = false;
};
RunOutcome outcome;

std::string SignalName(int signal_number) {
  switch (signal_number) {
    case SIGTERM:
      return " (SIGTERM)";
    case SIGINT:
      return " (SIGINT)";
    default:
      return "";
  }
}

}  // namespace

void NoteRunOutcome(std::string_view text, bool unless_carrier_lost) {
  outcome = RunOutcome{std::string(text), unless_carrier_lost};
}

std::string RunEndText(int exit_code) {
  std::string text = outcome.text.empty() ? std::string("ended") : outcome.text;
  // A stop signal ends the run whatever step it came in.
  if (const int signal_number = StopSignal(); signal_number != 0) {
    return "end: signal " + std::to_string(signal_number) + SignalName(signal_number) +
           "; exit code " + std::to_string(exit_code);
  }
  // Asked while the ports are still enabled: afterwards there is no line.
  if (outcome.unless_carrier_lost && SioAnyCarrierLost()) text = "carrier lost";
  return "end: " + text + "; exit code " + std::to_string(exit_code);
}

int RunProgram(void (*body)()) {
  outcome = RunOutcome{};
  int exit_code = 0;
  try {
    body();
    // A signal that came after the last wait still says how the run ended.
    if (const int signal_number = StopSignal(); signal_number != 0) exit_code = 128 + signal_number;
    if (outcome.text.empty()) NoteRunOutcome("finished", true);
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (...) {
    // Not an end the door chose; the line and the terminal are still given
    // back before the runtime reports it.
    NoteRunOutcome("stopped by an unexpected error");
    FinishConsole();
    HostLogEntry(RunEndText(1));
    ReleaseHost();
    throw;
  }
  // The end line is the run's last: a closing text still without its line
  // end goes into the log before it.
  FinishConsole();
  HostLogEntry(RunEndText(exit_code));
  ReleaseHost();
  return exit_code;
}

std::string FatalIoReport(int dos_error, std::string_view what) {
  std::string report = "Input/output error " + std::to_string(dos_error) + " (";
  report += DosErrorText(dos_error);
  report += ")";
  if (!what.empty()) {
    report += ": ";
    report += what;
  }
  return report;
}

void FatalIoError(int dos_error, std::string_view what) {
  NoteRunOutcome("fatal stop: " + FatalIoReport(dos_error, what));
  WriteFatalReportLine(FatalIoReport(dos_error, what));
  EndProgram(dos_error == 0 ? 1 : dos_error);
}
