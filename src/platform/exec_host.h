// What a host supplies under program execution: finding a program and
// running it. Handing the caller's line over to the program and taking it
// back afterwards, and reading its progress records, are host-independent
// (Exec does them around the run).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exec.h"

struct HostProgram {
  std::string path;  // where the host found the program
  std::string tail;  // the command tail as the door gave it
  // What the program writes on its progress channel, each piece as it comes,
  // with the time of a monotonic clock; called from inside the wait.
  std::function<void(std::string_view bytes, std::int64_t now_ms)> take_progress;
  // After the run.
  int exit_code = -1;  // the program's own; -1 when it did not exit by itself
  int ended_by = 0;    // the signal that ended it, where the host has signals
};

// The host path of `program` (a host path, a DOS path with a drive letter or
// a backslash, or a bare name looked up on PATH): 0, or the DOS error why
// there is none (2 when it cannot be found). Nothing is started yet.
int HostFindProgram(std::string_view program, std::string& path);

// Runs the program with its tail as arguments and waits until it ends: 0
// when it ran, else the DOS error of the start (8 when memory ran out). When
// a stop signal comes (program.h's StopSignal), or the caller hangs up, while
// it runs, the program and everything it started are stopped and waited for
// before this returns; nothing it started outlives the run.
int HostRunProgram(HostProgram& run);

// AskProgram's run of the program found at `path` (exec.h).
ProgramAnswer HostAskProgram(const std::string& path, const std::string& tail, int limit_ms);
