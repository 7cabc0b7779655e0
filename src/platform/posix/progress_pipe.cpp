#include "platform/posix/progress_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/common/transfer_progress.h"

namespace {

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

std::size_t TakeProgress(ProgressPipe& pipe_) {
  if (pipe_.read_fd < 0) return 0;
  // The read end does not block: where nothing has come, the first read
  // says so.
  char buffer[4096];
  std::size_t taken = 0;
  while (taken < ReadPerWakeBytes) {
    const ssize_t n = read(pipe_.read_fd, buffer, sizeof buffer);
    if (n == 0) {  // every writer has gone: nothing more will come
      close(pipe_.read_fd);
      pipe_.read_fd = -1;
    }
    if (n <= 0) break;
    taken += static_cast<std::size_t>(n);
    if (pipe_.take) pipe_.take(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
  return taken;
}

void CloseProgressPipe(ProgressPipe& pipe_) {
  ProgressPipeForked(pipe_);
  if (pipe_.read_fd >= 0) close(pipe_.read_fd);
  pipe_.read_fd = -1;
}
