// The sender's progress channel on the POSIX host: a pipe whose write end
// the child inherits, named in its environment as QU_PROGRESS_FD, and whose
// bytes the door takes while it waits (platform/common/transfer_progress.h
// reads the records in them).
//
//   ProgressPipe        the pipe, and who takes what comes
//   OpenProgressPipe    before the child starts; names the pipe for it
//   ProgressPipeForked  after the fork, in the door: its write end goes
//   TakeProgress        hands on what has come, without waiting; takes a
//                       few KiB at most each time, and says how many
//   CloseProgressPipe   the read end goes
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

struct ProgressPipe {
  int read_fd = -1;
  int write_fd = -1;
  std::function<void(std::string_view bytes)> take;  // may be empty
};

// False when no pipe can be had; the program then runs without one.
bool OpenProgressPipe(ProgressPipe& pipe);
void ProgressPipeForked(ProgressPipe& pipe);
std::size_t TakeProgress(ProgressPipe& pipe);
void CloseProgressPipe(ProgressPipe& pipe);
