// The console on a POSIX host: the screen model drawn on the sysop's
// terminal, the transcript on standard error and in the QU_LOG file, and keys
// from the sysop's terminal. What is drawn and how keys are read from the
// bytes are the ANSI painter's and key decoder's (common/); what is here is
// which terminal is the sysop's, and keeping a slow or vanished one from
// holding the door up.
//
// Which descriptors belong to the sysop is not known at start. Under most
// Linux BBSes standard input and output are the caller's pty, and an unset
// QU_COMn means exactly that, so drawing there or switching its echo off
// could garble the caller's session. Until the serial host names the line's
// descriptors (ConsoleNoteLineEnabled), the screen is drawn only on a
// QU_CONSOLE terminal and transcript lines for standard error are kept back.
// Once the line is known, standard output is drawn on if it is a terminal
// other than the line, and standard error receives the kept lines and every
// later one unless it is the line. A run that ends without ever enabling a
// line may still have had a caller on standard input and output (it stopped
// before taking the line, say for a missing DOOR.SYS): when standard input
// is a terminal or a socket and some QU_COMn means stdio, they are taken for
// the caller's line, and nothing is drawn or written there. Otherwise the
// final screen is drawn and the kept lines are written then. QU_LOG gets
// every line at once in every case.
#include "platform/console_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/ansi_keys.h"
#include "platform/common/ansi_painter.h"
#include "platform/dos_files.h"
#include "platform/host_note_host.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/host_facts.h"
#include "platform/posix/line_setting.h"
#include "platform/posix/log_file.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/terminal_device.h"
#include "platform/posix/waits.h"
#include "platform/program.h"

namespace {

// A terminal that takes nothing for this long counts as gone.
constexpr int StalledWriteMs = 5000;

enum class StderrUse {
  Hold,       // not known yet whether it is the caller's line
  HoldToEnd,  // it shows the drawn screen: its lines follow the restored screen
  Write,
  Drop,  // the caller's line, or closed
};

struct ConsoleHost {
  bool line_known = false;
  // The terminal the screen is drawn on, -1 while none.
  int draw_fd = -1;
  // Our own non-blocking descriptors of the terminals that standard output
  // and standard error are, -1 while none.
  int own_stdout_fd = -1;
  int own_stderr_fd = -1;
  TerminalPicture shown;  // what the terminal shows
  bool bell_due = false;  // an alarm sounded before the terminal was decided
  // QU_CONSOLE's descriptor, opened by the host itself.
  int console_fd = -1;
  bool console_named = false;
  // Transcript.
  StderrUse stderr_use = StderrUse::Hold;
  int stderr_fd = STDERR_FILENO;  // where the transcript for standard error goes
  bool stderr_is_line = false;
  std::vector<std::string> held_lines;
  LogFile log;
  // Keyboard: where keys are read, the terminal whose settings were
  // changed for it (-1 while none), and what was read of it.
  int key_fd = -1;
  int keys_settings_fd = -1;
  termios saved_keys{};
  termios raw_keys{};
  KeyDecoder decoder;
};

ConsoleHost host;

// What the termination signal handler may touch: plain values published
// only after what they describe is complete.
volatile std::sig_atomic_t emergency_draw_fd = -1;
volatile std::sig_atomic_t emergency_key_fd = -1;
termios emergency_keys{};

bool IsOpen(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0;
}

// Whether the terminal takes output again within StalledWriteMs. A signal
// that wakes the wait does not shorten the stall limit.
bool WaitWritable(int fd) {
  const std::int64_t deadline_ms = MonotonicMs() + StalledWriteMs;
  for (;;) {
    pollfd p{fd, POLLOUT, 0};
    const int ready = WaitReady(&p, 1, deadline_ms);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Writes all of `data`; false when the descriptor fails or stalls. Only a
// non-blocking descriptor can be found stalled; a blocking one waits for as
// long as its terminal does.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
    return false;
  }
  return true;
}

// --- Drawing ---------------------------------------------------------------

void StopDrawing() {
  emergency_draw_fd = -1;
  host.draw_fd = -1;
  host.shown.painted = false;
}

// The terminal took nothing in time, or has gone: no more drawing there.
// Standard error that shows the same terminal goes with it; its kept lines
// would only wait out the same stall again.
void TerminalGone() {
  StopDrawing();
  if (host.stderr_use == StderrUse::HoldToEnd) {
    host.stderr_use = StderrUse::Drop;
    host.held_lines.clear();
  }
}

// A descriptor of our own for the terminal on `fd`, opened by its name and
// non-blocking, so that a terminal that stops taking output (Ctrl-S, a
// paused tmux, a stuck ssh) cannot hold the door up. The inherited
// descriptor is shared with the shell and is never made non-blocking.
// -1 when the terminal cannot be opened so.
int OpenOwnTerminal(int fd) {
  const char* name = ttyname(fd);
  if (name == nullptr) return -1;
  const int own = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (own < 0) return -1;
  if (!SameFileOrTerminal(own, fd)) {
    close(own);
    return -1;
  }
  return own;
}

// Puts the terminal's cells and cursor in step with the model.
void Paint(const ScreenModel& screen) {
  if (host.draw_fd < 0) return;
  const std::string out = PaintBytes(screen, host.shown);
  if (out.empty()) return;
  if (!WriteAll(host.draw_fd, out)) {
    TerminalGone();
    return;
  }
  host.shown = PictureOf(screen);
  emergency_draw_fd = host.draw_fd;
}

// --- Keyboard --------------------------------------------------------------

// `keep_signals`: the door runs in this terminal's foreground, so Ctrl-C
// stops it as it would any program there. On a QU_CONSOLE terminal the
// signal would reach whatever else runs there, so Ctrl-C is a key. Ctrl-S
// is always a key: as XOFF it would stop the terminal's output, and the
// drawing with it.
void TakeKeyboard(int fd, bool keep_signals) {
  if (tcgetattr(fd, &host.saved_keys) != 0) return;
  host.raw_keys = host.saved_keys;
  host.raw_keys.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  host.raw_keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  if (!keep_signals) host.raw_keys.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  host.raw_keys.c_cc[VMIN] = 1;
  host.raw_keys.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &host.raw_keys) != 0) return;
  emergency_keys = host.saved_keys;
  host.key_fd = fd;
  host.keys_settings_fd = fd;
  emergency_key_fd = fd;
}

void ReleaseKeyboard() {
  emergency_key_fd = -1;
  if (host.keys_settings_fd >= 0) tcsetattr(host.keys_settings_fd, TCSANOW, &host.saved_keys);
  host.key_fd = -1;
  host.keys_settings_fd = -1;
  host.decoder = KeyDecoder{};
}

// The keyboard's terminal has turned out to be the line. The serial host
// has taken its settings over, keeping ours as the ones to put back; keys
// come from there no more. The settings the keyboard found still go back,
// at the end, after the serial host has put back its copy (ReleaseHost lets
// the ports go before the console).
void LeaveKeyboardToLine() {
  host.key_fd = -1;
  host.decoder = KeyDecoder{};
}

void ReadAvailable() {
  while (host.key_fd >= 0) {
    pollfd p{host.key_fd, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    char buffer[256];
    const ssize_t n = read(host.key_fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // the terminal went away: no more keys
      host.key_fd = -1;
      host.keys_settings_fd = -1;
      emergency_key_fd = -1;
      return;
    }
    FeedKeyBytes(host.decoder, std::string_view(buffer, static_cast<std::size_t>(n)),
                 MonotonicMs());
  }
}

// Waits up to `ms` for a key; true when one is ready.
bool PumpKeys(int ms) {
  const std::int64_t deadline_ms = MonotonicMs() + (ms > 0 ? ms : 0);
  for (;;) {
    ReadAvailable();
    const std::int64_t now_ms = MonotonicMs();
    DecodeKeys(host.decoder, now_ms);
    if (!host.decoder.keys.empty()) return true;
    if (now_ms >= deadline_ms || StopSignal() != 0) return false;
    std::int64_t wake_ms = deadline_ms;
    const long long escape_due_ms = EscapeDueMs(host.decoder, now_ms);
    if (escape_due_ms >= 0 && now_ms + escape_due_ms < wake_ms) wake_ms = now_ms + escape_due_ms;
    pollfd p{host.key_fd, POLLIN, 0};
    WaitReady(&p, host.key_fd >= 0 ? 1 : 0, wake_ms);
  }
}

// --- Deciding ----------------------------------------------------------------

void WriteHeldLines() {
  for (const std::string& line : host.held_lines) {
    if (!WriteAll(host.stderr_fd, line)) {
      host.stderr_use = StderrUse::Drop;
      break;
    }
  }
  host.held_lines.clear();
}

bool IsLine(int fd, int read_fd, int write_fd) {
  return SameFileOrTerminal(fd, read_fd) || SameFileOrTerminal(fd, write_fd);
}

// A line on a terminal already in the sysop's use takes it back: the
// QU_CONSOLE terminal, or standard output or error for a later line. The
// caller's line is never drawn on nor read for keys.
void Revoke(int read_fd, int write_fd) {
  if (host.draw_fd >= 0 && IsLine(host.draw_fd, read_fd, write_fd)) StopDrawing();
  if (host.key_fd >= 0 && IsLine(host.key_fd, read_fd, write_fd)) LeaveKeyboardToLine();
  if (host.stderr_use != StderrUse::Drop && IsLine(STDERR_FILENO, read_fd, write_fd)) {
    host.stderr_use = StderrUse::Drop;
    host.stderr_is_line = true;
    host.held_lines.clear();
  }
}

// The line's descriptors are known (or there is none: -1, -1): decides
// what standard output, input and error are for.
void Decide(int read_fd, int write_fd) {
  host.line_known = true;
  // QU_CONSOLE may name the line itself.
  Revoke(read_fd, write_fd);
  if (!host.console_named && isatty(STDOUT_FILENO) && !IsLine(STDOUT_FILENO, read_fd, write_fd)) {
    host.own_stdout_fd = OpenOwnTerminal(STDOUT_FILENO);
    // A terminal that cannot be opened by its name is drawn on as inherited.
    host.draw_fd = host.own_stdout_fd >= 0 ? host.own_stdout_fd : STDOUT_FILENO;
    host.shown.painted = false;
    if (isatty(STDIN_FILENO) && SameFileOrTerminal(STDIN_FILENO, STDOUT_FILENO) &&
        !IsLine(STDIN_FILENO, read_fd, write_fd)) {
      TakeKeyboard(STDIN_FILENO, true);
    }
  }
  if (!IsOpen(STDERR_FILENO)) {
    host.stderr_use = StderrUse::Drop;
  } else if (IsLine(STDERR_FILENO, read_fd, write_fd)) {
    host.stderr_use = StderrUse::Drop;
    host.stderr_is_line = true;
  } else if (host.draw_fd >= 0 && SameFileOrTerminal(STDERR_FILENO, host.draw_fd)) {
    host.stderr_use = StderrUse::HoldToEnd;
  } else {
    host.stderr_use = StderrUse::Write;
  }
  if (host.stderr_use != StderrUse::Drop && isatty(STDERR_FILENO)) {
    host.own_stderr_fd = OpenOwnTerminal(STDERR_FILENO);
    if (host.own_stderr_fd >= 0) host.stderr_fd = host.own_stderr_fd;
  }
  if (host.stderr_use == StderrUse::Write) WriteHeldLines();
  if (host.stderr_use == StderrUse::Drop) host.held_lines.clear();
  Paint(TheScreen());
  if (host.bell_due && host.draw_fd >= 0 && !WriteAll(host.draw_fd, "\a")) TerminalGone();
  host.bell_due = false;
}

// The run ends without a line: whether standard input and output may be a
// caller's line that the door never took.
bool StandardIoMayBeTheLine() {
  struct stat info {};
  if (fstat(STDIN_FILENO, &info) != 0) return false;
  if (!isatty(STDIN_FILENO) && !S_ISSOCK(info.st_mode)) return false;
  constexpr int PortCount = 4;
  for (int port = 0; port < PortCount; ++port) {
    LineSetting setting;
    std::string error;
    if (ReadLineSetting(port, setting, error) && setting.kind == LineKind::Stdio) return true;
  }
  return false;
}

void CloseTerminals() {
  for (int* fd : {&host.console_fd, &host.own_stdout_fd, &host.own_stderr_fd}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  host.stderr_fd = STDERR_FILENO;
}

void CloseOwned() {
  CloseTerminals();
  CloseLogFile(host.log);
}

// A line for standard error, as far as it may have it.
void ToStderr(const std::string& line) {
  switch (host.stderr_use) {
    case StderrUse::Hold:
    case StderrUse::HoldToEnd:
      host.held_lines.push_back(line);
      break;
    case StderrUse::Write:
      if (!WriteAll(host.stderr_fd, line)) host.stderr_use = StderrUse::Drop;
      break;
    case StderrUse::Drop:
      break;
  }
}

}  // namespace

void StartConsoleHost() {
  ReleaseKeyboard();
  StopDrawing();
  CloseOwned();
  host = ConsoleHost{};
  host.log = LogFileFromEnvironment();
  const std::string console = EnvValue("QU_CONSOLE");
  if (console.empty()) return;
  // The sysop named a terminal: draw there from the start. It is never the
  // caller's line, and standard output is left alone.
  host.console_named = true;
  // Non-blocking for the same reason as OpenOwnTerminal's descriptors.
  host.console_fd = open(console.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (host.console_fd < 0) return;
  host.draw_fd = host.console_fd;
  TakeKeyboard(host.console_fd, false);
}

void ConsoleNoteLineEnabled(int read_fd, int write_fd) {
  if (host.line_known) {
    Revoke(read_fd, write_fd);
  } else {
    Decide(read_fd, write_fd);
  }
}

void ConsoleNoteChildRan() {
  host.shown.painted = false;
  // A child may have left the keyboard's terminal in its own settings.
  if (host.key_fd >= 0 && host.key_fd == host.keys_settings_fd) {
    tcsetattr(host.key_fd, TCSANOW, &host.raw_keys);
  }
}

bool ConsoleStderrIsLine() {
  return host.stderr_is_line;
}

int ConsoleTerminalFd() {
  return host.draw_fd;
}

void ConsoleNoteBellDue() {
  if (!host.line_known) host.bell_due = true;
}

void ConsoleEmergencyRestore() {
  const int draw_fd = emergency_draw_fd;
  if (draw_fd >= 0) {
    [[maybe_unused]] const ssize_t n = write(draw_fd, RestoreSequence, sizeof RestoreSequence - 1);
  }
  const int key_fd = emergency_key_fd;
  if (key_fd >= 0) tcsetattr(key_fd, TCSANOW, &emergency_keys);
}

std::uint8_t HostStartingAttribute() {
  return 0x07;
}

int HostDrawScreen(const ScreenModel& screen) {
  Paint(screen);
  return 0;
}

void HostStderrLine(std::string_view text) {
  ToStderr(std::string(text) + '\n');
}

std::string HostAppendLog(std::string_view port_label, std::string_view text) {
  std::string why;
  return AppendLogLine(host.log, port_label, text, why) == LogWrite::FirstFailure ? why
                                                                                  : std::string();
}

void HostSetLogPort(const std::string& port_label) {
  setenv(LogPortVariable, port_label.c_str(), 1);
}

bool HostKeyPressed() {
  return PumpKeys(0);
}

std::uint8_t HostReadKey() {
  while (!PumpKeys(1000)) {
    if (host.key_fd < 0 && host.decoder.raw.empty()) return 0;  // no key can ever come
  }
  const std::uint8_t key = host.decoder.keys.front();
  host.decoder.keys.pop_front();
  return key;
}

bool HostWaitForKey(int ms) {
  return PumpKeys(ms);
}

void HostRestoreConsole() {
  if (!host.line_known) {
    if (StandardIoMayBeTheLine()) {
      Decide(STDIN_FILENO, STDOUT_FILENO);
    } else {
      Decide(-1, -1);
    }
  }
  if (host.draw_fd >= 0 && host.shown.painted && !WriteAll(host.draw_fd, RestoreSequence)) {
    TerminalGone();
  }
  StopDrawing();
  ReleaseKeyboard();
  if (host.stderr_use == StderrUse::HoldToEnd) host.stderr_use = StderrUse::Write;
  if (host.stderr_use == StderrUse::Write) WriteHeldLines();
  CloseTerminals();
}
