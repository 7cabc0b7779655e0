#include "platform/exec.h"

#include <cstdlib>
#include <string>

#include "platform/exec_host.h"
#include "platform/program.h"
#include "platform/serial_port.h"

ShortString GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? ShortString() : ShortString(value);
}

int Exec(const ShortString& program, const ShortString& command_tail) {
  HostProgram run;
  if (const int error = HostFindProgram(program.View(), run.path); error != 0) return error;
  run.tail = command_tail.Str();
  // The program uses the caller's line itself: what the door queued goes
  // out first, and the line is the door's again, raw, whatever the program
  // left.
  SioSuspendAll();
  const int result = HostRunProgram(run);
  SioResumeAll();
  // Stopped by a signal, the program is gone and the line is the door's
  // again: the run ends now, as at any other wait.
  EndIfStopped();
  return result;
}
