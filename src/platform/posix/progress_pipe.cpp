#include "platform/posix/progress_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/common/transfer_progress.h"
#include "platform/console.h"
#include "platform/posix/waits.h"

namespace {

// A record is a short line; anything longer is no record of ours.
constexpr std::size_t LongestRecordBytes = 512;
// What one wake takes from the pipe: a sender that writes without end (or
// garbage) must neither keep the door from its own waits nor swell it.
constexpr std::size_t ReadPerWakeBytes = 8192;

}  // namespace

bool OpenProgressPipe(ProgressPipe& pipe_) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  // The child's end stays open across exec; the door's end never reaches it.
  fcntl(fds[1], F_SETFD, 0);
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  pipe_.read_fd = fds[0];
  pipe_.write_fd = fds[1];
  // The door is single-threaded: the environment is the child's to inherit
  // for the moment of the fork.
  setenv(std::string(ProgressFdVariable).c_str(), std::to_string(fds[1]).c_str(), 1);
  return true;
}

void ProgressPipeForked(ProgressPipe& pipe_) {
  unsetenv(std::string(ProgressFdVariable).c_str());
  if (pipe_.write_fd >= 0) close(pipe_.write_fd);
  pipe_.write_fd = -1;
}

void TakeProgress(ProgressPipe& pipe_) {
  if (pipe_.read_fd < 0) return;
  // Only the latest whole record is worth showing. The read end does not
  // block: where nothing has come, the first read says so.
  TransferProgress latest;
  bool have = false;
  char buffer[4096];
  for (std::size_t taken = 0; taken < ReadPerWakeBytes;) {
    const ssize_t n = read(pipe_.read_fd, buffer, sizeof buffer);
    if (n == 0) {  // every writer has gone: nothing more will come
      close(pipe_.read_fd);
      pipe_.read_fd = -1;
    }
    if (n <= 0) break;
    taken += static_cast<std::size_t>(n);
    pipe_.partial.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pipe_.partial.find('\n')) != std::string::npos) {
      TransferProgress progress;
      // The rest of a line too long to be a record is no record either.
      if (!pipe_.overlong &&
          ParseProgressRecord(std::string_view(pipe_.partial).substr(0, end), progress)) {
        latest = progress;
        have = true;
      }
      pipe_.overlong = false;
      pipe_.partial.erase(0, end + 1);
    }
    if (pipe_.partial.size() > LongestRecordBytes) {
      pipe_.partial.clear();
      pipe_.overlong = true;
    }
  }
  if (!have) return;
  const std::int64_t now_ms = MonotonicMs();
  if (pipe_.first_record_ms < 0) pipe_.first_record_ms = now_ms;
  ShowProgressLine(ProgressText(latest, now_ms - pipe_.first_record_ms));
}

void CloseProgressPipe(ProgressPipe& pipe_) {
  ProgressPipeForked(pipe_);
  if (pipe_.read_fd >= 0) close(pipe_.read_fd);
  pipe_.read_fd = -1;
}
