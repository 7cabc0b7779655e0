// The sender's progress on the POSIX host: a pipe whose write end the child
// inherits, named in its environment as QU_PROGRESS_FD, and whose records
// (see platform/common/transfer_progress.h) the door reads while it waits,
// showing the latest on the sysop's console.
//
//   ProgressPipe        the pipe and what has been read of it
//   OpenProgressPipe    before the child starts; names the pipe for it
//   ProgressPipeForked  after the fork, in the door: its write end goes
//   TakeProgress        shows the latest record of what has come, without
//                       waiting; takes a few KiB at most each time
//   CloseProgressPipe   the read end goes
#pragma once

#include <cstdint>
#include <string>

struct ProgressPipe {
  int read_fd = -1;
  int write_fd = -1;
  std::string partial;    // a record not yet whole
  bool overlong = false;  // the line under way is too long for a record
  std::int64_t first_record_ms = -1;
};

// False when no pipe can be had; the program then runs without one.
bool OpenProgressPipe(ProgressPipe& pipe);
void ProgressPipeForked(ProgressPipe& pipe);
void TakeProgress(ProgressPipe& pipe);
void CloseProgressPipe(ProgressPipe& pipe);
