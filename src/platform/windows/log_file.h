// The QU_LOG file on a Windows host, shared by the door, qu_send.exe and
// qu_shell.exe: each appends its own lines, one WriteFile per line on a
// handle opened for appending only, so that the lines of several nodes and
// programs never mix within a line. The same API as the POSIX host's.
//
//   LogFile         the file named by QU_LOG (nothing when unset or empty)
//   AppendLogLine   one message, with its time, the process id and the port
//   LocalLogTime    the local time now, as LogLine wants it
//
// Only a file on a disk is a log: a device or a pipe is a failure like a log
// that cannot be opened, said once and never written.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "platform/common/log_line.h"

// Set by the door for the programs it starts: the port their lines name.
inline constexpr char LogPortVariable[] = "QU_LOG_PORT";

// QU_LOG_PORT's value, "COM?" when unset.
std::string LogPortFromEnvironment();

struct LogFile {
  std::string path;  // empty: no log
  HANDLE handle = INVALID_HANDLE_VALUE;
  bool failed = false;
};

LogFile LogFileFromEnvironment();

enum class LogWrite { Written, NoLog, FirstFailure };

LogWrite AppendLogLine(LogFile& log, std::string_view port_label, std::string_view text,
                       std::string& why);
void CloseLogFile(LogFile& log);

LogTime LocalLogTime();
