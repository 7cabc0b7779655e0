/*
 * Turns a transfer's counts into text records on a pipe whose descriptor number comes from an
 * environment variable. OpenProgressReport settles once whether there is a usable pipe; if not, fd
 * stays -1 and ReportProgress returns at once. Otherwise each call works out the batch totals
 * afresh and compares them with the last record kept in the report, which decides whether a new
 * one is due.
 */
#include "progress_report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

namespace {

// Often enough for a line that moves; rare enough not to matter.
constexpr std::int64_t RecordEveryMs = 250;

}  // namespace

ProgressReport OpenProgressReport(const std::vector<std::int64_t>& sizes) {
  ProgressReport report;
  report.sizes = sizes;
  const char* value = std::getenv(std::string(ProgressFdVariable).c_str());
  if (value == nullptr) return report;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  // The whole value must be the number: for "7 " from_chars stops after the 7, end falls short of
  // the text's end, and the value is refused.
  if (error != std::errc{} || end != text.data() + text.size() || fd < 0) return report;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return report;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return report;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);  // not for sb
  report.fd = fd;
  return report;
}

void ReportProgress(ProgressReport& report, int file, const std::string& name, std::int64_t sent,
                    std::int64_t size, std::int64_t now_ms) {
  if (report.fd < 0 || file < 1) return;
  TransferProgress p;
  p.file = file;
  p.files = static_cast<int>(report.sizes.size());
  // A file past the end of the list raises the count, so a record never says file 3 of 2.
  if (p.files < file) p.files = file;
  p.size = size < 0 ? 0 : size;
  p.sent = sent < 0 ? 0 : (sent > p.size ? p.size : sent);
  p.name = name;
  for (int i = 0; i < p.files; ++i) {
    // The current file counts with the size passed in, not the listed one: sizes {100, 200} and
    // 150 for file 1 total 350.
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
  if (!new_file && !file_done && !(moved && now_ms - report.last_ms >= RecordEveryMs)) return;
  const std::string record = ProgressRecord(p);
  ssize_t written;
  do {
    written = write(report.fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  // A full pipe drops the record; the next one says more anyway. A record
  // is smaller than PIPE_BUF, so it goes whole or not at all.
  report.last = p;
  report.last_ms = now_ms;
  report.any = true;
}
