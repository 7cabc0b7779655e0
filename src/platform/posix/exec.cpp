// Program execution on a POSIX host: the program runs directly, never
// through /bin/sh, which would expand and unquote a DOS command tail and eat
// its backslashes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/exec_host.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/program_path.h"

namespace {

// DOS: not enough memory to start the program.
constexpr int NotEnoughMemory = 8;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string> SplitAtBlanks(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < tail.size()) {
    while (at < tail.size() && IsBlank(tail[at])) ++at;
    const std::size_t start = at;
    while (at < tail.size() && !IsBlank(tail[at])) ++at;
    if (at > start) words.emplace_back(tail.substr(start, at - start));
  }
  return words;
}

int ReportStartError(int host_errno) {
  if (host_errno == ENOMEM || host_errno == E2BIG) return NotEnoughMemory;
  return DosErrorFromErrno(host_errno);
}

// In the child between fork and exec: async-signal-safe calls only.
[[noreturn]] void StartChild(const std::string& path, char* const* argv, int report_fd,
                             bool quiet_stderr) {
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (quiet_stderr) {
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0 && null_fd != STDERR_FILENO) {
      dup2(null_fd, STDERR_FILENO);
      close(null_fd);
    }
  }
  execv(path.c_str(), argv);
  const int error = errno;
  [[maybe_unused]] const ssize_t n = write(report_fd, &error, sizeof error);
  _exit(127);
}

}  // namespace

int HostFindProgram(std::string_view program, std::string& path) {
  if (program.empty()) return DosError::FileNotFound;
  const bool has_drive = program.size() >= 2 && program[1] == ':';
  if (has_drive || program.find('\\') != std::string_view::npos) {
    return MapDosPath(program, path);
  }
  if (program.find('/') != std::string_view::npos) {
    path = std::string(program);
    return 0;
  }
  path = FindOnPath(program);
  return path.empty() ? DosError::FileNotFound : 0;
}

int HostRunProgram(const HostProgram& run) {
  std::string path = run.path;
  std::vector<std::string> words = SplitAtBlanks(run.tail);
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // The child learns nothing of this pipe unless exec fails: close-on-exec
  // makes a successful start read as end of file.
  int report[2];
  if (pipe(report) != 0) return ReportStartError(errno);
  fcntl(report[0], F_SETFD, FD_CLOEXEC);
  fcntl(report[1], F_SETFD, FD_CLOEXEC);

  const bool quiet_stderr = ConsoleStderrIsLine();
  const pid_t child = fork();
  if (child == 0) StartChild(path, argv.data(), report[1], quiet_stderr);
  const int fork_errno = errno;
  close(report[1]);
  int result = 0;
  if (child < 0) {
    result = fork_errno == ENOMEM || fork_errno == EAGAIN ? NotEnoughMemory
                                                          : ReportStartError(fork_errno);
  } else {
    int exec_errno = 0;
    ssize_t n;
    do {
      n = read(report[0], &exec_errno, sizeof exec_errno);
    } while (n < 0 && errno == EINTR);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof exec_errno)) result = ReportStartError(exec_errno);
  }
  close(report[0]);
  ConsoleNoteChildRan();
  return result;
}
