// Serial link: the door's own operations on the caller's line.
//
//   Link               PortNumber, LocalMode, LinkStatus, ReceiveBuffer
//   IdleLimit, CtsWait the two waits, in ticks
//   FailureLabel       names of the failing operations in the report
//   OpenLink           DOOR.SYS, then the port: buffer, enable, flow control
//   CloseLink          releases the port (DTR stays up)
//   SendString         the text, byte by byte
//   SendLine           the text and CR LF, within 255 characters
//   SendLineEndingCr   the text and CR alone: a command that must be the
//                      last on its line, the protocol's bytes right after it
//   SendLineEcho       as SendLine, each character shown locally once sent
//   FlushLink          puts what was sent on the line now
//   ReceiveLine        one typed line under the idle limit
//   CarrierPresent     is the caller still there
//   HangUpAndExit      drops DTR, releases, ends with 0
//   LinkFailure        the communications report, then ends with 0
//
// Every service result is tested at once; a failure ends the run through
// LinkFailure. In LocalMode no operation touches the service.
//
// The service collects what is sent and puts it on the line in bursts; the
// link flushes it wherever the door turns to something else: before it
// waits for or reads input (ReceiveLine once, CarrierPresent, DetectRip),
// before a Delay and before the sender runs, and at CloseLink; also before
// the door shows the sysop what the caller was sent (the rejection, the
// offer), takes the node's turn, or reads the icon directory. A line that
// will not take a burst in time ends the run with "send string" and -1 at
// that flush: the caller's terminal stalled or CTS stayed low, whichever
// byte of the burst met it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/short_string.h"

constexpr std::int16_t IdleLimit = 4320;    // ticks, about 237 seconds
constexpr std::int16_t CtsWait = 240;       // ticks, about 13 seconds
constexpr std::int16_t ReceiveWait = 1;     // ticks per pass of ReceiveLine
constexpr std::int16_t BufferSizeCode = 4;  // 128 bytes

struct LinkState {
  std::int16_t PortNumber = 0;  // counted from 1; the service counts from 0
  bool LocalMode = true;        // PortNumber 0: no line at all
  std::int16_t LinkStatus = 0;  // last service result (or byte, in ReceiveLine)
  std::array<std::uint8_t, 128> ReceiveBuffer{};
};
// A test starts fresh with ResetDoorState().
extern LinkState Link;

namespace FailureLabel {
constexpr std::string_view Buffer = "buffer";
constexpr std::string_view SioReset = "sioreset";
constexpr std::string_view SioFlow = "sioflow";
constexpr std::string_view Carrier = "carrier";
constexpr std::string_view ComDone = "com done";
constexpr std::string_view GetString = "get_string";
constexpr std::string_view SendString = "send string";
}  // namespace FailureLabel

// The port index the service expects.
inline std::int16_t ServicePort() {
  return static_cast<std::int16_t>(Link.PortNumber - 1);
}

void OpenLink(const ShortString& drop_file_dir);
void CloseLink();
void SendString(const ShortString& text);
void SendLine(const ShortString& text);
void SendLineEndingCr(const ShortString& text);
void SendLineEcho(const ShortString& text);
// Sends what the service has collected; "send string" when the line will
// not take it in time. A refused port is left to the operation after it.
void FlushLink();
ShortString ReceiveLine();
bool CarrierPresent();
[[noreturn]] void HangUpAndExit();
[[noreturn]] void LinkFailure(std::string_view label);
