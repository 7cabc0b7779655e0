// Writing to a caller's line on the POSIX host, never for longer than a
// limit, with the waiting done in the host's waits (waits.h), which a stop
// or hang-up signal ends. The door's serial host and qu_send write this way.
//
//   HangUpEvents  what poll() reports of a line whose far end is gone
//   IsSocket      whether a descriptor is a socket
//   WriteSide     the descriptor written to, and how a write is kept short
//   OpenWriteSide for a line's write descriptor
//   WriteSome     what the line takes now, in one write
//   WriteBounded  all of it, waiting at most a limit each time it takes none
//   DrainWithin   the terminal's output sent, within a limit
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>

constexpr short HangUpEvents = POLLHUP | POLLERR | POLLNVAL;

bool IsSocket(int fd);

struct WriteSide {
  int fd = -1;
  // Sent without waiting (MSG_DONTWAIT), and never raising SIGPIPE.
  bool to_socket = false;
  // A write never waits: a socket, or a descriptor of our own made
  // non-blocking. An inherited terminal or pipe is written under an alarm.
  bool cannot_block = false;
};

// The write side of a line: a socket is sent to without waiting; a
// descriptor this process opened itself (`owned`) is made non-blocking,
// which touches no one else's; an inherited one keeps its flags, which are
// the BBS's.
WriteSide OpenWriteSide(int fd, bool owned);

// What the line takes of `bytes` now: their number, or -1 with errno (EAGAIN
// or EINTR when it took nothing in time). Waits about 20 ms at most, and not
// at all where the side cannot block.
ssize_t WriteSome(const WriteSide& side, const std::uint8_t* bytes, std::size_t count);

enum class WriteEnd {
  Sent,      // all of it
  TimedOut,  // the line took nothing for `wait_ms`
  HungUp,    // the far end is gone (EPIPE, EIO, ECONNRESET, POLLHUP, ...)
  Stopped,   // the look before a wait said so
};

// What the writer's own records say before it waits for the line again.
enum class BeforeWait { Wait, HungUp, Stop };

// Sends `count` bytes as they are, in as few writes as the line takes,
// waiting at most `wait_ms` each time it takes nothing, counted from the last
// byte it took, as for each byte of a UART. Before each wait `look` is asked
// whether to wait at all (a hang-up or a stop the caller has recorded).
WriteEnd WriteBounded(const WriteSide& side, const std::uint8_t* bytes, std::size_t count,
                      std::int64_t wait_ms, const std::function<BeforeWait()>& look);

// Waits until the terminal `fd` has sent what is queued for it, at most
// `limit_ms` (tcdrain alone waits for ever on a stalled line), or until a
// stop comes; true when it has.
bool DrainWithin(int fd, std::int64_t limit_ms);
