// A YMODEM transfer on a Windows host, over any line the host can open
// (platform/windows/serial_line.h): a socket, a serial port, a pipe.
//
//   Line    RunSenderOnLine, LineEnd, WriteAllToLine
//   Clock   MonotonicMs
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/windows/serial_line.h"
#include "ymodem/ymodem.h"

enum class LineEnd {
  Finished,  // the transfer has its outcome
  HungUp,    // the line closed, or would not take bytes
  Stopped,   // a stop (Ctrl-C, the console closing) was asked for
};

// Writes all of `bytes` (telnet-encoded on a telnet line), waiting at most
// `stall_ms` for the line to take each piece; false when it hung up,
// stalled or a stop came.
bool WriteAllToLine(LineState& line, std::string_view bytes, std::int64_t stall_ms);

// Runs a whole batch: what arrives on the line goes in, the sender's bytes go
// out. The line's own stall limit is the sender's stall limit.
LineEnd RunSenderOnLine(YmodemSender& sender, LineState& line);

std::int64_t MonotonicMs();
