// Where qu_send's progress records go on a POSIX host: the pipe the door
// names in QU_PROGRESS_FD. Only a pipe is taken: a descriptor that is the
// line (or any other kind) is never written to. The pipe is made
// non-blocking, so a door that does not read it cannot hold the transfer up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/common/transfer_progress.h"
#include "qu_send/send_host.h"

namespace {

int progress_fd = -1;

}  // namespace

bool OpenProgressOutput() {
  progress_fd = -1;
  const char* value = std::getenv(std::string(ProgressFdVariable).c_str());
  if (value == nullptr) return false;
  const std::string_view text(value);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (error != std::errc{} || end != text.data() + text.size() || fd < 0) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  const int flags = fcntl(fd, F_GETFL);
  if (flags == -1 || (flags & O_ACCMODE) == O_RDONLY) return false;
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);  // not for sb
  progress_fd = fd;
  return true;
}

void WriteProgress(std::string_view record) {
  if (progress_fd < 0) return;
  ssize_t written;
  do {
    written = write(progress_fd, record.data(), record.size());
  } while (written < 0 && errno == EINTR);
  // A full pipe drops the record; the next one says more anyway. A record
  // is smaller than PIPE_BUF, so it goes whole or not at all.
}
