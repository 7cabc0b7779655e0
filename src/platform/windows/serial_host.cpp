// The serial lines of the Windows host. A port is whatever QU_COMn names (see
// line_setting.h): a Winsock handle handed down by the BBS, a serial port
// (real or virtual), an inherited port or pipe handle, or the standard
// handles. Every wait is bounded: a socket waits in select(), a serial port
// in its own timeouts, standard input on a pipe (which Windows cannot wait
// on) through a thread that reads it (pipe_reader.h); none waits longer than
// a slice at a time, so a Ctrl-C is noticed at once.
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
#include "platform/host_note.h"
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
// The most a discard of what has arrived reads: a flood may not hold the
// door there.
constexpr int DiscardLimitBytes = 4096;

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

// --- The read step ------------------------------------------------------------
//
// Every byte reaches the door through one step, TakeStep, which notes that
// the door is reading what the caller sent. A caller who has hung up still
// holds the line while the door takes what came before the hang-up, as a
// UART's DCD falls only after it; a door that asks for the carrier again
// without taking a byte (TakenSinceCarrierAsked) has stopped reading, and
// learns that the caller has gone.

bool Buffered(const LineState& line) {
  return line.ahead_next < line.ahead_end;
}

// Whether the door has taken a byte since it last asked for the carrier;
// asking starts the count anew.
bool TakenSinceCarrierAsked(LineState& line) {
  return std::exchange(line.taken_since_carrier_asked, false);
}

// Hands the door the read-ahead's oldest byte (there is one).
std::int16_t TakeStep(LineState& line) {
  line.taken_since_carrier_asked = true;
  return line.ahead[line.ahead_next++];
}

// Reads the line; a telnet subnegotiation that ran past its limit is noted.
ReadResult ReadNoted(LineState& line, DWORD wait_ms) {
  const ReadResult result = LineRead(line, wait_ms);
  if (const std::string note = TakeTelnetNote(line.telnet); !note.empty()) HostNote(note);
  return result;
}

// Whether the far end has closed, looked at without taking a byte from the
// line: what it sent before closing stays there for the door to read.
bool FarEndClosed(LineState& line) {
  switch (line.medium) {
    case Medium::Socket: {
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(line.socket, &readable);
      timeval now{0, 0};
      if (select(0, &readable, nullptr, nullptr, &now) != 1) return false;
      char byte = 0;
      const int peeked = recv(line.socket, &byte, 1, MSG_PEEK);
      return peeked == 0 || (peeked == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
    }
    case Medium::Pipe: {
      if (line.reader.Running()) {
        std::uint8_t none = 0;
        std::size_t got = 0;
        return line.reader.Take(&none, 0, 0, got) == PipeReader::Result::Gone;
      }
      DWORD available = 0;
      return !PeekNamedPipe(line.read_handle, nullptr, 0, nullptr, &available, nullptr);
    }
    case Medium::Serial:  // its own rule (SerialCarrier)
    case Medium::File:    // read to its end as the door takes it
      return false;
  }
  return false;
}

// --- Speeds -----------------------------------------------------------------

// The service's baud rate codes 0 to 9.
constexpr std::array<DWORD, 10> Speeds = {300,  600,   1200,  2400,  4800,
                                          9600, 19200, 38400, 57600, 115200};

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
  // The door's own message is the service's code; the note names the
  // setting to fix, as on POSIX.
  if (!ReadLineSetting(port, setting, error)) {
    HostNote(error);
    return SioCode::NoUart;
  }
  LineState line;
  line.baud_code = baud_code;
  line.speed_bps = baud_code >= 0 ? Speeds[static_cast<std::size_t>(baud_code)] : 0;
  if (!OpenLineState(setting, line, error)) {
    HostNote(LineNote(port, error));
    return SioCode::NoUart;
  }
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

std::int16_t HostLineWrite(int port, const std::uint8_t* bytes, int count,
                           std::int16_t wait_ticks) {
  EndIfStopRequested();
  LineState& line = lines[port];
  const std::string encoded =
      LineEncode(line, std::string_view(reinterpret_cast<const char*>(bytes), count));
  // A UART sends into a dead line without complaint: Gone counts as sent.
  switch (LineWriteAll(line, encoded, static_cast<DWORD>(TicksToMs(wait_ticks)))) {
    case WriteResult::Sent:
    case WriteResult::Gone:
      return 0;
    case WriteResult::NotYet:
      break;
  }
  EndIfStopRequested();
  return SioCode::Timeout;
}

std::int16_t HostLineGet(int port, std::int16_t ticks) {
  EndIfStopRequested();
  LineState& line = lines[port];
  if (Buffered(line)) return TakeStep(line);
  const std::int64_t deadline_ms = NowMs() + TicksToMs(ticks);
  for (;;) {
    if (line.carrier_lost) return SioCode::Timeout;
    const DWORD left = RemainingMs(deadline_ms);
    if (ReadNoted(line, std::min(left, WaitSliceMs)) == ReadResult::Data) return TakeStep(line);
    EndIfStopRequested();
    if (RemainingMs(deadline_ms) == 0) return SioCode::Timeout;
  }
}

int HostLineDiscard(int port) {
  LineState& line = lines[port];
  // A file as the line holds nothing that came before anything else.
  if (line.medium == Medium::File) return 0;
  int passed_over = line.ahead_end - line.ahead_next;
  line.ahead_next = line.ahead_end = 0;
  // What has arrived, read without waiting as the read step reads it
  // (telnet commands answered); a caller who keeps sending is read no
  // further than this.
  for (int room_left = DiscardLimitBytes; room_left > 0 && !line.carrier_lost;) {
    const ReadResult read = ReadNoted(line, 0);
    if (read == ReadResult::Data) passed_over += line.ahead_end - line.ahead_next;
    line.ahead_next = line.ahead_end = 0;
    if (read != ReadResult::Data) break;
    room_left -= static_cast<int>(line.ahead.size());
  }
  return passed_over;
}

std::int16_t HostLineCarrier(int port) {
  LineState& line = lines[port];
  // A serial port's caller is gone by the port's rule (serial_line.h): DCD
  // fallen after it was on, or the device gone. Otherwise the caller is
  // there until the far end closed, which is looked for even while bytes
  // wait in the read-ahead: a CR LF terminal leaves its LF there after
  // every answer.
  if (line.medium == Medium::Serial) {
    SerialCarrier(line);
  } else if (!line.carrier_lost) {
    if (Buffered(line)) {
      if (FarEndClosed(line)) line.carrier_lost = true;
    } else if (line.medium != Medium::File) {
      ReadNoted(line, 0);
    }
  }
  const bool reading = TakenSinceCarrierAsked(line);
  if (!line.carrier_lost) return 1;
  // What the caller sent before hanging up holds the line while the door
  // takes it (the read step).
  return Buffered(line) && reading ? 1 : 0;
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

LineType HostLineType(int port) {
  switch (lines[port].medium) {
    case Medium::Socket:
      return LineType::Socket;
    case Medium::Serial:
      return LineType::SerialPort;
    case Medium::Pipe:
      return LineType::Pipe;
    case Medium::File:
      break;
  }
  return LineType::Unknown;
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
  LineBackFromChild(line);
}

HANDLE ChildLineInput() {
  for (const LineState& line : lines) {
    if (line.open && line.child_input != nullptr) return line.child_input;
  }
  return nullptr;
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
