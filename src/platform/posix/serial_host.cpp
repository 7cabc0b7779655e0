// The serial lines of the POSIX host. A port is whatever QU_COMn names (see
// line_setting.h): a real serial port, a pty, a socket handed down by the
// BBS or one the door connected itself. The waiting is done in the host's
// waits (waits.h), which a stop or hang-up signal ends; only a write into an
// inherited terminal or pipe, which cannot be made non-blocking, blocks, and
// never for longer than its alarm (line_write.h). On a telnet line the codec
// sits between the line and the door:
// what is read is decoded as it fills the read-ahead, what is sent is
// encoded as it goes out.
#include "platform/serial_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "platform/common/pc_ticks.h"
#include "platform/common/telnet.h"
#include "platform/host_note.h"
#include "platform/posix/day_ticks.h"
#include "platform/posix/line_setting.h"
#include "platform/posix/line_type.h"
#include "platform/posix/line_write.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/terminal_device.h"
#include "platform/posix/waits.h"
#include "platform/program.h"
#include "platform/serial_port.h"

namespace {

constexpr int PortCount = 4;
constexpr int ReadAheadBytes = 256;
// The most a discard of what has arrived reads: a flood may not hold the
// door there.
constexpr int DiscardLimitBytes = 16 * ReadAheadBytes;
// The longest that releasing a line, or handing it to a child, waits for
// output still queued: a line whose CTS stays low must not hang the door.
constexpr int DrainLimitMs = 2000;

// Moved on by every SIGHUP. A line that is our controlling terminal, enabled
// while this had another value, has lost its caller. Any other line never
// raises SIGHUP (a device is opened with O_NOCTTY): the signal then comes
// from the terminal the door was started on, perhaps the sysop's window
// closing, and says nothing about the caller.
volatile std::sig_atomic_t hangup_signals = 0;

void OnHangUpSignal(int) {
  // Wraps well before overflow; a line compares for inequality only.
  hangup_signals = hangup_signals < 1000000 ? hangup_signals + 1 : 0;
}

// A terminal the line runs over, with the settings it had when enabled.
struct TtySide {
  int fd = -1;
  termios saved{};
};

struct HostLine {
  bool open = false;
  LineSetting setting;
  LineDescriptors fds;
  TelnetSession telnet;
  // QU_COMn as it was before a child was told the line's hand-over form.
  bool variable_was_set = false;
  std::string variable_before;
  // The read side's tty, and the write side's when that is another one.
  std::array<TtySide, 2> ttys{};
  int tty_count = 0;
  bool modem = false;  // DCD and DTR answer: a real serial port
  WriteSide write;
  std::int16_t baud_code = KeepPortSettings;
  bool flow = false;  // RTS/CTS asked for
  bool carrier_lost = false;
  // A read has met the line's end or failed: the kernel holds nothing more
  // for the door.
  bool read_ended = false;
  // The door took a byte from the read-ahead since it last asked for the
  // carrier: it is reading what the caller sent.
  bool taken_since_carrier_asked = false;
  bool dtr_dropped = false;         // hung up by us where there is no DTR to read back
  bool hangs_up_by_signal = false;  // the process's controlling terminal
  std::sig_atomic_t hangup_signals_at_open = 0;
  // Bytes taken from the kernel but not yet by the door, oldest first.
  std::array<std::uint8_t, ReadAheadBytes> ahead{};
  int ahead_next = 0;
  int ahead_end = 0;
};

std::array<HostLine, PortCount> lines;

// --- Time --------------------------------------------------------------------

// The local time of day is read once; the count then goes on with the
// steady clock (see day_ticks.h).
struct TickClock {
  bool started = false;
  std::int64_t start_ms_of_day = 0;
  std::int64_t start_monotonic_ms = 0;
};

TickClock tick_clock;

std::int64_t TicksToMs(std::int16_t ticks) {
  return ticks <= 0 ? 0 : MsAtTicks(ticks);
}

int RemainingMs(std::int64_t deadline_ms) {
  return static_cast<int>(std::max<std::int64_t>(0, deadline_ms - MonotonicMs()));
}

// --- Terminal settings ---------------------------------------------------------

struct Speed {
  speed_t code;
  int bps;
};
// The service's baud rate codes 0 to 9.
constexpr std::array<Speed, 10> Speeds = {{{B300, 300},
                                           {B600, 600},
                                           {B1200, 1200},
                                           {B2400, 2400},
                                           {B4800, 4800},
                                           {B9600, 9600},
                                           {B19200, 19200},
                                           {B38400, 38400},
                                           {B57600, 57600},
                                           {B115200, 115200}}};

int BitsPerSecond(speed_t code) {
  for (const Speed& speed : Speeds) {
    if (speed.code == code) return speed.bps;
  }
  return 9600;
}

// 8-bit data both ways, every byte as it is; the control flags (speed, size,
// parity, stop bits, CLOCAL) stay as the host set them.
termios RawSettings(const termios& from) {
  termios raw = from;
  // BRKINT would turn a break from the caller into SIGINT even without ISIG.
  raw.c_iflag &= ~(BRKINT | PARMRK | ISTRIP | INPCK | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
  raw.c_oflag &= ~(OPOST | ONLCR | OCRNL | ONOCR | ONLRET);
  raw.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Not in POSIX, but Linux, the BSDs and macOS all have these.
void SetHardwareFlow(termios& settings) {
  settings.c_cflag |= CRTSCTS;
}

bool ReadModemBits(int fd, int& bits) {
  return ioctl(fd, TIOCMGET, &bits) == 0;
}

bool ChangeModemBit(int fd, int bit, bool on) {
  return ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0;
}

bool QueuedOutputBytes(int fd, int& bytes) {
  return ioctl(fd, TIOCOUTQ, &bytes) == 0;
}

void AddTty(HostLine& line, int fd) {
  if (line.tty_count > 0 && SameTerminal(line.ttys[0].fd, fd)) return;
  TtySide side;
  side.fd = fd;
  // A descriptor that gives no settings is no terminal (a socket), or one
  // already hung up, which reading will find.
  if (tcgetattr(fd, &side.saved) != 0) return;
  line.ttys[line.tty_count++] = side;
}

// Puts the line into the door's raw mode; false when a terminal refused.
bool TakeRaw(const HostLine& line) {
  for (int i = 0; i < line.tty_count; ++i) {
    termios raw = RawSettings(line.ttys[i].saved);
    if (line.baud_code >= 0) {
      cfsetispeed(&raw, Speeds[line.baud_code].code);
      cfsetospeed(&raw, Speeds[line.baud_code].code);
    }
    if (line.flow) SetHardwareFlow(raw);
    if (tcsetattr(line.ttys[i].fd, TCSANOW, &raw) != 0) return false;
  }
  return true;
}

// Waits until the terminal has sent what is queued, at most `limit_ms`;
// true when it has. tcdrain alone would wait for ever on a stalled line.
bool DrainOutput(int fd, speed_t speed, int limit_ms) {
  const std::int64_t deadline_ms = MonotonicMs() + limit_ms;
  const int ms_per_byte = std::max(1, 10000 / BitsPerSecond(speed));
  int queued = 0;
  while (QueuedOutputBytes(fd, queued) && queued > 0) {
    const int remaining_ms = RemainingMs(deadline_ms);
    if (remaining_ms == 0) return false;
    // As long as the queue takes to go out at the line's speed.
    WaitReady(nullptr, 0, MonotonicMs() + std::clamp(queued * ms_per_byte, 5, remaining_ms));
  }
  // Only the transmitter itself is left to wait for now.
  return tcdrain(fd) == 0 || errno != EINTR;
}

// Drains and puts back the settings the line had when enabled. TCSADRAIN
// rather than a flush, so no byte for the caller is thrown away; after a
// drain that timed out the settings change at once instead.
void GiveBackSettings(const HostLine& line) {
  for (int i = 0; i < line.tty_count; ++i) {
    const TtySide& side = line.ttys[i];
    const bool drained =
        !line.carrier_lost && DrainOutput(side.fd, cfgetospeed(&side.saved), DrainLimitMs);
    tcsetattr(side.fd, drained ? TCSADRAIN : TCSANOW, &side.saved);
  }
}

// The last close of a port with HUPCL drops DTR, which would end the
// caller's call; the caller goes back to the BBS still connected.
void KeepDtrOnClose(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0 || (settings.c_cflag & HUPCL) == 0) return;
  settings.c_cflag &= ~HUPCL;
  tcsetattr(fd, TCSANOW, &settings);
}

void ClearCloseOnExec(int fd) {
  const int flags = fcntl(fd, F_GETFD);
  if (flags != -1 && (flags & FD_CLOEXEC) != 0) fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
}

// --- Carrier and data --------------------------------------------------------

// For stdio, the read side is standard input.
bool IsControllingTerminal(int fd) {
  const pid_t session = tcgetsid(fd);
  return session != -1 && session == getsid(0);
}

void NoteHangUpSignal(HostLine& line) {
  TakeHeldSignals();
  if (line.hangs_up_by_signal && hangup_signals != line.hangup_signals_at_open) {
    line.carrier_lost = true;
  }
}

// --- The read step ------------------------------------------------------------
//
// The door reads its caller a byte at a time: it asks for the carrier
// (SioCarrier), takes a byte (SioGetByte) and looks for a stop
// (EndIfStopped) for every byte of a reply, some 24 bytes an icon, and each
// look is a system call. Every byte reaches the door through one step,
// TakeStep, and comes either from the read-ahead, which took no time, or
// out of a wait that has just let every held-back signal in; so the looks
// around it can wait:
//   - the stop's look after the byte is left to the next wait, or to the
//     look before it (SkipNextSignalLook), within one read-ahead of bytes;
//   - the carrier's look before the next byte is left until the read-ahead
//     runs out (TakenSinceCarrierAsked), as a UART's DCD falls only after
//     what came before it. A door that asks again without taking a byte is
//     told at once, even while bytes wait in the read-ahead: a CR LF
//     terminal leaves its LF there after every answer.

bool Buffered(const HostLine& line) {
  return line.ahead_next < line.ahead_end;
}

// Whether the door has taken a byte since it last asked for the carrier;
// asking starts the count anew.
bool TakenSinceCarrierAsked(HostLine& line) {
  return std::exchange(line.taken_since_carrier_asked, false);
}

// Hands the door the read-ahead's oldest byte (there is one).
std::int16_t TakeStep(HostLine& line) {
  SkipNextSignalLook();
  line.taken_since_carrier_asked = true;
  return line.ahead[line.ahead_next++];
}

// A socket's peer that has closed shows before its last bytes are read,
// where the system can tell (Linux); elsewhere its end of file is read.
#if defined(POLLRDHUP)
constexpr short PeerClosedEvents = HangUpEvents | POLLRDHUP;
#else
constexpr short PeerClosedEvents = HangUpEvents;
#endif

bool WouldBlockOrInterrupted() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Sends `count` bytes as they are, in as few writes as the line takes,
// waiting at most `wait_ms` each time it takes nothing: 0, or -1 when it
// took nothing in time.
std::int16_t PutRaw(HostLine& line, const std::uint8_t* bytes, std::size_t count,
                    std::int64_t wait_ms) {
  // A UART sends into a dead line without complaint.
  if (line.carrier_lost) return 0;
  // Before a wait, one look serves the hang-up's record and the stop's (the
  // door being ended: the port service ends the run on return). A write
  // takes no time, and a signal held back meanwhile is let in by the next
  // wait, here or the door's next.
  const WriteEnd end = WriteBounded(line.write, bytes, count, wait_ms, [&line] {
    NoteHangUpSignal(line);
    if (line.carrier_lost) return BeforeWait::HungUp;
    return RecordedStopSignal() != 0 ? BeforeWait::Stop : BeforeWait::Wait;
  });
  switch (end) {
    case WriteEnd::Sent:
      // The port service's look for a stop after a send is left to the next
      // wait, as above.
      SkipNextSignalLook();
      return 0;
    case WriteEnd::HungUp:
      line.carrier_lost = true;  // EPIPE, EIO, ECONNRESET: the far end is gone
      return 0;
    case WriteEnd::Stopped:
      return SioCode::Timeout;
    case WriteEnd::TimedOut:
      break;
  }
  NoteHangUpSignal(line);
  return line.carrier_lost ? 0 : SioCode::Timeout;
}

// The longest the door waits for the line to take its telnet requests and
// answers; a line that will not take a few bytes in that time fails at the
// door's next byte anyway.
constexpr int TelnetReplyLimitMs = 2000;

// Telnet commands of the door's own, which are not encoded as data.
void SendUnencoded(HostLine& line, const std::string& bytes) {
  if (bytes.empty()) return;
  PutRaw(line, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
         TelnetReplyLimitMs);
}

enum class ReadResult { Data, Nothing, Gone };

// Takes what has arrived into the read-ahead's free room, behind what the
// door has not taken yet. A read of 0 or an error means the far end has
// gone. Data: new bytes for the door; Nothing: none (no room, nothing
// there, or telnet commands only).
ReadResult ReadAhead(HostLine& line) {
  if (line.ahead_next > 0) {
    std::copy(line.ahead.begin() + line.ahead_next, line.ahead.begin() + line.ahead_end,
              line.ahead.begin());
    line.ahead_end -= line.ahead_next;
    line.ahead_next = 0;
  }
  std::uint8_t* room = line.ahead.data() + line.ahead_end;
  const std::size_t room_bytes = line.ahead.size() - static_cast<std::size_t>(line.ahead_end);
  if (room_bytes == 0) return ReadResult::Nothing;
  const ssize_t count = read(line.fds.read_fd, room, room_bytes);
  if (count > 0) {
    std::size_t data = static_cast<std::size_t>(count);
    if (line.setting.telnet) {
      std::string replies;
      data = TelnetReceive(line.telnet, room, data, replies);
      SendUnencoded(line, replies);
      if (const std::string note = TakeTelnetNote(line.telnet); !note.empty()) HostNote(note);
    }
    line.ahead_end += static_cast<int>(data);
    return data > 0 ? ReadResult::Data : ReadResult::Nothing;
  }
  if (count < 0 && WouldBlockOrInterrupted()) return ReadResult::Nothing;
  line.carrier_lost = true;
  line.read_ended = true;
  return ReadResult::Gone;
}

// After poll() reported `revents` for reading: whether bytes came.
bool ReadReported(HostLine& line, short revents) {
  switch (ReadAhead(line)) {
    case ReadResult::Data:
      return true;
    case ReadResult::Gone:
      return false;
    case ReadResult::Nothing:
      if (revents & HangUpEvents) line.carrier_lost = true;
      return false;
  }
  return false;
}

// What the caller sent before the line went is still the door's to read,
// in order: after a hang-up, whatever the kernel still holds is taken
// without waiting. True when bytes came.
bool ReadLeftOver(HostLine& line) {
  if (line.read_ended) return false;
  const short revents = WaitFor(line.fds.read_fd, POLLIN, MonotonicMs());
  if ((revents & POLLIN) == 0) {
    if (revents & HangUpEvents) line.read_ended = true;
    return false;
  }
  return ReadAhead(line) == ReadResult::Data;
}

// Looks for a hang-up without waiting and without losing a byte: what has
// come is read behind what the door has not taken yet, and only then is a
// hang-up believed. A read that brings bytes is the caller still there.
void LookForHangUp(HostLine& line) {
  const short revents = WaitFor(line.fds.read_fd, POLLIN | PeerClosedEvents, MonotonicMs());
  if (revents == 0) return;
  if ((revents & POLLIN) && ReadAhead(line) == ReadResult::Data) return;
  if (revents & PeerClosedEvents) line.carrier_lost = true;
}

// A connection must not be made twice, nor a telnet session started again:
// a child is told the line's descriptor and session as they stand, in its
// QU_COMn, for as long as it runs.
bool ChildToldTheLine(const HostLine& line) {
  return line.setting.kind == LineKind::Tcp || line.setting.telnet;
}

}  // namespace

// A session handed on by the door goes on as it stands; a new one starts
// with the door's requests for BINARY.
void StartTelnet(HostLine& line) {
  if (ReadTelnetSessionText(line.setting.telnet_session, line.telnet)) return;
  std::string requests;
  TelnetStart(line.telnet, requests);
  SendUnencoded(line, requests);
}

void StartSerialHost() {
  // A write to a closed socket or pipe then answers EPIPE, which is a
  // hang-up, instead of ending the door.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction hang_up {};
  hang_up.sa_handler = OnHangUpSignal;
  sigemptyset(&hang_up.sa_mask);
  hang_up.sa_flags = 0;  // no SA_RESTART: a blocked call returns and sees the hang-up
  sigaction(SIGHUP, &hang_up, nullptr);
}

std::int16_t HostLineOpen(int port, std::int16_t baud_code) {
  LineSetting setting;
  LineDescriptors fds;
  std::string error;
  if (!ReadLineSetting(port, setting, error)) {
    HostNote(error);
    return SioCode::NoUart;
  }
  if (!OpenLine(setting, fds, error)) {
    // A connection given up for a stop is no bad port: the run ends as at
    // any wait.
    EndIfStopped();
    HostNote(LineNote(port, error));
    return SioCode::NoUart;
  }
  HostLine line;
  line.setting = setting;
  line.fds = fds;
  line.baud_code = baud_code;
  line.hangs_up_by_signal = IsControllingTerminal(fds.read_fd);
  line.hangup_signals_at_open = hangup_signals;
  AddTty(line, fds.read_fd);
  if (fds.write_fd != fds.read_fd) AddTty(line, fds.write_fd);
  int bits = 0;
  line.modem = line.tty_count > 0 && ReadModemBits(line.ttys[0].fd, bits);
  line.write = OpenWriteSide(fds.write_fd, fds.owned);
  if (!TakeRaw(line)) {
    HostNote(LineNote(
        port, std::string("its terminal settings cannot be changed: ") + std::strerror(errno)));
    GiveBackSettings(line);
    if (fds.owned) close(fds.read_fd);
    return SioCode::NoUart;
  }
  line.open = true;
  lines[port] = line;
  ConsoleNoteLineEnabled(fds.read_fd, fds.write_fd);
  if (setting.telnet) StartTelnet(lines[port]);
  return 0;
}

void HostLineFlow(int port) {
  HostLine& line = lines[port];
  // A pty or a socket has no CTS; their own buffers hold the door back.
  if (!line.modem) return;
  line.flow = true;
  TakeRaw(line);
}

std::int16_t HostLineWrite(int port, const std::uint8_t* bytes, int count,
                           std::int16_t wait_ticks) {
  HostLine& line = lines[port];
  const std::int64_t wait_ms = TicksToMs(wait_ticks);
  if (!line.setting.telnet) {
    return PutRaw(line, bytes, static_cast<std::size_t>(count), wait_ms);
  }
  // Encoded a burst at a time: a 0xFF never leaves without its double.
  std::uint8_t encoded[512];
  int done = 0;
  while (done < count) {
    std::size_t length = 0;
    while (done < count && length + 2 <= sizeof encoded) {
      length +=
          static_cast<std::size_t>(TelnetEncodeByte(line.telnet, bytes[done++], encoded + length));
    }
    if (const std::int16_t result = PutRaw(line, encoded, length, wait_ms); result != 0) {
      return result;
    }
  }
  return 0;
}

std::int16_t HostLineGet(int port, std::int16_t ticks) {
  HostLine& line = lines[port];
  if (Buffered(line)) return TakeStep(line);
  const std::int64_t deadline_ms = MonotonicMs() + TicksToMs(ticks);
  for (;;) {
    // One look serves the hang-up's record and the stop's.
    NoteHangUpSignal(line);
    if (line.carrier_lost) return ReadLeftOver(line) ? TakeStep(line) : SioCode::Timeout;
    if (RecordedStopSignal() != 0) return SioCode::Timeout;
    const short revents = WaitFor(line.fds.read_fd, POLLIN, deadline_ms);
    if (revents != 0) {
      if (ReadReported(line, revents)) return TakeStep(line);
      continue;
    }
    if (RemainingMs(deadline_ms) == 0) return SioCode::Timeout;
  }
}

int HostLineDiscard(int port) {
  HostLine& line = lines[port];
  // A file as the line holds nothing that came before anything else.
  struct stat info {};
  if (fstat(line.fds.read_fd, &info) == 0 && S_ISREG(info.st_mode)) return 0;
  int passed_over = line.ahead_end - line.ahead_next;
  line.ahead_next = line.ahead_end = 0;
  // What the kernel holds, read as the read step reads it (telnet commands
  // answered); a caller who keeps sending is read no further than this.
  for (int room_left = DiscardLimitBytes; room_left > 0 && !line.carrier_lost;) {
    const short revents = WaitFor(line.fds.read_fd, POLLIN, MonotonicMs());
    if ((revents & POLLIN) == 0) {
      if (revents & HangUpEvents) line.carrier_lost = true;
      break;
    }
    const ReadResult read = ReadAhead(line);
    passed_over += line.ahead_end;
    room_left -= ReadAheadBytes;
    line.ahead_next = line.ahead_end = 0;
    if (read == ReadResult::Gone) break;
  }
  return passed_over;
}

bool SerialLineHungUp() {
  for (HostLine& line : lines) {
    if (!line.open) continue;
    NoteHangUpSignal(line);
    if (line.hangs_up_by_signal && line.carrier_lost) return true;
  }
  return false;
}

std::int16_t HostLineCarrier(int port) {
  HostLine& line = lines[port];
  const bool reading = TakenSinceCarrierAsked(line);
  // Without DCD the caller is there until the far end closed, which the
  // read step leaves to be looked for when the read-ahead runs out.
  if (!line.modem && !line.carrier_lost && reading && Buffered(line)) return 1;
  NoteHangUpSignal(line);
  int bits = 0;
  if (line.modem && ReadModemBits(line.ttys[0].fd, bits)) {
    return !line.carrier_lost && (bits & TIOCM_CAR) != 0 ? 1 : 0;
  }
  if (!line.carrier_lost) LookForHangUp(line);
  if (!line.carrier_lost) return 1;
  // The bytes the caller sent before hanging up still hold the line while
  // the door takes them: a line typed and sent just before the hang-up is
  // read whole. A door that asks again without taking one has stopped
  // reading, and learns that the caller has gone.
  return Buffered(line) && reading ? 1 : 0;
}

void HostLineSetDtr(int port, bool up) {
  HostLine& line = lines[port];
  if (line.modem && ChangeModemBit(line.ttys[0].fd, TIOCM_DTR, up)) return;
  if (up) return;
  // Without a DTR signal, hanging up is ending our side of the connection:
  // a socket can be shut down; a pty can only be treated as hung up.
  if (IsSocket(line.fds.read_fd)) shutdown(line.fds.read_fd, SHUT_RDWR);
  if (line.fds.write_fd != line.fds.read_fd && IsSocket(line.fds.write_fd)) {
    shutdown(line.fds.write_fd, SHUT_RDWR);
  }
  line.carrier_lost = true;
  line.dtr_dropped = true;
}

// Standard input and output that are not the same kind of thing (a pipe in,
// a terminal out) are a line the host cannot tell.
LineType HostLineType(int port) {
  const HostLine& line = lines[port];
  const LineType read = LineTypeOf(line.fds.read_fd);
  if (line.fds.write_fd == line.fds.read_fd) return read;
  return LineTypeOf(line.fds.write_fd) == read ? read : LineType::Unknown;
}

std::int16_t HostLineReadDtr(int port) {
  HostLine& line = lines[port];
  int bits = 0;
  if (line.modem && ReadModemBits(line.ttys[0].fd, bits)) return (bits & TIOCM_DTR) != 0 ? 1 : 0;
  return line.dtr_dropped ? 0 : 1;
}

void HostLineClose(int port) {
  HostLine& line = lines[port];
  if (!line.open) return;
  GiveBackSettings(line);
  if (line.fds.owned) {
    KeepDtrOnClose(line.fds.read_fd);
    close(line.fds.read_fd);
  }
  line = HostLine{};
}

void HostLineSuspend(int port) {
  HostLine& line = lines[port];
  // The sender speaks 8-bit YMODEM on the line as the door left it: raw. The
  // host's own settings (line editing, echo, XON/XOFF) would corrupt the
  // transfer, so only the output waiting for the caller is drained.
  for (int i = 0; i < line.tty_count; ++i) {
    const TtySide& side = line.ttys[i];
    if (!line.carrier_lost) DrainOutput(side.fd, cfgetospeed(&side.saved), DrainLimitMs);
  }
  // The child inherits an inherited line or the door's own connection; a
  // device it opens by its path.
  const bool inherited = !line.fds.owned || line.setting.kind == LineKind::Tcp;
  if (inherited) {
    ClearCloseOnExec(line.fds.read_fd);
    ClearCloseOnExec(line.fds.write_fd);
  }
  if (ChildToldTheLine(line)) {
    const std::string name = LineVariable(port);
    const char* before = std::getenv(name.c_str());
    line.variable_was_set = before != nullptr;
    line.variable_before = before != nullptr ? before : "";
    const std::string child =
        HandOverSetting(line.setting, line.fds, TelnetSessionText(line.telnet));
    setenv(name.c_str(), child.c_str(), 1);
  }
}

void HostLineResume(int port) {
  HostLine& line = lines[port];
  if (line.setting.kind == LineKind::Tcp) fcntl(line.fds.read_fd, F_SETFD, FD_CLOEXEC);
  if (ChildToldTheLine(line)) {
    const std::string name = LineVariable(port);
    if (line.variable_was_set) {
      setenv(name.c_str(), line.variable_before.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  // The child may have left its own modes (lrzsz leaves XON/XOFF on).
  TakeRaw(line);
}

// From a termination signal's handler: only tcsetattr on what was saved.
// No drain, which could wait for ever; our own device keeps DTR up when the
// ending process closes it.
void SerialEmergencyRestore() {
  for (const HostLine& line : lines) {
    if (!line.open) continue;
    for (int i = 0; i < line.tty_count; ++i) {
      termios settings = line.ttys[i].saved;
      if (line.fds.owned) settings.c_cflag &= ~HUPCL;
      tcsetattr(line.ttys[i].fd, TCSANOW, &settings);
    }
  }
}

std::uint32_t HostTicks() {
  if (!tick_clock.started) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const std::int64_t ms_of_day =
        ((std::int64_t{local.tm_hour} * 60 + local.tm_min) * 60 + local.tm_sec) * 1000 +
        now.tv_nsec / 1000000;
    // A leap second must not carry the count past the day's last tick.
    tick_clock.start_ms_of_day = std::min(ms_of_day, MsPerDay - 1);
    tick_clock.start_monotonic_ms = MonotonicMs();
    tick_clock.started = true;
  }
  return DayTicks(tick_clock.start_ms_of_day, MonotonicMs() - tick_clock.start_monotonic_ms);
}
