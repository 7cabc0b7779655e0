// Where a serial port is on this host: the value of QU_COM1 ... QU_COM4.
//
//   stdio       the program's standard input (read) and output (write); also
//               what an unset or empty variable means
//   fd:N        descriptor N, inherited from the BBS: a socket or a tty
//   tcp:HOST:PORT  a connection the door makes to a port where the BBS
//               listens for it ([ADDRESS]:PORT for IPv6)
//   other text  the path of a tty device: a serial port, a USB adapter, a pty
//
// Any of them may end in ",telnet": the line carries the caller's telnet
// session, which the host speaks (platform/common/telnet.h). The door hands
// its sender ",telnet=" and the session's four letters (TelnetSessionText),
// so that the sender carries the session on as the door left it.
//
// The door's serial host and the sender qu_send both find the line here.
//
//   LineVariable      "QU_COM1" ... for ports 0 to 3
//   ParseLineSetting  a value into a LineSetting, or a message saying why not
//   ReadLineSetting   the same, from the environment
//   OpenLine          the read and write descriptors of a setting
//   HandOverSetting   the value a child program finds the same line by
//   LineNote          why a port's line cannot be had, naming its setting
#pragma once

#include <string>

#include "platform/common/line_options.h"

enum class LineKind { Stdio, Descriptor, Device, Tcp };

struct LineSetting {
  LineKind kind = LineKind::Stdio;
  int fd = -1;              // LineKind::Descriptor
  std::string device_path;  // LineKind::Device
  std::string host;         // LineKind::Tcp
  std::string port;         // LineKind::Tcp
  bool telnet = false;
  // ",telnet=yyyy": the session's states as they stand, else empty (the
  // session starts with the door's requests).
  std::string telnet_session;
};

// The descriptors a line is used through: the same one twice for a device or
// an inherited descriptor, 0 and 1 for stdio.
struct LineDescriptors {
  int read_fd = -1;
  int write_fd = -1;
  // True for a device opened here; its owner closes it. Inherited ones
  // belong to the BBS and are never closed.
  bool owned = false;
};

// `value` is nullptr when the variable is unset. Returns false, with the
// reason in `error`, for a value that names no line ("fd:abc").
bool ParseLineSetting(const char* value, LineSetting& setting, std::string& error);

// Parses QU_COM<port + 1>; an error names the variable and its value.
bool ReadLineSetting(int port, LineSetting& setting, std::string& error);

// Opens a device path with O_NOCTTY (never becoming our controlling terminal)
// and without waiting for carrier; the descriptor comes back blocking, with
// FD_CLOEXEC set. A path that is not a terminal is refused, so that a wrong
// setting cannot write into a file. An inherited descriptor must be open.
// A tcp: line is connected within ConnectLimitMs and owned like a device.
// Returns false, with the reason in `error`, when the line cannot be had
// ("No such file or directory", "not a terminal", "descriptor 7 is not
// open").
bool OpenLine(const LineSetting& setting, LineDescriptors& line, std::string& error);

// What a child (the sender) is to find as QU_COMn for a line the door holds
// open as `line`: the setting itself, a connection the door made as the
// descriptor the child inherits, and a telnet line with `telnet_session`.
std::string HandOverSetting(const LineSetting& setting, const LineDescriptors& line,
                            const std::string& telnet_session);

// OpenLine's reason for port 0 to 3 with the setting to fix:
// "QU_COM2=/dev/ttyS9: No such file or directory".
std::string LineNote(int port, const std::string& error);
