// Where a serial port is on a Windows host: the value of QU_COM1 ... QU_COM4.
//
//   stdio       the program's standard input (read) and output (write),
//               pipes or a socket; also what an unset or empty variable means
//   socket:N    Winsock handle N, inherited from the BBS (Synchronet's %H,
//               line 2 of DOOR32.SYS)
//   handle:N    an inherited handle of an open serial port or pipe (DOOR32.SYS
//               with comm type 1; the door hands its own port on this way)
//   COMn        a serial port, real or virtual (NetSerial, com0com), also
//               written COMn: or \\.\COMn
//
// Any of them may end in ",telnet": the line carries the caller's telnet
// session, which the host speaks (platform/common/telnet.h), as on POSIX.
// The door hands its sender ",telnet=" and the session's four letters, so
// that the sender carries the session on as the door left it.
//
// The door's serial host and qu_send.exe both find the line here.
//
//   LineVariable      "QU_COM1" ... for ports 0 to 3
//   ParseLineSetting  a value into a LineSetting, or a message saying why not
//   ReadLineSetting   the same, from the environment
//   SettingText       a setting as a value again
//   LineNote          why a port's line cannot be had, naming its setting
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/line_options.h"

enum class LineKind { Stdio, Socket, Handle, Device };

struct LineSetting {
  LineKind kind = LineKind::Stdio;
  std::uintptr_t handle = 0;  // Socket, Handle: the inherited handle's number
  std::string device_path;    // Device: "\\.\COM2"
  bool telnet = false;
  // ",telnet=yyyy": the session's states as they stand, else empty (the
  // session starts with the door's requests).
  std::string telnet_session;
};

// `value` is nullptr when the variable is unset. Returns false, with the
// reason in `error`, for a value that names no line.
bool ParseLineSetting(const char* value, LineSetting& setting, std::string& error);

// The value that names `setting`, with ",telnet=" and `telnet_session` on a
// telnet line: what a child is handed.
std::string SettingText(const LineSetting& setting, const std::string& telnet_session);

// Parses QU_COM<port + 1>; an error names the variable and its value.
bool ReadLineSetting(int port, LineSetting& setting, std::string& error);

// Why port 0 to 3's line cannot be had, with the setting to fix, as on
// POSIX: "QU_COM1=COM7: cannot open \\.\COM7: The system cannot find the
// file specified".
std::string LineNote(int port, const std::string& error);
