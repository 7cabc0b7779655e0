// The QU_LOG file on a POSIX host, shared by the door, qu_send and qu_shell:
// each appends its own lines, one write(2) per line on a descriptor opened
// with O_APPEND, so that the lines of several nodes and programs never mix
// within a line.
//
//   LogFile         the file named by QU_LOG (nothing when unset or empty)
//   AppendLogLine   one message, with its time, the process id and the port
//   LocalLogTime    the local time now, as LogLine wants it
//
// Writing is best effort: a log that cannot be opened or written ends
// nothing. The first failure is reported to the caller of AppendLogLine
// (once), and the log is left alone for the rest of the run. Only a regular
// file (or none yet, which is made) is a log: anything else is such a
// failure, and is never written.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/log_line.h"

// Set by the door for the programs it starts: the port their lines name.
inline constexpr char LogPortVariable[] = "QU_LOG_PORT";

// QU_LOG_PORT's value, "COM?" when unset.
std::string LogPortFromEnvironment();

struct LogFile {
  std::string path;  // empty: no log
  int fd = -1;
  bool failed = false;
};

// QU_LOG's value.
LogFile LogFileFromEnvironment();

enum class LogWrite {
  Written,
  NoLog,        // QU_LOG unset, or an earlier failure
  FirstFailure  // `why` says what went wrong, e.g. "QU_LOG=/x/vyse.log: No such file or directory",
                // "QU_LOG=/x/fifo: a FIFO, not a regular file"
};

LogWrite AppendLogLine(LogFile& log, std::string_view port_label, std::string_view text,
                       std::string& why);

// Closes the descriptor; a later line opens the file again.
void CloseLogFile(LogFile& log);

LogTime LocalLogTime();
