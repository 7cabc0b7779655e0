// The caller's line as qu_send speaks on it: byte for byte, or through the
// telnet codec on a ",telnet" line, carrying on the session the door left.
//
//   LineCodec       whether the line speaks telnet, and its session
//   StartLineCodec  from the line's setting; the requests a new session sends
//   FromLine        bytes read from the line into the receiver's data
//   ToLine          the sender's bytes as they go on the line
#pragma once

#include <cstddef>
#include <string>

#include "platform/common/telnet.h"
#include "platform/posix/line_setting.h"

struct LineCodec {
  bool telnet = false;
  TelnetSession session;
};

// A session the door handed over goes on as it stands; a ",telnet" line
// without one starts as the door does, with its requests for BINARY, which
// are returned for sending.
std::string StartLineCodec(LineCodec& codec, const LineSetting& setting);

// The data among `count` bytes read into `bytes`, in place; answers to the
// caller's commands are appended to `replies`.
std::size_t FromLine(LineCodec& codec, char* bytes, std::size_t count, std::string& replies);

std::string ToLine(const LineCodec& codec, const char* bytes, std::size_t count);
