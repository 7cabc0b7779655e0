#include "platform/posix/waits.h"

#include <termios.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

namespace {

// Held back from start-up on. SIGCHLD is held only around a program's run,
// by program execution itself; elsewhere its default is to be discarded.
constexpr int HeldSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool next_look_skipped = false;

sigset_t Held() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal_number : HeldSignals) sigaddset(&set, signal_number);
  return set;
}

// The current mask without any signal that ends a wait.
sigset_t CurrentWakingMask() {
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  for (int signal_number : HeldSignals) sigdelset(&mask, signal_number);
  sigdelset(&mask, SIGCHLD);
  return mask;
}

// Known once the waking signals are held: the rest of the mask never
// changes for long (program execution holds SIGCHLD, which a wait lets in
// anyway), and asking for it at every wait is a system call.
sigset_t known_waking_mask;
bool waking_mask_known = false;

sigset_t WakingMask() {
  return waking_mask_known ? known_waking_mask : CurrentWakingMask();
}

}  // namespace

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

void HoldWakingSignals() {
  const sigset_t held = Held();
  pthread_sigmask(SIG_BLOCK, &held, nullptr);
  known_waking_mask = CurrentWakingMask();
  waking_mask_known = true;
}

void SkipNextSignalLook() {
  next_look_skipped = true;
}

void TakeHeldSignals() {
  if (next_look_skipped) {
    next_look_skipped = false;
    return;
  }
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  bool any = false;
  for (int signal_number : HeldSignals) any = any || sigismember(&pending, signal_number) == 1;
  if (!any) return;
  // Unblocking delivers what is pending before the call returns.
  const sigset_t held = Held();
  sigset_t before;
  pthread_sigmask(SIG_UNBLOCK, &held, &before);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int WaitReady(pollfd* fds, nfds_t count, std::int64_t deadline_ms) {
  // The sleep lets every held-back signal's handler run.
  next_look_skipped = false;
  const sigset_t mask = WakingMask();
  timespec limit{};
  const timespec* timeout = nullptr;
  if (deadline_ms != NoDeadlineMs) {
    const std::int64_t left_ms = std::max<std::int64_t>(0, deadline_ms - MonotonicMs());
    limit.tv_sec = static_cast<time_t>(left_ms / 1000);
    limit.tv_nsec = static_cast<long>(left_ms % 1000) * 1000000L;
    timeout = &limit;
  }
  return ppoll(fds, count, timeout, &mask);
}

short WaitFor(int fd, short events, std::int64_t deadline_ms) {
  pollfd wanted{fd, events, 0};
  const int ready = WaitReady(&wanted, 1, deadline_ms);
  if (ready > 0) return wanted.revents;
  if (ready < 0 && errno != EINTR) return POLLERR;
  return 0;
}

int WaitDrained(int fd) {
  next_look_skipped = false;
  const sigset_t mask = WakingMask();
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &mask, &before);
  const int drained = tcdrain(fd);
  const int drain_errno = errno;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = drain_errno;
  return drained;
}

sigset_t WakingSignals() {
  sigset_t set = Held();
  sigaddset(&set, SIGCHLD);
  return set;
}

sigset_t ChildSignalMask() {
  return CurrentWakingMask();
}
