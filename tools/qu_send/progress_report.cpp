/*
 * Turns a sender's byte counts into progress records for the door and holds back those that come
 * too soon. One ProgressReport serves a whole batch: ReportProgress measures each call against the
 * last record it wrote, kept in the report, and ReportWhole writes without that check.
 */
#include "progress_report.h"

#include <algorithm>

#include "send_host.h"

namespace {

// Often enough for a line that moves; rare enough not to matter.
constexpr std::int64_t RecordEveryMs = 250;

}  // namespace

ProgressReport OpenProgressReport(const std::vector<std::int64_t>& sizes, bool listened) {
  ProgressReport report;
  report.sizes = sizes;
  report.listened = listened;
  return report;
}

void ReportWhole(ProgressReport& report, int file, const std::string& name) {
  if (!report.listened || file < 1) return;
  const int files = std::max(file, static_cast<int>(report.sizes.size()));
  WriteProgress(WholeRecord(file, files, name));
}

void ReportProgress(ProgressReport& report, int file, const std::string& name, std::int64_t sent,
                    std::int64_t size, std::int64_t now_ms) {
  if (!report.listened || file < 1) return;
  TransferProgress p;
  p.file = file;
  p.files = static_cast<int>(report.sizes.size());
  if (p.files < file) p.files = file;
  p.size = size < 0 ? 0 : size;
  p.sent = sent < 0 ? 0 : (sent > p.size ? p.size : sent);
  p.name = name;
  // Files before this one count as sent in full. With sizes 100, 200 and 300 and 50 bytes of file
  // 2 gone, total_size is 600 and total_sent 150.
  for (int i = 0; i < p.files; ++i) {
    const std::int64_t file_size = i + 1 == file ? p.size
                                   : i < static_cast<int>(report.sizes.size())
                                       ? report.sizes[static_cast<std::size_t>(i)]
                                       : 0;
    p.total_size += file_size;
    if (i + 1 < file) p.total_sent += file_size;
  }
  p.total_sent += p.sent;
  const bool new_file = !report.any || report.last.file != file;
  const bool file_done = p.sent == p.size && report.last.sent != p.sent;
  const bool moved = p.sent != report.last.sent;
  // A new file or a finished one is reported at once; other movement waits until 250 ms after the
  // last record.
  if (!new_file && !file_done && !(moved && now_ms - report.last_ms >= RecordEveryMs)) return;
  WriteProgress(ProgressRecord(p));
  report.last = p;
  report.last_ms = now_ms;
  report.any = true;
}
