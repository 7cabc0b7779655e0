// How the sender tells the door how a transfer goes, and what the sysop's
// console shows of it. The door starts the sender with a pipe whose write
// end it names in the child's environment (QU_PROGRESS_FD on POSIX,
// QU_PROGRESS_HANDLE on Windows); the sender writes one record a line, the
// door reads them while it waits, shows the latest progress on its console
// and keeps what the records say of the transfer for its log. A reader
// passes over any line that is no record it knows, so a sender may say more
// than an older door reads. Nothing of it reaches the caller's line.
//
//   ProgressFdVariable, ProgressHandleVariable
//   TransferProgress     file n of m, its bytes, the batch's bytes, its name
//   ProgressRecord       the record as the sender writes it:
//                        "progress 2 5 4096 10240 5120 20480 BUTTON.ICN\n"
//   ParseProgressRecord  one record line (without its LF) back into values
//   ListReadRecord       "list-read\n": the sender has read its list file
//                        and closed it; the door need keep it no longer
//   WholeRecord, ParseWholeRecord
//                        "whole 2 5 BUTTON.ICN\n": file 2 of 5 reached the
//                        receiver whole (it acknowledged the file's end)
//   ProgressText         the console's line: rate and time left from the
//                        time the transfer has taken so far
//   SenderRecords, TakeSenderBytes
//                        the door's reading of the channel, bytes as they
//                        come: the console's line, the word that the list
//                        was read, and what the records said (exec.h's
//                        SenderReport)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/exec.h"

inline constexpr std::string_view ProgressFdVariable = "QU_PROGRESS_FD";
inline constexpr std::string_view ProgressHandleVariable = "QU_PROGRESS_HANDLE";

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

std::string ListReadRecord();

// `file` counted from 1, of `files`; false for anything that is not a whole
// record.
std::string WholeRecord(int file, int files, std::string_view name);
bool ParseWholeRecord(std::string_view line, int& file, int& files, std::string& name);

// At most 80 characters, e.g.
// "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   1843 cps   0:08 left".
// `elapsed_ms` is the time since the first record of the transfer.
std::string ProgressText(const TransferProgress& progress, std::int64_t elapsed_ms);

struct SenderRecords {
  // Called once, when the list-read record first comes. It must not throw:
  // it runs inside the host's wait for the sender.
  std::function<void()> on_list_read;
  SenderReport report;
  // The reading: a record not yet whole, whether the line under way is too
  // long to be one, and when the first progress came.
  std::string partial;
  bool overlong = false;
  std::int64_t first_progress_ms = -1;
  int under_way_file = 0;  // the file `report.under_way` names
  int last_whole_file = 0;
};

// Takes what came from the channel at `now_ms` (a monotonic clock's time):
// shows the latest progress record among it on the console's top row.
void TakeSenderBytes(SenderRecords& records, std::string_view bytes, std::int64_t now_ms);
