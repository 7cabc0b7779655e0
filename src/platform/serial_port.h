// Serial port service: the PC communications library the door drives its
// caller's line with. Ports count from 0 (COM1) to 3 (COM4). Every result is
// 16-bit signed: 0 or more is success or data, a negative value is one of
// the SioCode failures below, whose texts SioErrorText shows.
//
//   Setup      SioRxBuf, SioReset, SioFlow, SioClose
//   Data       SioPutByte, SioFlush, SioGetByte, SioRxClear
//   Signals    SioCarrier, SioSetDtr
//   Line       LineType, SioLineType: what the line is, as the host found it
//   Errors     SioErrorText, SioErrorMessage
//   Time       SioTicks
//   Host       SioReleaseAll, SioFlushAll (before a Delay),
//              SioSuspendAll / SioResumeAll (around a child)
//
// Output goes out in bursts. SioPutByte collects the port's bytes; they go
// to the line together, in as few writes as the line takes, when
// OutputBufferBytes are collected, on SioFlush, and before the port waits for
// or reads input (SioGetByte), tests the carrier (SioCarrier), is released
// (SioClose, SioReleaseAll) or handed to a child (SioSuspendAll), and before
// every Delay (SioFlushAll). Sending waits at most the flow wait (SioFlow's
// ticks, else 240) each time the line takes nothing; bytes for a line whose
// far end has hung up are dropped and count as sent. When the line takes
// nothing within the wait, the bytes still collected are dropped and -1 is
// the answer of the SioPutByte or SioFlush that was sending; a failure met by
// the sending before another operation is kept, and is the answer of the
// port's next SioPutByte or SioFlush. A user that calls SioFlush before each
// of those operations thus learns every failure where it happens.
#pragma once

#include <cstdint>
#include <string_view>

// Every code the library has; the ones this service never answers (a break,
// parity, stop bits, word length, the loopback test, an undefined UART, a
// port pair sharing an interrupt) keep their texts for SioErrorText.
namespace SioCode {
constexpr std::int16_t Timeout = -1;
constexpr std::int16_t NotEnabled = -2;
constexpr std::int16_t NoBuffer = -3;
constexpr std::int16_t BadPort = -4;
constexpr std::int16_t BadDtrCommand = -5;
constexpr std::int16_t BadBreakCommand = -6;
constexpr std::int16_t BadParityCode = -7;
constexpr std::int16_t BadStopBitsCode = -8;
constexpr std::int16_t BadWordLengthCode = -9;
constexpr std::int16_t BadBufferCode = -10;
constexpr std::int16_t BadBaudCode = -11;
constexpr std::int16_t LoopbackFailed = -12;
constexpr std::int16_t UartUndefined = -13;
constexpr std::int16_t NoUart = -14;
constexpr std::int16_t AlreadyEnabled = -15;
constexpr std::int16_t PortPairInUse = -16;
}  // namespace SioCode

// Baud rate code that keeps the speed and data format the host set.
constexpr std::int16_t KeepPortSettings = -1;

// Hands the port a receive buffer of 2^(size_code+3) bytes, as the PC
// library's receive ring; 0. SioReset answers -3 for a port that has none.
// The host reads ahead into a buffer of its own, so this one is never read
// or written.
std::int16_t SioRxBuf(std::int16_t port, std::uint8_t* buffer, std::int16_t size_code);
// Enables the port, receiving; baud_code -1 keeps the host's settings.
std::int16_t SioReset(std::int16_t port, std::int16_t baud_code);
// RTS/CTS flow control on; a sent byte waits at most `ticks` for CTS.
std::int16_t SioFlow(std::int16_t port, std::int16_t ticks);
// Bytes collected before they are sent (see the top of this header).
constexpr int OutputBufferBytes = 4096;

// 0 when collected; -1, and the byte is not sent, when the line would not
// take the full collection in time or an earlier sending failed since the
// last answer.
std::int16_t SioPutByte(std::int16_t port, std::uint8_t byte);
// Sends what is collected: 0, or -1 when the line would not take it in time
// or an earlier sending failed since the last answer.
std::int16_t SioFlush(std::int16_t port);
// A byte 0 to 255, oldest first; -1 when none came within `ticks`.
std::int16_t SioGetByte(std::int16_t port, std::int16_t ticks);
// Takes every byte received and not yet read, without waiting, and passes
// it over: how many (0 or more). It sends nothing of what is collected, so
// that what the caller sends after the next flush is all that is read
// afterwards. On a telnet line commands among them are answered as ever;
// only data counts.
std::int16_t SioRxClear(std::int16_t port);
// 0 without carrier, positive with.
std::int16_t SioCarrier(std::int16_t port);
// 'C' drops DTR (hangs up), 'S' raises it, 'R' reads it (0 or 1); any case.
std::int16_t SioSetDtr(std::int16_t port, char command);
// What an enabled port's line is, as the host found it from the open
// descriptor or handle, whatever its setting says: a line that cannot lose
// or change a byte on its way (a socket, a pipe, a pseudo-terminal) or one
// that may (a serial line).
enum class LineType {
  Socket,
  Pipe,
  PseudoTerminal,
  TerminalDevice,  // a terminal that is no pseudo-terminal: a serial port, a USB adapter
  SerialPort,      // a serial port the host knows as one (Windows' COM ports)
  Unknown,         // what the host cannot tell, and a port that is not enabled
};
LineType SioLineType(std::int16_t port);

// Disables the port and gives back what SioReset took; DTR stays as it is.
std::int16_t SioClose(std::int16_t port);
// Writes the code's text and a line end on the local console; 0.
std::int16_t SioErrorText(std::int16_t code);
// Timer ticks (18.2065 a second) since local midnight.
std::uint32_t SioTicks();

// The text for a result code ("No error." for 0 and above).
std::string_view SioErrorMessage(std::int16_t code);

// Releases every port still enabled (the program is ending).
void SioReleaseAll();
// Whether a port enabled in this run has lost its carrier (the caller hung
// up), as far as the door or its release has asked.
bool SioAnyCarrierLost();
// Sends what every enabled port has collected, as before a Delay; a failure
// is kept for that port's next SioPutByte or SioFlush.
void SioFlushAll();
// Sends and drains output before a child program (the sender) uses the lines,
// which stay raw for it; takes them raw again after it, whatever it left.
void SioSuspendAll();
void SioResumeAll();
