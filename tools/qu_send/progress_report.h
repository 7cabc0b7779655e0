// Telling the door how the transfer goes: progress records on the pipe the
// door names in QU_PROGRESS_FD (see platform/common/transfer_progress.h),
// at most a few a second and whenever a file starts or ends. Losing a record
// costs nothing, and none may ever reach the caller's line.
//
//   ProgressReport       where records go and what the batch holds
//   OpenProgressReport   QU_PROGRESS_FD, when it names a pipe
//   ReportProgress       file n of the batch, its bytes gone so far
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/transfer_progress.h"

struct ProgressReport {
  int fd = -1;                      // -1: nobody listens
  std::vector<std::int64_t> sizes;  // of the batch's files, in order
  std::int64_t last_ms = 0;
  TransferProgress last;
  bool any = false;  // a record went
};

// Only a pipe is taken: a descriptor that is the line (or any other kind)
// is never written to. The pipe is made non-blocking, so a door that does
// not read it cannot hold the transfer up.
ProgressReport OpenProgressReport(const std::vector<std::int64_t>& sizes);

// `file` counted from 1.
void ReportProgress(ProgressReport& report, int file, const std::string& name, std::int64_t sent,
                    std::int64_t size, std::int64_t now_ms);
