// The caller's bytes from a pipe that is standard input (Synchronet's
// standard I/O mode), read by a thread of their own. An anonymous pipe has
// nothing to wait on, and under wine a Linux pipe cannot even be asked how
// much it holds (PeekNamedPipe answers error 50); a thread that waits in
// ReadFile works on both, and the line's waits wait on its event, bounded and
// woken by a stop as on any line.
//
// A read the thread has begun cannot always be taken back (under wine a read
// on a Linux pipe cannot be cancelled), so a child never reads the pipe
// itself: while it runs, what arrives goes on to it through a pipe of its
// own, and what it leaves unread comes back to the line afterwards.
//
//   PipeReader::Start        the thread, on the line's read handle
//   PipeReader::Take         what has arrived, waiting at most so long
//   PipeReader::StartRelay   the child's standard input while it runs
//   PipeReader::EndRelay     the child has ended
//   PipeReader::Stop         the line is given back
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

struct PipeReaderState;

class PipeReader {
 public:
  // Starts reading `read`, which stays open (it is the BBS's). False when
  // no thread could be started.
  bool Start(HANDLE read);
  bool Running() const { return state_ != nullptr; }

  enum class Result { Data, Nothing, Gone };
  // Up to `capacity` bytes into `into` (`got` of them), waiting at most
  // `wait_ms` for a first one; a stop wakes the wait. Gone: the far end has
  // closed the pipe (ReadFile failed or read its end) and all it sent has
  // been taken.
  Result Take(std::uint8_t* into, std::size_t capacity, DWORD wait_ms, std::size_t& got);

  // A new pipe for a child's standard input, the end to hand it returned
  // (inheritable; nullptr when no pipe could be made). What has arrived and
  // not been taken goes to it first, then whatever arrives; a hang-up closes
  // it, so the child sees the caller go.
  HANDLE StartRelay();
  // The child has ended: what it left unread is the line's again, ahead of
  // what arrived since.
  void EndRelay();

  // The line is given back: the thread ends with its read (a read that
  // cannot be cancelled ends with the process).
  void Stop();

 private:
  std::shared_ptr<PipeReaderState> state_;
};
