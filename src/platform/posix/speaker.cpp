// The PC speaker on a POSIX host: the Linux console's tone generator where
// the door may drive it, else one bell per sweep on the sysop's terminal.
#include "platform/speaker.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix_host.h"
#include "platform/posix/waits.h"
#include "platform/program.h"
#include "platform/speaker_host.h"

#if defined(__linux__)
#include <linux/kd.h>
#include <sys/ioctl.h>
#endif

namespace {

// The PC timer's input clock: the speaker's divisor counts its periods.
constexpr unsigned long TimerHz = 1193180;

#if defined(__linux__)
// Fails on anything but a virtual console the door may configure.
bool SetTone(int fd, unsigned long divisor) {
  return ioctl(fd, KIOCSOUND, divisor) == 0;
}
#else
bool SetTone(int, unsigned long) {
  return false;
}
#endif

struct Speaker {
  bool sounding = false;  // Sound was called since the last NoSound
  int tone_fd = -1;       // the console whose tone generator is on
};

Speaker speaker;

}  // namespace

void Sound(std::uint16_t hz) {
  speaker.sounding = true;
  const int fd = ConsoleTerminalFd();
  if (fd < 0 || hz == 0) return;
  if (SetTone(fd, TimerHz / hz)) speaker.tone_fd = fd;
}

void NoSound() {
  if (speaker.tone_fd >= 0) {
    SetTone(speaker.tone_fd, 0);
  } else if (speaker.sounding) {
    // A whole sweep of tones is one alarm: it rings the bell once.
    const int fd = ConsoleTerminalFd();
    if (fd >= 0) {
      ssize_t n;
      do {
        n = write(fd, "\a", 1);
      } while (n < 0 && errno == EINTR);
    } else {
      // Most alarms come before the line is enabled, when the console does
      // not know yet where the sysop is.
      ConsoleNoteBellDue();
    }
  }
  speaker = Speaker{};
}

void HostDelay(std::uint16_t ms) {
  // The clock counts whole milliseconds: one more, so that a delay that
  // starts late in one never ends before its time.
  const std::int64_t deadline_ms = MonotonicMs() + ms + 1;
  // A stop signal cuts the delay short; the door's next wait ends the run.
  while (StopSignal() == 0 && WaitReady(nullptr, 0, deadline_ms) != 0) {
  }
}
