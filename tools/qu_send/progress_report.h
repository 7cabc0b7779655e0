// Telling the door how the transfer goes: progress records (see
// platform/common/transfer_progress.h) at most a few a second and whenever a
// file starts or ends, and a record for each file the receiver took whole,
// from sb's relay and the built-in sender alike. Where they go is the host's
// (send_host.h: the pipe the door names in QU_PROGRESS_FD on POSIX, in
// QU_PROGRESS_HANDLE on Windows). Losing a progress record costs nothing,
// and none may ever reach the caller's line.
//
//   ProgressReport       whether anyone listens, and what the batch holds
//   OpenProgressReport   for a batch of files of these sizes
//   ReportProgress       file n of the batch, its bytes gone so far
//   ReportWhole          file n of the batch reached the receiver whole
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/common/transfer_progress.h"

struct ProgressReport {
  bool listened = false;            // the host has somewhere to put records
  std::vector<std::int64_t> sizes;  // of the batch's files, in order
  std::int64_t last_ms = 0;
  TransferProgress last;
  bool any = false;  // a record went
};

// `listened`: what OpenProgressOutput answered.
ProgressReport OpenProgressReport(const std::vector<std::int64_t>& sizes, bool listened);

// `file` counted from 1.
void ReportProgress(ProgressReport& report, int file, const std::string& name, std::int64_t sent,
                    std::int64_t size, std::int64_t now_ms);
void ReportWhole(ProgressReport& report, int file, const std::string& name);
