#include "platform/posix/line_write.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/waits.h"

namespace {

// A write into an inherited terminal or pipe blocks until the line has taken
// all of it, and the descriptor is the BBS's: it must not be made
// non-blocking. This alarm cuts such a write short, with what the line took,
// so that the waiting is done in the host's wait with the line's own limit.
// It repeats until disarmed: a writer held up between arming and writing (a
// loaded machine, a tracer, a stop and continue) may meet the first alarm
// before its write has begun, and the next one still ends the write.
//
// A descriptor of our own on the same line, opened by name and made
// non-blocking, would do without the alarm, but cannot be had for every
// line: a port the BBS holds exclusive (TIOCEXCL) refuses a second open, a
// hung-up terminal answers EIO, and where /dev/fd/N is a dup() (macOS, the
// BSDs) making it non-blocking would change the BBS's own.
constexpr int WriteAlarmMs = 20;

void OnWriteAlarm(int) {}

void PrepareWriteAlarm() {
  static bool prepared = false;
  if (prepared) return;
  struct sigaction alarm {};
  alarm.sa_handler = OnWriteAlarm;
  sigemptyset(&alarm.sa_mask);
  alarm.sa_flags = 0;  // no SA_RESTART: the write returns what it wrote
  sigaction(SIGALRM, &alarm, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, SIGALRM);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  prepared = true;
}

// Every `ms` from now until set again with 0.
void SetWriteAlarm(std::int64_t ms) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(ms / 1000);
  timer.it_value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  timer.it_interval = timer.it_value;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WouldBlockOrInterrupted() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

}  // namespace

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

WriteSide OpenWriteSide(int fd, bool owned) {
  WriteSide side;
  side.fd = fd;
  side.to_socket = IsSocket(fd);
  side.cannot_block = side.to_socket || (owned && MakeNonBlocking(fd));
  return side;
}

ssize_t WriteSome(const WriteSide& side, const std::uint8_t* bytes, std::size_t count) {
  if (side.to_socket) return send(side.fd, bytes, count, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (side.cannot_block) return write(side.fd, bytes, count);
  PrepareWriteAlarm();
  SetWriteAlarm(WriteAlarmMs);
  const ssize_t written = write(side.fd, bytes, count);
  const int write_errno = errno;
  SetWriteAlarm(0);
  errno = write_errno;
  return written;
}

WriteEnd WriteBounded(const WriteSide& side, const std::uint8_t* bytes, std::size_t count,
                      std::int64_t wait_ms, const std::function<BeforeWait()>& look) {
  std::int64_t deadline_ms = MonotonicMs() + wait_ms;
  std::size_t sent = 0;
  // Trying first matters: a socket reports POLLOUT only while its buffer is
  // well below full, and would answer "not in time" to a line that still
  // takes bytes.
  bool try_write = true;
  while (sent < count) {
    if (try_write) {
      const ssize_t written = WriteSome(side, bytes + sent, count - sent);
      if (written > 0) {
        sent += static_cast<std::size_t>(written);
        deadline_ms = MonotonicMs() + wait_ms;
        continue;
      }
      if (written < 0 && !WouldBlockOrInterrupted()) return WriteEnd::HungUp;
    }
    switch (look()) {
      case BeforeWait::HungUp:
        return WriteEnd::HungUp;
      case BeforeWait::Stop:
        return WriteEnd::Stopped;
      case BeforeWait::Wait:
        break;
    }
    const short revents = WaitFor(side.fd, POLLOUT, deadline_ms);
    if (revents & HangUpEvents) return WriteEnd::HungUp;
    if (revents != 0) {
      try_write = true;
    } else if (MonotonicMs() >= deadline_ms) {
      return WriteEnd::TimedOut;
    } else {
      try_write = false;
    }
  }
  return WriteEnd::Sent;
}

bool DrainWithin(int fd, std::int64_t limit_ms) {
  PrepareWriteAlarm();
  SetWriteAlarm(limit_ms);
  const bool drained = WaitDrained(fd) == 0;
  SetWriteAlarm(0);
  return drained;
}
