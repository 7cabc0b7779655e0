// The log kept for sysops (QU_LOG): one line for every message of a run, in
// a form that several nodes, the sender and the command interpreter can all
// append to the same file.
//
//   LogTime     a local date and time to the second
//   PortLabel   "COM2" for port 2, "COM?" while the port is not known
//   LogLine     the line as written, e.g.
//               "2026-12-22T14:03:05 [4711] COM2: Loading ICON's, please wait.....\n"
#pragma once

#include <string>
#include <string_view>

struct LogTime {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// `port_number` counted from 1 (0 for a run without a line); negative while
// the drop file has not been read.
std::string PortLabel(int port_number);

// The whole line, ended by LF. Trailing blanks of `text` are dropped, and a
// control character in it (a line end in a host file name, say) shows as
// "?", so that one message is always exactly one line.
std::string LogLine(const LogTime& local, long pid, std::string_view port_label,
                    std::string_view text);
