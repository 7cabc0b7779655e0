// The serial lines of the Windows host. A port is whatever QU_COMn names (see
// line_setting.h): a Winsock handle handed down by the BBS, a serial port
// (real or virtual), an inherited port or pipe handle, or the standard
// handles. Every wait is bounded: a socket waits in select(), a serial port
// in its own timeouts, a pipe (which Windows cannot wait on) looks again
// every few milliseconds; none waits longer than a slice at a time, so a
// Ctrl-C is noticed at once.
#include "platform/serial_host.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/pc_ticks.h"
#include "platform/serial_port.h"
#include "platform/windows/line_setting.h"
#include "platform/windows/serial_line.h"
#include "platform/windows/windows_host.h"

namespace {

constexpr int PortCount = 4;
// The longest that releasing a line, or handing it to a child, waits for
// output still queued: a port whose CTS stays low must not hang the door.
constexpr DWORD DrainLimitMs = 2000;
// A wait the API cannot tie to the stop event goes in slices this long.
constexpr DWORD WaitSliceMs = 50;
// A pipe has nothing to wait on: it is looked at this often.
constexpr DWORD PipePollMs = 10;

std::array<LineState, PortCount> lines;

using Clock = std::chrono::steady_clock;

std::int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

std::int64_t TicksToMs(std::int16_t ticks) {
  return ticks <= 0 ? 0 : MsAtTicks(ticks);
}

DWORD RemainingMs(std::int64_t deadline_ms) {
  return static_cast<DWORD>(std::max<std::int64_t>(0, deadline_ms - NowMs()));
}

struct TickClock {
  bool started = false;
  std::int64_t start_ms_of_day = 0;
  std::int64_t start_monotonic_ms = 0;
};

TickClock tick_clock;

// --- Speeds -----------------------------------------------------------------

// The service's baud rate codes 0 to 9.
constexpr std::array<DWORD, 10> Speeds = {300,  600,   1200,  2400,  4800,
                                          9600, 19200, 38400, 57600, 115200};

// --- Socket ---------------------------------------------------------------------

// 1 when the socket has something to read (or has closed), 0 after `ms`,
// -1 when it failed.
int WaitSocket(SOCKET socket, bool for_writing, DWORD ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set errors;
  FD_ZERO(&errors);
  FD_SET(socket, &errors);
  timeval limit{static_cast<long>(ms / 1000), static_cast<long>(ms % 1000) * 1000};
  const int ready =
      select(0, for_writing ? nullptr : &set, for_writing ? &set : nullptr, &errors, &limit);
  if (ready == SOCKET_ERROR) return -1;
  if (ready > 0 && FD_ISSET(socket, &errors)) return -1;
  return ready > 0 ? 1 : 0;
}

// --- Reading ------------------------------------------------------------------

enum class ReadResult { Data, Nothing, Gone };

bool Buffered(const LineState& line) {
  return line.ahead_next < line.ahead_end;
}

std::int16_t TakeBuffered(LineState& line) {
  return line.ahead[line.ahead_next++];
}

void Keep(LineState& line, DWORD count) {
  line.ahead_next = 0;
  line.ahead_end = static_cast<int>(count);
}

ReadResult ReadSocket(LineState& line, DWORD wait_ms) {
  const int ready = WaitSocket(line.socket, false, wait_ms);
  if (ready == 0) return ReadResult::Nothing;
  if (ready > 0) {
    const int count = recv(line.socket, reinterpret_cast<char*>(line.ahead.data()),
                           static_cast<int>(line.ahead.size()), 0);
    if (count > 0) {
      Keep(line, static_cast<DWORD>(count));
      return ReadResult::Data;
    }
    if (count == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return ReadResult::Nothing;
  }
  // End of stream, a reset, or a socket that is no more: the caller is gone.
  line.carrier_lost = true;
  return ReadResult::Gone;
}

ReadResult ReadSerial(LineState& line, DWORD wait_ms) {
  SetSerialReadWait(line, std::max<DWORD>(1, wait_ms));
  DWORD got = 0;
  if (!ReadFile(line.read_handle, line.ahead.data(), static_cast<DWORD>(line.ahead.size()), &got,
                nullptr)) {
    line.carrier_lost = true;
    return ReadResult::Gone;
  }
  if (got == 0) return ReadResult::Nothing;
  Keep(line, got);
  return ReadResult::Data;
}

// An anonymous pipe cannot be waited on: it is asked how much it holds.
ReadResult ReadPipe(LineState& line, DWORD wait_ms) {
  const std::int64_t deadline_ms = NowMs() + wait_ms;
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(line.read_handle, nullptr, 0, nullptr, &available, nullptr)) {
      line.carrier_lost = true;  // the BBS closed its end
      return ReadResult::Gone;
    }
    if (available > 0) {
      DWORD got = 0;
      const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(line.ahead.size()));
      if (!ReadFile(line.read_handle, line.ahead.data(), want, &got, nullptr) || got == 0) {
        line.carrier_lost = true;
        return ReadResult::Gone;
      }
      Keep(line, got);
      return ReadResult::Data;
    }
    const DWORD left = RemainingMs(deadline_ms);
    if (left == 0) return ReadResult::Nothing;
    WaitOrStop(nullptr, 0, std::min(left, PipePollMs));
  }
}

// A file as standard input: its bytes, then the caller has gone.
ReadResult ReadFileLine(LineState& line) {
  DWORD got = 0;
  if (!ReadFile(line.read_handle, line.ahead.data(), static_cast<DWORD>(line.ahead.size()), &got,
                nullptr) ||
      got == 0) {
    line.carrier_lost = true;
    return ReadResult::Gone;
  }
  Keep(line, got);
  return ReadResult::Data;
}

ReadResult ReadSome(LineState& line, DWORD wait_ms) {
  switch (line.medium) {
    case Medium::Socket:
      return ReadSocket(line, wait_ms);
    case Medium::Serial:
      return ReadSerial(line, wait_ms);
    case Medium::Pipe:
      return ReadPipe(line, wait_ms);
    case Medium::File:
      return ReadFileLine(line);
  }
  return ReadResult::Gone;
}

// --- Writing ------------------------------------------------------------------

enum class WriteResult { Sent, NotYet, Gone };

WriteResult WriteSocket(LineState& line, std::uint8_t byte, DWORD wait_ms) {
  const int ready = WaitSocket(line.socket, true, wait_ms);
  if (ready == 0) return WriteResult::NotYet;
  if (ready > 0) {
    const char data = static_cast<char>(byte);
    if (send(line.socket, &data, 1, 0) == 1) return WriteResult::Sent;
    if (WSAGetLastError() == WSAEWOULDBLOCK) return WriteResult::NotYet;
  }
  line.carrier_lost = true;
  return WriteResult::Gone;
}

WriteResult WriteSerial(LineState& line, std::uint8_t byte, DWORD wait_ms) {
  SetSerialWriteWait(line, std::max<DWORD>(1, wait_ms));
  DWORD put = 0;
  const std::int64_t started_ms = NowMs();
  if (!WriteFile(line.write_handle, &byte, 1, &put, nullptr)) {
    line.carrier_lost = true;
    return WriteResult::Gone;
  }
  if (put == 1) return WriteResult::Sent;
  // A port that would not take the byte answers only when its timeout has
  // run out. Wine's serial driver reports 0 bytes written at once although
  // the byte goes out: an early answer is a byte taken.
  if (NowMs() - started_ms < static_cast<std::int64_t>(wait_ms) / 2) return WriteResult::Sent;
  return WriteResult::NotYet;
}

WriteResult WritePipe(LineState& line, std::uint8_t byte) {
  DWORD put = 0;
  if (!WriteFile(line.write_handle, &byte, 1, &put, nullptr) || put != 1) {
    line.carrier_lost = true;
    return WriteResult::Gone;
  }
  return WriteResult::Sent;
}

WriteResult WriteSome(LineState& line, std::uint8_t byte, DWORD wait_ms) {
  switch (line.medium) {
    case Medium::Socket:
      return WriteSocket(line, byte, wait_ms);
    case Medium::Serial:
      return WriteSerial(line, byte, wait_ms);
    case Medium::Pipe:
    case Medium::File:
      return WritePipe(line, byte);
  }
  return WriteResult::Gone;
}

// --- Giving back ------------------------------------------------------------------

// Waits until a serial port has sent what is queued, at most `limit_ms`.
void DrainSerial(const LineState& line, DWORD limit_ms) {
  const std::int64_t deadline_ms = NowMs() + limit_ms;
  for (;;) {
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(line.write_handle, &errors, &status) || status.cbOutQue == 0) return;
    const DWORD left = RemainingMs(deadline_ms);
    if (left == 0) return;
    WaitOrStop(nullptr, 0, std::min<DWORD>(left, 10));
  }
}

}  // namespace

// --- The host's hooks -------------------------------------------------------------

void StartSerialHost() {
  WSADATA data{};
  WSAStartup(MAKEWORD(2, 2), &data);
}

std::int16_t HostLineOpen(int port, std::int16_t baud_code) {
  LineSetting setting;
  std::string error;
  if (!ReadLineSetting(port, setting, error)) return SioCode::NoUart;
  LineState line;
  line.baud_code = baud_code;
  line.speed_bps = baud_code >= 0 ? Speeds[static_cast<std::size_t>(baud_code)] : 0;
  if (!OpenLineState(setting, line, error)) return SioCode::NoUart;
  line.open = true;
  lines[port] = std::move(line);
  ConsoleNoteLineEnabled(setting.kind == LineKind::Stdio ? LineHandles::StandardIo
                                                         : LineHandles::Other);
  return 0;
}

void HostLineFlow(int port) {
  LineState& line = lines[port];
  // A socket or a pipe has no CTS; their own buffers hold the door back.
  if (line.medium != Medium::Serial || !line.modem) return;
  line.flow = true;
  TakeSerialRaw(line);
}

std::int16_t HostLinePut(int port, std::uint8_t byte, std::int16_t wait_ticks) {
  EndIfStopRequested();
  LineState& line = lines[port];
  const std::int64_t deadline_ms = NowMs() + TicksToMs(wait_ticks);
  for (;;) {
    // A UART sends into a dead line without complaint.
    if (line.carrier_lost) return 0;
    const DWORD left = RemainingMs(deadline_ms);
    switch (WriteSome(line, byte, std::min(std::max<DWORD>(left, 1), WaitSliceMs))) {
      case WriteResult::Sent:
      case WriteResult::Gone:
        return 0;
      case WriteResult::NotYet:
        break;
    }
    EndIfStopRequested();
    if (RemainingMs(deadline_ms) == 0) return SioCode::Timeout;
  }
}

std::int16_t HostLineGet(int port, std::int16_t ticks) {
  EndIfStopRequested();
  LineState& line = lines[port];
  if (Buffered(line)) return TakeBuffered(line);
  const std::int64_t deadline_ms = NowMs() + TicksToMs(ticks);
  for (;;) {
    if (line.carrier_lost) return SioCode::Timeout;
    const DWORD left = RemainingMs(deadline_ms);
    if (ReadSome(line, std::min(left, WaitSliceMs)) == ReadResult::Data) return TakeBuffered(line);
    EndIfStopRequested();
    if (RemainingMs(deadline_ms) == 0) return SioCode::Timeout;
  }
}

std::int16_t HostLineCarrier(int port) {
  LineState& line = lines[port];
  DWORD status = 0;
  if (line.medium == Medium::Serial && line.modem &&
      GetCommModemStatus(line.read_handle, &status)) {
    return !line.carrier_lost && (status & MS_RLSD_ON) != 0 ? 1 : 0;
  }
  // Without DCD the caller is there until the far end closed; what the
  // caller sent before closing is still to be read.
  if (Buffered(line)) return 1;
  if (line.carrier_lost) return 0;
  // A serial port without modem signals cannot show a hang-up at all.
  if (line.medium != Medium::Serial && line.medium != Medium::File) ReadSome(line, 0);
  return Buffered(line) || !line.carrier_lost ? 1 : 0;
}

void HostLineSetDtr(int port, bool up) {
  LineState& line = lines[port];
  if (line.medium == Medium::Serial && EscapeCommFunction(line.read_handle, up ? SETDTR : CLRDTR)) {
    return;
  }
  if (up) return;
  // Without a DTR signal, hanging up is ending our side of the connection:
  // a socket can be shut down (for the BBS's handle too: the call is over);
  // a pipe or a virtual port can only be treated as hung up.
  if (line.medium == Medium::Socket) shutdown(line.socket, SD_BOTH);
  line.carrier_lost = true;
  line.dtr_dropped = true;
}

std::int16_t HostLineReadDtr(int port) {
  const LineState& line = lines[port];
  return line.dtr_dropped ? 0 : 1;
}

void HostLineClose(int port) {
  LineState& line = lines[port];
  if (!line.open) return;
  NoteRunEnding();
  if (line.medium == Medium::Serial && !line.carrier_lost) DrainSerial(line, DrainLimitMs);
  CloseLineState(line);
  line = LineState{};
}

void HostLineSuspend(int port) {
  LineState& line = lines[port];
  // The sender speaks 8-bit YMODEM on the line as the door left it: raw.
  if (line.medium == Medium::Serial && !line.carrier_lost) DrainSerial(line, DrainLimitMs);
  PrepareLineForChild(line);
}

void HostLineResume(int port) {
  LineState& line = lines[port];
  // The child may have left the port in its own modes.
  if (line.medium == Medium::Serial) TakeSerialRaw(line);
}

void AddChildLineSettings(std::vector<std::pair<std::string, std::string>>& settings) {
  for (int port = 0; port < PortCount; ++port) {
    const LineState& line = lines[port];
    if (!line.open) continue;
    const std::string value = ChildLineSetting(line);
    if (!value.empty()) settings.emplace_back(LineVariable(port), value);
  }
}

std::uint32_t HostTicks() {
  if (!tick_clock.started) {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    const std::int64_t ms_of_day =
        ((std::int64_t{local.wHour} * 60 + local.wMinute) * 60 + local.wSecond) * 1000 +
        local.wMilliseconds;
    tick_clock.start_ms_of_day = std::min(ms_of_day, MsPerDay - 1);
    tick_clock.start_monotonic_ms = NowMs();
    tick_clock.started = true;
  }
  // The local time of day is read once; the count then goes on with the
  // steady clock, so that a clock that is set or changes for daylight
  // saving never makes the count jump (the door takes a fall for midnight).
  const std::int64_t elapsed_ms = NowMs() - tick_clock.start_monotonic_ms;
  return TicksAtMsOfDay((tick_clock.start_ms_of_day + elapsed_ms) % MsPerDay);
}
