#include "qu_send/posix/send_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/line_setting.h"
#include "platform/posix/line_write.h"
#include "platform/program.h"
#include "qu_send/posix/line_codec.h"
#include "qu_send/send_host.h"
#include "ymodem/posix/ymodem_posix.h"

namespace {

// The one line qu_send serves, and what goes between it and the sender.
LineDescriptors line;
WriteSide line_side;
LineCodec line_codec;

// The cancel after a stop: whoever sent the stop waits for the end, and may
// not wait long.
constexpr std::int64_t StopCancelLimitMs = 1000;

bool WriteToLine(std::string_view bytes, std::int64_t limit_ms = StallLimitMs,
                 bool through_stop = false) {
  const WriteEnd end = WriteBounded(line_side, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), limit_ms, [through_stop] {
                                      return !through_stop && StopSignal() != 0 ? BeforeWait::Stop
                                                                                : BeforeWait::Wait;
                                    });
  return end == WriteEnd::Sent;
}

// A telnet subnegotiation from the caller that ran past its limit, once.
void SayTelnetNote() {
  if (const std::string note = TakeTelnetNote(line_codec.session); !note.empty()) Say(note);
}

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Nothing may reach the caller's line except the protocol: when standard
// error is that line, messages go nowhere.
void KeepMessagesOffTheLine() {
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
void KeepLineFromChildren() {
  for (const int fd : {line.read_fd, line.write_fd}) {
    if (fd <= STDERR_FILENO) continue;  // sb's own standard descriptors replace these
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

bool SendToLine(std::string_view bytes, std::int64_t limit_ms, bool through_stop) {
  return WriteToLine(ToLine(line_codec, bytes.data(), bytes.size()), limit_ms, through_stop);
}

bool TakeFromLine(char* bytes, std::size_t& count) {
  std::string replies;
  count = FromLine(line_codec, bytes, count, replies);
  SayTelnetNote();
  return replies.empty() || WriteToLine(replies);
}

int LineReadFd() {
  return line.read_fd;
}

bool OpenSendLine(int port, std::string& error) {
  LineSetting setting;
  if (ReadLineSetting(port - 1, setting, error) && !OpenLine(setting, line, error)) {
    error = LineNote(port - 1, error);
  }
  if (!error.empty()) return false;
  KeepMessagesOffTheLine();
  KeepLineFromChildren();
  line_side = OpenWriteSide(line.write_fd, line.owned);
  if (const std::string requests = StartLineCodec(line_codec, setting); !requests.empty()) {
    WriteToLine(requests);
  }
  return true;
}

void CancelOnSendLine(bool after_stop) {
  SendToLine(CancelSequence, after_stop ? StopCancelLimitMs : StallLimitMs, after_stop);
}

void DrainSendLine() {
  if (isatty(line.write_fd)) DrainWithin(line.write_fd, StallLimitMs);
}

void CloseSendLine() {
  if (line.owned) close(line.read_fd);
  line = LineDescriptors{};
}

TransferLine SendTransferLine(const SenderLimits& limits) {
  // On a telnet line the session goes on as for sb.
  const std::int64_t stall_ms = limits.stall_ms;
  const LineWriter write = [stall_ms](std::string_view bytes) {
    return SendToLine(bytes, stall_ms);
  };
  const LineFilter from_line = [](std::string_view bytes) {
    std::string data(bytes);
    std::size_t count = data.size();
    TakeFromLine(data.data(), count);
    data.resize(count);
    return data;
  };
  return DescriptorLine(line.read_fd, write, from_line);
}
