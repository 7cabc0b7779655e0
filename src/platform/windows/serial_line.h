// One caller's line on a Windows host, as both the door's serial host and
// qu_send.exe use it: opening what a LineSetting names, the serial port's
// raw settings and timeouts, handing the line to a child, giving it back.
//
//   Medium                 what the bytes travel over
//   LineState              the open line and what must be put back
//   OpenLineState / CloseLineState
//   TakeSerialRaw          the door's raw DCB (speed and framing kept)
//   SetSerialReadWait / SetSerialWriteWait   the port's timeouts for a wait
//   LineRead / LineWrite   bytes in and out, each wait bounded
//   PrepareLineForChild / ChildLineSetting / LineBackFromChild
//                          how a child reaches the line, and after it
//   ComPort, RealComPort   the calls on a serial port that tell a dead line
//   MeansDeviceGone, ComCallerGone, SerialCarrier
//                          the rule for a serial port's caller being gone
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/common/telnet.h"
#include "platform/windows/line_setting.h"
#include "platform/windows/pipe_reader.h"

enum class Medium {
  Socket,  // a Winsock handle: select(), recv(), send()
  Serial,  // a serial port: its own timeouts
  Pipe,    // a pipe: read by a thread (standard input), or asked how much
           // it holds (one handle both ways, see OpenLineState)
  File,    // a file as standard input: read to its end
};

// The calls on a serial port that tell whether its caller is still there,
// one record, so that a test can play a port that a real one would need a
// modem and a cable for.
struct ComPort {
  // ReadFile within the port's timeouts: true with `got` bytes (0 when the
  // wait ran out), false with the error.
  std::function<bool(HANDLE, std::uint8_t* bytes, DWORD size, DWORD& got, DWORD& error)> read;
  // ClearCommError: true with the line errors since the last look (CE_FRAME,
  // CE_OVERRUN, CE_BREAK, CE_RXPARITY ...), false with the error.
  std::function<bool(HANDLE, DWORD& line_errors, DWORD& error)> clear_errors;
  // GetCommModemStatus: true with the modem signals (MS_RLSD_ON is DCD),
  // false with the error (ERROR_NOT_SUPPORTED: a port without them).
  std::function<bool(HANDLE, DWORD& status, DWORD& error)> modem_status;
};
// The Win32 calls themselves.
const ComPort& RealComPort();

struct LineState {
  bool open = false;
  Medium medium = Medium::Pipe;
  LineSetting setting;
  // Socket: the handle used, our own duplicate of the BBS's where Windows
  // allows one (the BBS's handle is never closed).
  SOCKET socket = INVALID_SOCKET;
  SOCKET inherited_socket = INVALID_SOCKET;
  bool socket_owned = false;
  // Serial, Pipe, File.
  HANDLE read_handle = INVALID_HANDLE_VALUE;
  HANDLE write_handle = INVALID_HANDLE_VALUE;
  bool handle_owned = false;     // a port opened here, closed at the end
  PipeReader reader;             // Pipe, with a handle each way
  HANDLE child_input = nullptr;  // while a child runs: its standard input
  DCB saved_dcb{};
  COMMTIMEOUTS saved_timeouts{};
  bool settings_saved = false;
  bool modem = false;  // the port answers for DCD
  // Serial: the calls made on the port (nullptr: RealComPort()), and whether
  // DCD has been on since the port was opened.
  const ComPort* com = nullptr;
  bool dcd_seen_on = false;
  DWORD read_wait_ms = 0;
  DWORD write_wait_ms = 0;
  std::int16_t baud_code = -1;
  DWORD speed_bps = 0;  // 0: as the host set it
  bool flow = false;    // RTS/CTS asked for
  bool carrier_lost = false;
  bool dtr_dropped = false;
  TelnetSession telnet;  // on a ",telnet" line
  std::array<std::uint8_t, 256> ahead{};
  int ahead_next = 0;
  int ahead_end = 0;
  // The door took a byte since it last asked for the carrier: it is
  // reading what the caller sent.
  bool taken_since_carrier_asked = false;
};

// Opens the line `setting` names, and on a telnet line starts its session.
// A serial port that cannot be opened, or a device that is no serial port,
// is refused; an inherited handle must be open. Returns false, with the
// reason in `error`.
bool OpenLineState(const LineSetting& setting, LineState& line, std::string& error);
// Puts the saved settings back and closes what was opened here.
void CloseLineState(LineState& line);

// The door's mode on a serial port: 8-bit data as it comes, no software
// flow control, no parity checking or error characters; speed, size,
// parity and stop bits stay as the host set them (unless a speed was asked
// for), and DTR and RTS as they were, with RTS/CTS added when `flow`.
bool TakeSerialRaw(LineState& line);
void SetSerialReadWait(LineState& line, DWORD ms);
void SetSerialWriteWait(LineState& line, DWORD ms);

// --- Data ------------------------------------------------------------------

enum class ReadResult { Data, Nothing, Gone };
// Takes what has arrived into the line's (empty) read-ahead, waiting at most
// `wait_ms` for a first byte (0: only what is there). Gone: the far end has
// closed, or the line failed; `carrier_lost` is set. On a telnet line the
// read-ahead holds data only: commands are answered at once.
ReadResult LineRead(LineState& line, DWORD wait_ms);

enum class WriteResult { Sent, NotYet, Gone };
// Sends some of `bytes` (`sent` of them), waiting at most `wait_ms` for the
// line to take any; NotYet when it took none in time. A pipe's write waits
// for as long as the pipe does.
WriteResult LineWrite(LineState& line, std::string_view bytes, DWORD wait_ms, std::size_t& sent);
// Sends all of `bytes` as they are: Sent; NotYet when the line took nothing
// for `wait_ms` (or a stop was asked for, unless `through_stop`), the rest
// unsent; Gone when the far end has hung up (what is left is dropped, as a
// UART drops it).
WriteResult LineWriteAll(LineState& line, std::string_view bytes, DWORD wait_ms,
                         bool through_stop = false);
// The door's data as it travels on this line: telnet-encoded on a telnet
// line, else as it is.
std::string LineEncode(const LineState& line, std::string_view data);
// A telnet line's session: the one handed on in the setting, or a new one
// with the door's requests sent.
void StartLineTelnet(LineState& line);

// The line's handle is made inheritable for a child that uses the line; on
// a pipe that a thread reads, the child gets a pipe of its own as standard
// input instead (child_input), fed from the line while it runs.
void PrepareLineForChild(LineState& line);
// The child has ended: what it left unread of the line is the line's again.
void LineBackFromChild(LineState& line);
// What QU_COMn must say in a child's environment for it to reach this very
// line ("handle:N" for a port opened here, which no one else can open while
// the door holds it; the telnet session as it stands); empty when the
// door's own setting does.
std::string ChildLineSetting(const LineState& line);

// --- A serial port's caller ---------------------------------------------------
//
// A serial port's caller is gone where the port can tell: DCD going from on
// to off, or an error that means the device itself is gone (a USB adapter
// pulled out; under wine, the pseudo-terminal behind the port closed at its
// far end, which ClearCommError answers with ERROR_NOT_READY). Never a read
// that brought nothing in its time, never a line error (framing, overrun,
// parity, a break: noise on a live line), and never DCD that was never on
// (a three-wire cable, a port that carries no modem signals).

// Whether a Win32 error on a port's open handle means the device is gone.
bool MeansDeviceGone(DWORD error);

// One look at the port's state, after a read that brought nothing: whether
// its caller is gone by the rule above. `dcd_seen_on` keeps that DCD was on.
bool ComCallerGone(const ComPort& port, HANDLE handle, bool& dcd_seen_on);

// A serial line's carrier as the door asks for it: 0 once its caller is
// gone by the rule above (then `carrier_lost` is set), else 1.
std::int16_t SerialCarrier(LineState& line);
