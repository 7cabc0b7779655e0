// The POSIX host's waits and its steady clock. Every wait of the host (for
// the line, the keyboard, a delay, a program's end, a connection) sleeps in
// WaitReady, in ppoll(). The signals that must end a wait (the BBS's stop,
// SIGTERM and SIGINT; the caller's hang-up, SIGHUP; a program's end,
// SIGCHLD) are held back everywhere else and let through only while a wait
// sleeps. One that comes after a wait has looked at the records and before
// it sleeps then stays pending, and ends the sleep the moment it begins,
// instead of being found only when the sleep is over.
//
//   MonotonicMs        milliseconds of the steady clock, for deadlines
//   NoDeadlineMs         a deadline that never comes
//   HoldWakingSignals  from start-up on: the stop and hang-up signals held
//                      back outside the waits
//   TakeHeldSignals    lets a held-back signal's handler run now, so that its
//                      record is up to date before it is looked at
//   SkipNextSignalLook  the next TakeHeldSignals looks at nothing: for a
//                      look that comes at once after work that took no time
//   WaitReady          ppoll() on some descriptors (or none) until a deadline
//   WaitFor            WaitReady on one descriptor: what it reported
//   WaitDrained        tcdrain() as a wait
//   WakingSignals      the signals that end a wait: the held-back ones and
//                      SIGCHLD
//   ChildSignalMask    the mask a child program starts with: the door's,
//                      with every waking signal let through
#pragma once

#include <poll.h>
#include <signal.h>

#include <cstdint>
#include <limits>

std::int64_t MonotonicMs();

constexpr std::int64_t NoDeadlineMs = std::numeric_limits<std::int64_t>::max();

// SIGTERM, SIGINT and SIGHUP blocked from now on, for the rest of the run;
// their handlers run inside the waits (or in TakeHeldSignals).
void HoldWakingSignals();

void TakeHeldSignals();

// The next TakeHeldSignals (unless a wait comes first) costs no system call
// and leaves a held-back signal pending for the look or the wait after it.
void SkipNextSignalLook();

// Sleeps until one of `fds` is ready, `deadline_ms` (MonotonicMs) has come,
// or a waking signal's handler has run: ppoll's result, that is the number
// of ready descriptors, 0 when the deadline came, -1 with errno EINTR when a
// signal ended the sleep (or with another errno when the wait failed). A
// deadline already past looks without sleeping.
int WaitReady(pollfd* fds, nfds_t count, std::int64_t deadline_ms);

// What the wait reported for `fd` by `deadline_ms`: 0 when nothing did, or
// when a signal broke the wait (the caller looks at the records); POLLERR
// when the wait itself failed.
short WaitFor(int fd, short events, std::int64_t deadline_ms);

// tcdrain() on `fd` with the waking signals let through, as in any wait: 0
// once the terminal has sent its output, -1 with errno EINTR when a signal
// (a stop, or an alarm the caller set) cut it short.
int WaitDrained(int fd);

// SIGTERM, SIGINT, SIGHUP and SIGCHLD: for program execution, which holds
// them all back from before a program starts until its wait is over.
sigset_t WakingSignals();

sigset_t ChildSignalMask();
