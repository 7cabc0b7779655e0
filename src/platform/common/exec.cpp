#include "platform/exec.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "platform/common/transfer_progress.h"
#include "platform/exec_host.h"
#include "platform/program.h"
#include "platform/serial_port.h"

ShortString GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? ShortString() : ShortString(value);
}

int Exec(const ShortString& program, const ShortString& command_tail) {
  ProgramWatch watch;
  return Exec(program, command_tail, watch);
}

int Exec(const ShortString& program, const ShortString& command_tail, ProgramWatch& watch) {
  HostProgram run;
  if (const int error = HostFindProgram(program.View(), run.path); error != 0) return error;
  run.tail = command_tail.Str();
  SenderRecords records;
  // Whatever the door's word handler throws waits until the host has its
  // program back: a wait left in the middle would leave it running.
  std::exception_ptr failed;
  records.on_list_read = [&watch, &failed] {
    if (!watch.on_list_read) return;
    try {
      watch.on_list_read();
    } catch (...) {
      failed = std::current_exception();
    }
  };
  run.take_progress = [&records](std::string_view bytes, std::int64_t now_ms) {
    TakeSenderBytes(records, bytes, now_ms);
  };
  // The program uses the caller's line itself: what the door queued goes
  // out first, and the line is the door's again, raw, whatever the program
  // left.
  SioSuspendAll();
  const int result = HostRunProgram(run);
  SioResumeAll();
  watch.exit_code = run.exit_code;
  watch.ended_by = run.ended_by;
  watch.report = records.report;
  if (failed) std::rethrow_exception(failed);
  // Stopped by a signal, the program is gone and the line is the door's
  // again: the run ends now, as at any other wait.
  EndIfStopped();
  return result;
}

ProgramAnswer AskProgram(const ShortString& program, const ShortString& command_tail,
                         int limit_ms) {
  std::string path;
  if (const int error = HostFindProgram(program.View(), path); error != 0) {
    ProgramAnswer answer;
    answer.start_error = error;
    return answer;
  }
  return HostAskProgram(path, command_tail.Str(), limit_ms);
}
