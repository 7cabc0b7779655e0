#include "platform/program.h"

#include <string>

#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/dos_files.h"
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

int RunProgram(void (*body)()) {
  int exit_code = 0;
  try {
    body();
    // A signal that came after the last wait still says how the run ended.
    if (const int signal_number = StopSignal(); signal_number != 0) exit_code = 128 + signal_number;
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  } catch (...) {
    // Not an end the door chose; the line and the terminal are still given
    // back before the runtime reports it.
    ReleaseHost();
    throw;
  }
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
  WriteFatalReportLine(FatalIoReport(dos_error, what));
  EndProgram(dos_error == 0 ? 1 : dos_error);
}
