// qu_send: the door's external sender on a POSIX host.
//
//   qu_send PORT @LISTFILE
//
// Sends the icons that the list file names to the caller on the line that
// QU_COM<PORT> names, with YMODEM batch in 1K blocks: the door's block-
// transfer request has asked the caller's terminal for YMODEM. lrzsz's `sb`
// speaks the protocol (QU_SENDER=builtin: qu_send's own sender, see
// builtin_sender.h); it runs on pipes that qu_send relays to and from the
// line, so that
//   - lrzsz never sees the line as a terminal and never changes its settings
//     (it would leave XON/XOFF on, and a raw 8-bit line must stay raw);
//   - a caller whose terminal ignores the request costs at most StartLimit:
//     without a word from the receiver, sb is stopped and qu_send ends;
//   - nor does a receiver gone from a noisy line hold the node for ever: sb
//     reads past noise, so the relay holds the built-in sender's limits
//     (relay_watch.h).
// Messages go to standard error, never to the line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "block_watch.h"
#include "builtin_sender.h"
#include "line_codec.h"
#include "platform/posix/line_setting.h"
#include "platform/posix/line_write.h"
#include "platform/posix/log_file.h"
#include "platform/posix/program_path.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/waits.h"
#include "platform/program.h"
#include "progress_report.h"
#include "relay_watch.h"
#include "send_list.h"
#include "vyse_version.h"
#include "ymodem/ymodem.h"

namespace {

constexpr int ExitSent = 0;
constexpr int ExitNotAllSent = 1;
constexpr int ExitCannotStart = 2;

// How long the caller's terminal has to start receiving.
constexpr auto StartLimit = std::chrono::seconds(20);
// How long a started transfer may go without an answer from the receiver,
// and how long one write to the line may hang, before it is given up.
constexpr std::int64_t StallLimitMs = 60000;

// What goes between the caller's line and sb; the one line qu_send serves.
LineCodec line_codec;

// The port this run's log lines name: the door's, until the argument says.
std::string log_port;
LogFile log_file;

// Standard error, and a line in the sysop's log.
void Say(const std::string& text) {
  std::fprintf(stderr, "qu_send: %s\n", text.c_str());
  std::string why;
  if (AppendLogLine(log_file, log_port, "qu_send: " + text, why) == LogWrite::FirstFailure) {
    std::fprintf(stderr, "qu_send: %s; this run is not logged\n", why.c_str());
  }
}

// A telnet subnegotiation from the caller that ran past its limit, once.
void SayTelnetNote() {
  if (const std::string note = TakeTelnetNote(line_codec.session); !note.empty()) Say(note);
}

// The stop (the door ending its sender, the BBS ending the door) is taken
// as the door takes its own (stop_signals.h): SIGTERM and SIGINT held back
// outside the waits, so that one coming just before a wait still ends it.
void InstallSignals() {
  signal(SIGPIPE, SIG_IGN);
  // A hang-up shows on the line itself (end of file, EIO, POLLHUP).
  signal(SIGHUP, SIG_IGN);
  StartStopSignals();
  HoldWakingSignals();
}

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Nothing may reach the caller's line except the protocol: when standard
// error is that line, messages go nowhere.
void KeepMessagesOffTheLine(const LineDescriptors& line) {
  if (!SameFile(2, line.write_fd) && !SameFile(2, line.read_fd)) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    dup2(null, 2);
    close(null);
  }
}

// The line is qu_send's own: sb speaks to it only through the relay's pipes,
// and a line that sb held open would outlive qu_send in a sb left behind.
// FD_CLOEXEC is this process's own flag of the descriptor, never the line's
// (the door's descriptor of it is left as it was).
void KeepLineFromChildren(const LineDescriptors& line) {
  for (const int fd : {line.read_fd, line.write_fd}) {
    if (fd <= STDERR_FILENO) continue;  // sb's own standard descriptors replace these
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

bool ReadPort(const char* text, int& port) {
  if (text[0] < '1' || text[0] > '4' || text[1] != '\0') return false;
  port = text[0] - '0';
  return true;
}

// --- The sender and the relay ---------------------------------------------------

struct Sender {
  pid_t pid = -1;
  int to_sender = -1;    // sb's standard input
  int from_sender = -1;  // sb's standard output
  int messages = -1;     // sb's standard error
  bool messages_open = true;
  std::string partial_message;
};

// sb's messages go on as qu_send's own lines. Even when quiet it writes
// carriage returns meant for a progress line, which would garble a log.
void PassOnMessages(Sender& sender, bool to_the_end) {
  char buffer[1024];
  while (true) {
    const ssize_t count = read(sender.messages, buffer, sizeof buffer);
    if (count <= 0) break;
    sender.partial_message.append(buffer, static_cast<std::size_t>(count));
  }
  std::string& text = sender.partial_message;
  std::size_t end;
  while ((end = text.find('\n')) != std::string::npos || (to_the_end && !text.empty())) {
    std::string line = text.substr(0, end);
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    std::erase(line, '\r');
    if (!line.empty()) Say("sb: " + line);
  }
}

bool StartSender(const Staging& staging, Sender& sender) {
  int input[2];
  int output[2];
  int messages[2];
  if (pipe2(input, O_CLOEXEC) != 0) return false;
  if (pipe2(output, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return false;
  }
  if (pipe2(messages, O_CLOEXEC) != 0) {
    for (int fd : {input[0], input[1], output[0], output[1]}) close(fd);
    return false;
  }
  // -k: 1K blocks; -q: sb's own progress stays off standard error. "-" is a
  // DOS name character, so "--" keeps a name such as "-Y.ICN" from reading
  // as an option.
  std::vector<std::string> args = {"sb", "-k", "-q", "--"};
  for (const StagedFile& file : staging.files) args.push_back(file.name);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // sb starts with the stop signals at their defaults and let through: a
    // stop before the exec ends it, and the door reaches it by its group.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    const sigset_t mask = ChildSignalMask();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(messages[1], 2);
    // Nor anything else that qu_send was handed by whoever started it.
    close_range(STDERR_FILENO + 1, ~0U, 0);
    if (chdir(staging.dir.c_str()) != 0) _exit(126);
    execvp("sb", argv.data());
    std::fprintf(stderr, "qu_send: cannot start sb: %s\n", std::strerror(errno));
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  close(messages[1]);
  if (pid < 0) {
    close(input[1]);
    close(output[0]);
    close(messages[0]);
    return false;
  }
  sender.pid = pid;
  sender.to_sender = input[1];
  sender.from_sender = output[0];
  sender.messages = messages[0];
  for (int fd : {sender.to_sender, sender.from_sender, sender.messages}) {
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  return true;
}

enum class RelayEnd { SenderEnded, NoStart, Stalled, HungUp, Stopped };

// How qu_send writes to the line: as the door writes (line_write.h), each
// wait for the line cut short by a stop unless `through_stop`.
WriteSide line_side;

bool WriteToLine(std::string_view bytes, std::int64_t limit_ms = StallLimitMs,
                 bool through_stop = false) {
  const WriteEnd end = WriteBounded(line_side, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), limit_ms, [through_stop] {
                                      return !through_stop && StopSignal() != 0 ? BeforeWait::Stop
                                                                                : BeforeWait::Wait;
                                    });
  return end == WriteEnd::Sent;
}

// The sender's bytes as they go on the line (through the telnet codec on a
// telnet line).
bool SendToLine(std::string_view bytes, std::int64_t limit_ms = StallLimitMs,
                bool through_stop = false) {
  return WriteToLine(ToLine(line_codec, bytes.data(), bytes.size()), limit_ms, through_stop);
}

// The receiver's data among `count` bytes read from the line, in place; the
// codec's answers to the caller's commands go back at once. False when the
// line would not take them.
bool TakeFromLine(char* bytes, std::size_t& count) {
  std::string replies;
  count = FromLine(line_codec, bytes, count, replies);
  SayTelnetNote();
  return replies.empty() || WriteToLine(replies);
}

// What the relay holds for sb at the most. An sb that stops reading leaves
// the line unread past this, and the line's own flow control (TCP's window,
// a pty's or a UART's buffer) holds the caller back, instead of qu_send
// taking in all that the caller sends.
constexpr std::size_t ToSenderLimitBytes = 64 * 1024;

// The same for sb and the built-in sender.
SenderLimits RelayLimits() {
  SenderLimits limits;
  limits.start_ms = std::chrono::milliseconds(StartLimit).count();
  limits.stall_ms = StallLimitMs;
  return limits;
}

// What the door is told of the batch, from sb and the built-in sender alike.
ProgressReport OpenBatchProgress(const Staging& staging) {
  std::vector<std::int64_t> sizes;
  for (const StagedFile& file : staging.files) sizes.push_back(file.size);
  return OpenProgressReport(sizes);
}

RelayEnd Relay(const LineDescriptors& line, Sender& sender, const Staging& staging) {
  // What goes to the line tells how far the batch has come, for the door.
  BlockWatch watch;
  ProgressReport progress = OpenBatchProgress(staging);
  const std::int64_t relay_start_ms = MonotonicMs();
  const auto relay_ms = [relay_start_ms] { return MonotonicMs() - relay_start_ms; };
  // Bytes that are not a receiver's start (a line end left over from the
  // caller's answer, say) do not buy the terminal more time, nor, once it
  // has started, bytes that answer nothing.
  RelayWatch limits;
  StartRelayWatch(limits, RelayLimits(), 0);
  std::string to_sender;
  char buffer[4096];
  while (RecordedStopSignal() == 0) {
    switch (RelayLimitReached(limits, relay_ms())) {
      case RelayLimit::NoStart:
        return RelayEnd::NoStart;
      case RelayLimit::Stalled:
        return RelayEnd::Stalled;
      case RelayLimit::None:
        break;
    }
    const std::int64_t left_ms = RelayDeadlineMs(limits) - relay_ms();
    pollfd fds[4] = {
        // A hang-up (POLLHUP, POLLERR) still shows while it is full.
        {line.read_fd, static_cast<short>(to_sender.size() < ToSenderLimitBytes ? POLLIN : 0), 0},
        {sender.from_sender, POLLIN, 0},
        {sender.to_sender, static_cast<short>(to_sender.empty() ? 0 : POLLOUT), 0},
        {sender.messages_open ? sender.messages : -1, POLLIN, 0},
    };
    // The wait lets a held-back stop in, and the loop's look then sees it.
    if (WaitReady(fds, 4, MonotonicMs() + std::max<std::int64_t>(left_ms, 0)) < 0) {
      if (errno == EINTR) continue;
      return RelayEnd::HungUp;
    }
    if (fds[3].revents & POLLIN) PassOnMessages(sender, false);
    // Its write end closed: nothing more to hear.
    if ((fds[3].revents & (POLLHUP | POLLERR)) && !(fds[3].revents & POLLIN)) {
      sender.messages_open = false;
    }
    // The line is read first, so that a receiver's start that came with
    // the sender's end is not missed; the sender's end still counts first.
    bool hung_up = false;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t read_count = read(line.read_fd, buffer, sizeof buffer);
      hung_up = read_count == 0 || (read_count < 0 && errno != EINTR && errno != EAGAIN);
      std::size_t count = read_count > 0 ? static_cast<std::size_t>(read_count) : 0;
      if (count > 0 && !TakeFromLine(buffer, count)) return RelayEnd::HungUp;
      if (count > 0) {
        for (std::size_t i = 0; i < count; ++i) {
          WatchReceiverStart(watch, static_cast<std::uint8_t>(buffer[i]));
        }
        WatchFromReceiver(limits, std::string_view(buffer, count), relay_ms());
        to_sender.append(buffer, count);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t count = read(sender.from_sender, buffer, sizeof buffer);
      if (count == 0) return RelayEnd::SenderEnded;
      if (count > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(count));
        if (!SendToLine(bytes)) return RelayEnd::HungUp;
        WatchSenderBytes(watch, bytes);
        WatchToReceiver(limits, watch, relay_ms());
        if (watch.file >= 1 && watch.file <= static_cast<int>(staging.files.size())) {
          const StagedFile& file = staging.files[static_cast<std::size_t>(watch.file - 1)];
          ReportProgress(progress, watch.file, file.name, watch.sent, file.size, relay_ms());
        }
      }
    }
    if (hung_up) return RelayEnd::HungUp;
    if (!to_sender.empty() && (fds[2].revents & (POLLOUT | POLLERR))) {
      const ssize_t count = write(sender.to_sender, to_sender.data(), to_sender.size());
      if (count > 0) to_sender.erase(0, static_cast<std::size_t>(count));
      // sb gone: its output's end of file follows.
      if (count < 0 && errno == EPIPE) to_sender.clear();
    }
  }
  return RelayEnd::Stopped;
}

// The receiver's way out of a transfer that will not go on: CAN bytes abort
// it, and the backspaces wipe them from a terminal that shows them.
void CancelTransfer(std::int64_t limit_ms = StallLimitMs, bool through_stop = false) {
  SendToLine(CancelSequence, limit_ms, through_stop);
}

// A way out before anything was sent: the terminal, asked for the transfer,
// waits in its receive and is let out again.
int NothingSent(const std::string& why) {
  CancelTransfer();
  Say(why + "; nothing sent");
  return ExitCannotStart;
}

// Stopped by a signal, qu_send is quick about it: whoever sent the signal
// waits for it to end, and may not wait long.
constexpr std::int64_t StopCancelLimitMs = 1000;

// Ends sb (stopping it first unless it ended by itself) and gives its exit
// code, or -1 when it did not exit normally.
int EndSender(Sender& sender, bool stop_it) {
  close(sender.to_sender);
  close(sender.from_sender);
  if (stop_it) kill(sender.pid, SIGKILL);
  int status = 0;
  while (waitpid(sender.pid, &status, 0) < 0 && errno == EINTR) {
  }
  PassOnMessages(sender, true);
  close(sender.messages);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// How a sender ended: `failure` says why when it ended by itself without
// sending everything.
struct SendEnd {
  RelayEnd end = RelayEnd::SenderEnded;
  std::string failure;
};

SendEnd SendWithSb(const LineDescriptors& line, const Staging& staging) {
  SendEnd result;
  Sender sender;
  if (!StartSender(staging, sender)) {
    result.failure = std::string("cannot start sb: ") + std::strerror(errno);
    return result;
  }
  result.end = Relay(line, sender, staging);
  const int code = EndSender(sender, result.end != RelayEnd::SenderEnded);
  if (result.end == RelayEnd::SenderEnded && code != 0) {
    result.failure = "sb ended with " + std::to_string(code);
  }
  return result;
}

SendEnd SendWithBuiltinSender(const LineDescriptors& line, const Staging& staging) {
  YmodemSender sender;
  sender.limits = RelayLimits();
  // On a telnet line the session goes on as for sb.
  const LineWriter write = [](std::string_view bytes) { return SendToLine(bytes); };
  const LineFilter from_line = [](std::string_view bytes) {
    std::string data(bytes);
    std::size_t count = data.size();
    TakeFromLine(data.data(), count);
    data.resize(count);
    return data;
  };
  ProgressReport progress = OpenBatchProgress(staging);
  const std::int64_t start_ms = MonotonicMs();
  sender.on_progress = [&progress, start_ms](const SendProgress& p) {
    ReportProgress(progress, static_cast<int>(p.file_number), std::string(p.name), p.bytes_sent,
                   p.file_size, MonotonicMs() - start_ms);
  };
  SendEnd result;
  const LineEnd line_end =
      SendStaged(staging, DescriptorLine(line.read_fd, write, from_line), sender);
  if (line_end == LineEnd::HungUp) {
    result.end = RelayEnd::HungUp;
  } else if (line_end == LineEnd::Stopped) {
    result.end = RelayEnd::Stopped;
  } else if (sender.outcome == SendOutcome::NoStart) {
    result.end = RelayEnd::NoStart;
  } else if (sender.outcome == SendOutcome::Stalled) {
    result.end = RelayEnd::Stalled;
  } else if (sender.outcome != SendOutcome::Sent) {
    result.failure = SendOutcomeText(sender);
  }
  return result;
}

int SendFiles(const LineDescriptors& line, const Staging& staging, SenderKind kind) {
  std::string names;
  for (const StagedFile& file : staging.files) names += " " + file.name;
  Say("sending " + Plural(staging.files.size(), "file") + ":" + names);
  const SendEnd sent = kind == SenderKind::Builtin ? SendWithBuiltinSender(line, staging)
                                                   : SendWithSb(line, staging);
  RelayEnd end = sent.end;
  // A write cut short by the signal reads like a hang-up; it was the stop.
  if (StopSignal() != 0) end = RelayEnd::Stopped;
  // No draining then: the copies go first, and the caller's terminal is let
  // out of the transfer afterwards (see main).
  if (end == RelayEnd::Stopped) return ExitNotAllSent;
  // The last bytes leave before the door takes the line back.
  if (isatty(line.write_fd)) DrainWithin(line.write_fd, StallLimitMs);
  switch (end) {
    case RelayEnd::NoStart:
      // Asked for the transfer, the terminal may still be waiting in its
      // receive without having said so.
      CancelTransfer();
      Say("the caller's terminal did not start receiving within 20 seconds; nothing sent");
      return ExitNotAllSent;
    case RelayEnd::Stalled:
      CancelTransfer();
      Say("the transfer stalled; given up");
      return ExitNotAllSent;
    case RelayEnd::HungUp:
      Say("the caller hung up during the transfer");
      return ExitNotAllSent;
    case RelayEnd::Stopped:
    case RelayEnd::SenderEnded:
      break;
  }
  if (!sent.failure.empty()) {
    // Asked for the transfer, the terminal waits in its receive whether or
    // not it has answered yet.
    CancelTransfer();
    Say("the transfer failed (" + sent.failure + ")");
    return ExitNotAllSent;
  }
  Say("sent " + Plural(staging.files.size(), "file"));
  return ExitSent;
}

}  // namespace

int main(int argc, char** argv) {
  InstallSignals();
  log_file = LogFileFromEnvironment();
  log_port = LogPortFromEnvironment();
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("qu_send (Quorant Vyse) %.*s\n", static_cast<int>(VyseVersion.size()),
                VyseVersion.data());
    return 0;
  }
  int port = 0;
  if (argc != 3 || !ReadPort(argv[1], port) || argv[2][0] != '@' || argv[2][1] == '\0') {
    Say("usage: qu_send PORT @LISTFILE   (PORT 1 to 4, LISTFILE a DOS path)");
    return ExitCannotStart;
  }
  log_port = "COM" + std::to_string(port);
  LineSetting setting;
  LineDescriptors line;
  std::string error;
  if (ReadLineSetting(port - 1, setting, error) && !OpenLine(setting, line, error)) {
    error = LineNote(port - 1, error);
  }
  if (!error.empty()) {
    Say("no line for port " + std::to_string(port) + ": " + error);
    return ExitCannotStart;
  }
  KeepMessagesOffTheLine(line);
  KeepLineFromChildren(line);
  line_side = OpenWriteSide(line.write_fd, line.owned);
  if (const std::string requests = StartLineCodec(line_codec, setting); !requests.empty()) {
    WriteToLine(requests);
  }

  // From here on the terminal has been asked for the transfer and waits in
  // its receive: every way out that sends nothing lets it out again.
  SenderKind sender_kind = SenderKind::Sb;
  if (!ChooseSender(std::getenv("QU_SENDER"), sender_kind, error)) return NothingSent(error);
  if (sender_kind == SenderKind::Sb && FindOnPath("sb").empty()) {
    return NothingSent(
        "sb not found on PATH: install lrzsz (Debian package lrzsz), or set QU_SENDER=builtin");
  }
  ListFile list;
  if (!ReadListFile(argv[2] + 1, list, error)) return NothingSent(error);
  Staging staging;
  if (!StageFiles(list.dir, ListedPaths(list.content), staging, error,
                  [] { return StopSignal() != 0; })) {
    return NothingSent(error);
  }
  for (const std::string& message : staging.skipped) Say(message);
  int code = ExitNotAllSent;
  if (StopSignal() != 0) {
    // Stopped while staging: nothing was sent.
  } else if (staging.files.empty()) {
    // The terminal has entered block mode for us: let it out again.
    CancelTransfer();
    Say("nothing to send");
  } else {
    code = SendFiles(line, staging, sender_kind);
  }
  RemoveStaging(staging);
  if (const int stop = StopSignal(); stop != 0) {
    CancelTransfer(StopCancelLimitMs, true);
    Say("stopped by signal " + std::to_string(stop) + "; the copies are removed");
    if (line.owned) close(line.read_fd);
    return 128 + stop;
  }
  if (line.owned) close(line.read_fd);
  return code == ExitSent && !staging.skipped.empty() ? ExitNotAllSent : code;
}
