// How the sender tells the door how a transfer goes, and what the sysop's
// console shows of it. The door starts the sender with a pipe whose write
// end it names in the child's environment (QU_PROGRESS_FD); the sender
// writes one record a line, the door reads them while it waits and shows
// the latest on its console. Nothing of it reaches the caller's line.
//
//   ProgressFdVariable   "QU_PROGRESS_FD"
//   TransferProgress     file n of m, its bytes, the batch's bytes, its name
//   ProgressRecord       the record as the sender writes it:
//                        "progress 2 5 4096 10240 5120 20480 BUTTON.ICN\n"
//   ParseProgressRecord  one record line (without its LF) back into values
//   ProgressText         the console's line: rate and time left from the
//                        time the transfer has taken so far
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view ProgressFdVariable = "QU_PROGRESS_FD";

struct TransferProgress {
  int file = 0;           // counted from 1
  int files = 0;          // in the batch
  std::int64_t sent = 0;  // bytes of this file gone
  std::int64_t size = 0;  // this file's size
  std::int64_t total_sent = 0;
  std::int64_t total_size = 0;
  std::string name;  // DOS name, no blanks
};

std::string ProgressRecord(const TransferProgress& progress);

// False for anything that is not a whole, consistent record (so a sender of
// another make that writes something else there shows nothing); byte counts
// above 2^40 are no record.
bool ParseProgressRecord(std::string_view line, TransferProgress& progress);

// At most 80 characters, e.g.
// "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   1843 cps   0:08 left".
// `elapsed_ms` is the time since the first record of the transfer.
std::string ProgressText(const TransferProgress& progress, std::int64_t elapsed_ms);
