// Environment and program execution.
//
//   GetEnv         an environment variable
//   SenderReport   what the program (the sender) told on its progress channel
//   ProgramWatch   the word handed on while it runs, and how it ended
//   Exec           runs a program and waits for it
//   ProgramAnswer, AskProgram   a program started as Exec starts it, for a
//                  setup check: what it answers on its standard output
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

// The variable's value, empty when unset.
ShortString GetEnv(std::string_view name);

// What a program that the door starts as its sender said of its transfer in
// its progress records (platform/common/transfer_progress.h). A program that
// writes none leaves it as it is.
struct SenderReport {
  bool list_read = false;          // it has read its list file and closed it
  std::vector<std::string> whole;  // the files its receiver took whole, in order
  // The file its latest progress named, unless that came whole after it:
  // the one a transfer that failed failed in.
  std::string under_way;
};

// A run watched while it goes. The sender tells the door when it has read
// its list file, so that the next node need not wait for the whole
// transfer: `on_list_read` is called once, in the middle of the run, when
// that word comes. An exception it throws does not unwind through the
// host's wait: it is thrown again by Exec once the program has ended and
// the line is the door's again.
struct ProgramWatch {
  std::function<void()> on_list_read;
  // After the run.
  int exit_code = -1;  // the program's own; -1 when it did not exit by itself
  int ended_by = 0;    // the signal that ended it (POSIX), else 0
  SenderReport report;
};

// Runs `program` with `command_tail` split at blanks into its arguments (no
// shell in between) and waits until it ends. `program` is a host path, a
// DOS path (with a drive letter) or a bare name looked up on PATH. The
// caller's line stays open and is inherited; output to it is drained first
// and its settings are put back afterwards. Returns 0 when the program ran,
// else the DOS error of the start (2 when it could not be found).
int Exec(const ShortString& program, const ShortString& command_tail);
int Exec(const ShortString& program, const ShortString& command_tail, ProgramWatch& watch);

// What a program answered when asked something, for a setup check.
struct ProgramAnswer {
  int start_error = 0;     // the DOS error of the start (2: not found); 0 when it ran
  int exit_code = -1;      // its own; -1 when it did not exit by itself
  bool timed_out = false;  // stopped at the limit
  std::string output;      // its standard output, the first AnswerLimitBytes
  std::string errors;      // its standard error, as much
};
constexpr std::size_t AnswerLimitBytes = 4096;

// Finds and starts `program` as Exec does, with `command_tail` split the same
// way and the door's own environment, but no line handed over: its standard
// input is empty and its output collected. It and all it started are
// stopped after `limit_ms`.
ProgramAnswer AskProgram(const ShortString& program, const ShortString& command_tail, int limit_ms);
