// What the POSIX host's tests share: pseudo-terminals with a reader on the
// master side, temporary directories, environment variables set for one
// test, and child processes whose output is collected.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace posix_test {

using ::ReadFile;  // tests/support/files.h

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A group other than this process's own that it may give a file it owns:
// any group for root, else one of its supplementary groups; none when it
// has no other.
inline std::optional<gid_t> AnotherGroupOfOurs() {
  const gid_t own = getegid();
  if (geteuid() == 0) return own == 0 ? 4242 : 0;
  std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)) + 1);
  const int count = getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < count; ++i) {
    if (groups[static_cast<std::size_t>(i)] != own) return groups[static_cast<std::size_t>(i)];
  }
  return std::nullopt;
}

// Sets (or, with nullopt, unsets) a variable until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(old_); }

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  std::string name_;
  std::optional<std::string> old_;
};

inline void WriteAllTo(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

// A pseudo-terminal; the slave is what the door is given.
struct Pty {
  int master = -1;
  int slave = -1;
  std::string slave_name;

  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
      slave_name = ttyname(slave);
      fcntl(master, F_SETFD, FD_CLOEXEC);
      fcntl(slave, F_SETFD, FD_CLOEXEC);
    }
  }
  ~Pty() {
    CloseSlave();
    if (master >= 0) close(master);
  }
  void CloseSlave() {
    if (slave >= 0) close(slave);
    slave = -1;
  }
};

// Collects everything written on a pty's slave, on a thread of its own so
// that a large paint never blocks the writer.
class MasterReader {
 public:
  explicit MasterReader(int master) : master_(master), thread_([this] { Run(); }) {}
  ~MasterReader() {
    stop_ = true;
    thread_.join();
  }
  // What arrived since the last call: waits for the first byte (up to a few
  // seconds, for a loaded machine), then until nothing more came for
  // `quiet_ms`.
  std::string Take(int quiet_ms = 100) {
    for (int waited_ms = 0; Size() == 0 && waited_ms < 3000; waited_ms += 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::size_t seen = Size();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(quiet_ms));
      const std::size_t now = Size();
      if (now == seen) break;
      seen = now;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::string taken;
    taken.swap(bytes_);
    return taken;
  }

 private:
  std::size_t Size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size();
  }
  void Run() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if ((p.revents & POLLIN) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(buffer, static_cast<std::size_t>(n));
    }
  }
  int master_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string bytes_;
  std::thread thread_;
};

// Reads `fds` until every one has hung up (or `limit_ms` has passed).
inline std::vector<std::string> ReadUntilHangup(const std::vector<int>& fds, int limit_ms = 5000) {
  std::vector<std::string> got(fds.size());
  std::vector<bool> open(fds.size(), true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    std::vector<pollfd> polls;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (open[i]) {
        polls.push_back({fds[i], POLLIN, 0});
        which.push_back(i);
      }
    }
    if (polls.empty() || std::chrono::steady_clock::now() > deadline) break;
    if (poll(polls.data(), polls.size(), 50) <= 0) continue;
    for (std::size_t k = 0; k < polls.size(); ++k) {
      if (polls[k].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(polls[k].fd, buffer, sizeof buffer);
      if (n <= 0) {
        open[which[k]] = false;
      } else {
        got[which[k]].append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  return got;
}

// Runs `body` in a child process, which exits with its result. The test
// process's own descriptors stay as they are, whatever the child changes.
inline pid_t StartChild(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) _exit(body());
  return child;
}

// The child's exit code, -1 when it did not exit normally.
inline int WaitChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's exit code; -2 when it had not ended within `limit_ms` and was
// killed.
inline int WaitChildWithin(pid_t child, int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes on a pty's slave until it takes no more: nobody reads the master,
// as with a terminal that has stalled. Through a descriptor of its own, so
// that no one else's descriptor becomes non-blocking.
inline bool FillTerminal(const std::string& slave_name) {
  const int fd = open(slave_name.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const std::string chunk(1024, 'x');
  // The kernel moves bytes on to the master's side a little later, which
  // makes room again: full is when a pause leaves none.
  bool full = false;
  for (int round = 0; round < 100 && !full; ++round) {
    full = true;
    while (write(fd, chunk.data(), chunk.size()) > 0) full = false;
    if (errno != EAGAIN && errno != EWOULDBLOCK) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  close(fd);
  return full;
}

// Lets a parent look at a child's output at a point the child chooses.
class Handshake {
 public:
  Handshake() {
    if (pipe(ready_) != 0 || pipe(go_) != 0) ready_[0] = -1;
  }
  ~Handshake() {
    for (int fd : {ready_[0], ready_[1], go_[0], go_[1]}) close(fd);
  }
  // Child: tells the parent it stands still and waits until told to go on.
  bool Pause() {
    char byte = 'p';
    return write(ready_[1], &byte, 1) == 1 && read(go_[0], &byte, 1) == 1;
  }
  // Parent: waits for the child's pause (false when it ended instead).
  bool WaitPaused() {
    close(ready_[1]);
    ready_[1] = -1;
    char byte = 0;
    return read(ready_[0], &byte, 1) == 1;
  }
  void Resume() {
    char byte = 'g';
    [[maybe_unused]] const ssize_t n = write(go_[1], &byte, 1);
  }

 private:
  int ready_[2] = {-1, -1};
  int go_[2] = {-1, -1};
};

}  // namespace posix_test
