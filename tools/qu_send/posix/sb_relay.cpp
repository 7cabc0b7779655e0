#include "qu_send/posix/sb_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/stop_signals.h"
#include "platform/posix/waits.h"
#include "qu_send/posix/block_watch.h"
#include "qu_send/posix/relay_watch.h"
#include "qu_send/posix/send_line.h"
#include "qu_send/progress_report.h"
#include "qu_send/qu_send.h"

namespace {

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
    const std::string line = SbMessageText(std::string_view(text).substr(0, end));
    text.erase(0, end == std::string::npos ? text.size() : end + 1);
    if (!line.empty()) Say("sb: " + line);
  }
}

bool StartSender(const std::string& dir, const Choice& choice, Sender& sender) {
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
  for (const ChosenFile& file : choice.files) args.push_back(file.name);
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
    if (chdir(dir.c_str()) != 0) _exit(126);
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

// What the relay holds for sb at the most. An sb that stops reading leaves
// the line unread past this, and the line's own flow control (TCP's window,
// a pty's or a UART's buffer) holds the caller back, instead of qu_send
// taking in all that the caller sends.
constexpr std::size_t ToSenderLimitBytes = 64 * 1024;

TransferEnd Relay(Sender& sender, const Choice& choice, bool& cancelled) {
  // What goes to the line tells how far the batch has come, for the door.
  BlockWatch watch;
  ProgressReport progress = OpenBatchProgress(choice);
  int whole_said = 0;  // the files said to have come whole
  const std::int64_t relay_start_ms = MonotonicMs();
  const auto relay_ms = [relay_start_ms] { return MonotonicMs() - relay_start_ms; };
  // Bytes that are not a receiver's start (a line end left over from the
  // caller's answer, say) do not buy the terminal more time, nor, once it
  // has started, bytes that answer nothing.
  RelayWatch limits;
  StartRelayWatch(limits, TransferLimits(), 0);
  std::string to_sender;
  char buffer[4096];
  while (RecordedStopSignal() == 0) {
    switch (RelayLimitReached(limits, relay_ms())) {
      case RelayLimit::NoStart:
        return TransferEnd::NoStart;
      case RelayLimit::Stalled:
        return TransferEnd::Stalled;
      case RelayLimit::Cancelled:
        cancelled = true;
        return TransferEnd::SenderEnded;
      case RelayLimit::None:
        break;
    }
    const std::int64_t left_ms = RelayDeadlineMs(limits) - relay_ms();
    pollfd fds[4] = {
        // A hang-up (POLLHUP, POLLERR) still shows while it is full.
        {LineReadFd(), static_cast<short>(to_sender.size() < ToSenderLimitBytes ? POLLIN : 0), 0},
        {sender.from_sender, POLLIN, 0},
        {sender.to_sender, static_cast<short>(to_sender.empty() ? 0 : POLLOUT), 0},
        {sender.messages_open ? sender.messages : -1, POLLIN, 0},
    };
    // The wait lets a held-back stop in, and the loop's look then sees it.
    if (WaitReady(fds, 4, MonotonicMs() + std::max<std::int64_t>(left_ms, 0)) < 0) {
      if (errno == EINTR) continue;
      return TransferEnd::HungUp;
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
      const ssize_t read_count = read(LineReadFd(), buffer, sizeof buffer);
      hung_up = read_count == 0 || (read_count < 0 && errno != EINTR && errno != EAGAIN);
      std::size_t count = read_count > 0 ? static_cast<std::size_t>(read_count) : 0;
      if (count > 0 && !TakeFromLine(buffer, count)) return TransferEnd::HungUp;
      if (count > 0) {
        for (std::size_t i = 0; i < count; ++i) {
          WatchReceiverByte(watch, static_cast<std::uint8_t>(buffer[i]));
        }
        for (; whole_said < watch.whole && whole_said < static_cast<int>(choice.files.size());
             ++whole_said) {
          ReportWhole(progress, whole_said + 1,
                      choice.files[static_cast<std::size_t>(whole_said)].name);
        }
        WatchFromReceiver(limits, std::string_view(buffer, count), relay_ms());
        to_sender.append(buffer, count);
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t count = read(sender.from_sender, buffer, sizeof buffer);
      if (count == 0) return TransferEnd::SenderEnded;
      if (count > 0) {
        const std::string_view bytes(buffer, static_cast<std::size_t>(count));
        if (!SendToLine(bytes)) return TransferEnd::HungUp;
        WatchSenderBytes(watch, bytes);
        WatchToReceiver(limits, watch, relay_ms());
        if (watch.file >= 1 && watch.file <= static_cast<int>(choice.files.size())) {
          const ChosenFile& file = choice.files[static_cast<std::size_t>(watch.file - 1)];
          ReportProgress(progress, watch.file, file.name, watch.sent, file.size, relay_ms());
        }
      }
    }
    if (hung_up) return TransferEnd::HungUp;
    if (!to_sender.empty() && (fds[2].revents & (POLLOUT | POLLERR))) {
      const ssize_t count = write(sender.to_sender, to_sender.data(), to_sender.size());
      if (count > 0) to_sender.erase(0, static_cast<std::size_t>(count));
      // sb gone: its output's end of file follows.
      if (count < 0 && errno == EPIPE) to_sender.clear();
    }
  }
  return TransferEnd::Stopped;
}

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

}  // namespace

std::string SbMessageText(std::string_view line) {
  std::string text(line);
  std::erase(text, '\r');
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  // lrzsz names itself in each message; a line cut short after the name
  // (sb stopped while it wrote) says nothing.
  if (text == "sb:" || text.starts_with("sb: ")) text.erase(0, 3);
  while (!text.empty() && blank(text.front())) text.erase(0, 1);
  return text;
}

SendEnd RelayToSb(const std::string& dir, const Choice& choice) {
  SendEnd result;
  Sender sender;
  if (!StartSender(dir, choice, sender)) {
    result.failure = std::string("cannot start sb: ") + std::strerror(errno);
    return result;
  }
  bool cancelled = false;
  result.end = Relay(sender, choice, cancelled);
  const int code = EndSender(sender, result.end != TransferEnd::SenderEnded || cancelled);
  if (cancelled) {
    result.failure = "the receiver cancelled";
  } else if (result.end == TransferEnd::SenderEnded && code != 0) {
    result.failure = "sb ended with " + std::to_string(code);
  }
  return result;
}
