// Where a serial port is on this host: the value of QU_COM1 ... QU_COM4.
//
//   stdio       the program's standard input (read) and output (write); also
//               what an unset or empty variable means
//   fd:N        descriptor N, inherited from the BBS: a socket or a tty
//   other text  the path of a tty device: a serial port, a USB adapter, a pty
//
// The door's serial host and the sender qu_send both find the line here.
//
//   LineVariable      "QU_COM1" ... for ports 0 to 3
//   ParseLineSetting  a value into a LineSetting, or a message saying why not
//   ReadLineSetting   the same, from the environment
//   OpenLine          the read and write descriptors of a setting
#pragma once

#include <string>

enum class LineKind { Stdio, Descriptor, Device };

struct LineSetting {
  LineKind kind = LineKind::Stdio;
  int fd = -1;              // LineKind::Descriptor
  std::string device_path;  // LineKind::Device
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

// The environment variable for service port 0 to 3.
std::string LineVariable(int port);

// `value` is nullptr when the variable is unset. Returns false, with the
// reason in `error`, for a value that names no line ("fd:abc").
bool ParseLineSetting(const char* value, LineSetting& setting, std::string& error);

// Parses QU_COM<port + 1>; an error names the variable and its value.
bool ReadLineSetting(int port, LineSetting& setting, std::string& error);

// Opens a device path with O_NOCTTY (never becoming our controlling terminal)
// and without waiting for carrier; the descriptor comes back blocking, with
// FD_CLOEXEC set. A path that is not a terminal is refused, so that a wrong
// setting cannot write into a file. An inherited descriptor must be open.
// Returns false, with the reason in `error`, when the line cannot be had.
bool OpenLine(const LineSetting& setting, LineDescriptors& line, std::string& error);
