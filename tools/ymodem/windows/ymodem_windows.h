// A YMODEM transfer on a Windows host, over any line the host can open
// (platform/windows/serial_line.h): a socket, a serial port, a pipe; for the
// transfer loops of line_transfer.h.
//
//   Line    LineTransfer, WriteAllToLine
//   Clock   MonotonicMs
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/windows/serial_line.h"
#include "ymodem/line_transfer.h"

// Writes all of `bytes` (telnet-encoded on a telnet line), waiting at most
// `stall_ms` for the line to take each piece; false when it hung up,
// stalled or a stop came (unless `through_stop`).
bool WriteAllToLine(LineState& line, std::string_view bytes, std::int64_t stall_ms,
                    bool through_stop = false);

// A transfer's line over `line`: its bytes written within `stall_ms` each,
// its reads in slices short enough to see a stop (Ctrl-C, the console
// closing) soon, whatever the line can be waited on with.
TransferLine LineTransfer(LineState& line, std::int64_t stall_ms);

std::int64_t MonotonicMs();
