// What a host supplies under the serial port service. The service itself
// (port numbers, enabling, buffers, result codes) is host-independent; these
// hooks reach the actual line. Ports here are already checked (0 to 3).
#pragma once

#include <cstdint>

#include "platform/serial_port.h"

// Takes hold of the line for `port`: 0, or -14 when it cannot be opened.
// baud_code -1 keeps speed and format as the host set them.
std::int16_t HostLineOpen(int port, std::int16_t baud_code);
// Switches on RTS/CTS where the line has it.
void HostLineFlow(int port);
// Sends `count` bytes (1 or more) in as few writes as the line takes,
// waiting at most `wait_ticks` each time it takes nothing: 0 when all went,
// or -1 when the line took nothing within the wait (the rest is not sent).
// Bytes for a line whose far end has hung up are dropped and count as sent.
// The wait is bounded on every kind of line, and no descriptor that another
// program shares is changed to do it (a POSIX host never sets O_NONBLOCK on
// an inherited descriptor).
std::int16_t HostLineWrite(int port, const std::uint8_t* bytes, int count, std::int16_t wait_ticks);
// A byte, or -1 when none came within `ticks` (blocking, not spinning).
std::int16_t HostLineGet(int port, std::int16_t ticks);
// Takes what has been received, without waiting, and drops it: how many data
// bytes. What keeps arriving meanwhile is taken up to a bound, so that a
// flood cannot hold the door here.
int HostLineDiscard(int port);
// 1 while the far end is there, else 0.
std::int16_t HostLineCarrier(int port);
void HostLineSetDtr(int port, bool up);
std::int16_t HostLineReadDtr(int port);
// What the open line is, from its descriptor or handle.
LineType HostLineType(int port);
// Gives the line back as it was found; DTR stays up.
void HostLineClose(int port);
// Around a child program that uses the line itself.
void HostLineSuspend(int port);
void HostLineResume(int port);
std::uint32_t HostTicks();
