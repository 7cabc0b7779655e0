// Program execution on a POSIX host: the program runs directly, never
// through /bin/sh, which would expand and unquote a DOS command tail and eat
// its backslashes.
#include <fcntl.h>
#include <poll.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/exec_host.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/program_path.h"
#include "platform/posix/progress_pipe.h"
#include "platform/posix/waits.h"
#include "platform/program.h"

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

// How long a program that is asked to stop (SIGTERM) may take before it and
// whatever it started are killed.
constexpr int StopGraceMs = 3000;

// Every signal the door handles or ignores, back to its default in the
// child before its signals are let through: a SIGTERM that comes before
// exec (the door's death, told by the kernel) must end the child, not be
// recorded by the door's handler in a copy of the door that is about to be
// replaced.
void DefaultSignalsInChild() {
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  sigemptyset(&by_default.sa_mask);
  for (int signal_number : {SIGTERM, SIGINT, SIGQUIT, SIGHUP, SIGCHLD, SIGPIPE, SIGALRM}) {
    sigaction(signal_number, &by_default, nullptr);
  }
}

// What the child reported through its close-on-exec pipe: the errno of an
// exec that failed, or 0 once the program runs (the pipe closed by exec).
int ReadExecReport(int report_fd) {
  int exec_errno = 0;
  ssize_t n;
  do {
    n = read(report_fd, &exec_errno, sizeof exec_errno);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof exec_errno) ? exec_errno : 0;
}

// SIGCHLD's default is to be discarded, which would not end the sleep.
void OnChildEnded(int) {}

// A door killed outright (SIGKILL) has no time to stop its program; Linux
// can tell the program instead, with the SIGTERM that stops it the usual
// way. In the child, before exec.
void StopWithTheDoor(pid_t door) {
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // The door went before the request was made.
  if (getppid() != door) _exit(127);
#else
  (void)door;
#endif
}

// In the child between fork and exec: async-signal-safe calls only. The
// program gets a session of its own, so that the door can stop it with all
// it starts, by the session's process group. In a session without a
// controlling terminal it reads and writes the caller's line freely, even
// where that line is the door's controlling terminal: job control, which
// would stop a background group that reads the terminal, applies to a
// session's own terminal only.
[[noreturn]] void StartChild(const std::string& path, char* const* argv, int report_fd,
                             bool quiet_stderr, const sigset_t& child_mask, pid_t door) {
  setsid();
  DefaultSignalsInChild();
  StopWithTheDoor(door);
  sigprocmask(SIG_SETMASK, &child_mask, nullptr);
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

// Waits until `child` has ended, without reaping it: while it is not
// reaped its process id, which is also its session's and process group's,
// cannot be given to anyone else, so a signal to the group reaches only what
// the program started. A stop signal or the caller's hang-up stops it:
// SIGTERM to the whole group, then after the grace SIGKILL.
void WaitUntilEnded(pid_t child, ProgressPipe& progress) {
  bool stopping = false;
  bool killed = false;
  std::int64_t kill_at_ms = NoDeadlineMs;
  for (;;) {
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == child) {
      return;
    }
    if (!stopping && (StopSignal() != 0 || SerialLineHungUp())) {
      kill(-child, SIGTERM);
      stopping = true;
      kill_at_ms = MonotonicMs() + StopGraceMs;
    }
    if (stopping && !killed && MonotonicMs() >= kill_at_ms) {
      kill(-child, SIGKILL);
      killed = true;
    }
    // The sender's progress records wake the wait too.
    pollfd readable{progress.read_fd, POLLIN, 0};
    const nfds_t count = progress.read_fd >= 0 ? 1 : 0;
    if (WaitReady(&readable, count, killed ? NoDeadlineMs : kill_at_ms) > 0) TakeProgress(progress);
  }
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

int HostRunProgram(HostProgram& run) {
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
  // The signals that end a wait for the program, SIGCHLD among them, are
  // held back from before the fork to the end of the wait and let through
  // only while the door sleeps in the host's wait, so none slips in between
  // a look at the records and the sleep.
  const sigset_t waking = WakingSignals();
  const sigset_t child_mask = ChildSignalMask();
  sigset_t door_mask;
  sigprocmask(SIG_BLOCK, &waking, &door_mask);
  struct sigaction on_child {};
  on_child.sa_handler = OnChildEnded;
  sigemptyset(&on_child.sa_mask);
  on_child.sa_flags = SA_NOCLDSTOP;
  struct sigaction previous_on_child {};
  sigaction(SIGCHLD, &on_child, &previous_on_child);

  ProgressPipe progress;
  OpenProgressPipe(progress);
  if (run.take_progress) {
    progress.take = [&run](std::string_view bytes) { run.take_progress(bytes, MonotonicMs()); };
  }
  const pid_t door = getpid();
  const pid_t child = fork();
  if (child == 0) StartChild(path, argv.data(), report[1], quiet_stderr, child_mask, door);
  const int fork_errno = errno;
  close(report[1]);
  ProgressPipeForked(progress);
  int result = 0;
  if (child < 0) {
    result = fork_errno == ENOMEM || fork_errno == EAGAIN ? NotEnoughMemory
                                                          : ReportStartError(fork_errno);
  } else {
    // Until exec has happened (or failed) the child has its session, so
    // that a stop from here on reaches the program.
    const int exec_errno = ReadExecReport(report[0]);
    NoteChildSession(child);
    // While it runs, the sender's progress goes to the sysop's console,
    // and its word that it has read the list to the door.
    WaitUntilEnded(child, progress);
    // Whatever the program left running behind it goes too.
    kill(-child, SIGKILL);
    NoteChildSession(-1);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.ended_by = WTERMSIG(status);
    // What it wrote before it ended is read to the end, more than a pipe
    // holds at the most: its last records (the files that came whole) say
    // how the transfer ended.
    for (int wakes = 0; wakes < 16 && TakeProgress(progress) > 0; ++wakes) {
    }
    if (exec_errno != 0) result = ReportStartError(exec_errno);
  }
  CloseProgressPipe(progress);
  close(report[0]);
  sigaction(SIGCHLD, &previous_on_child, nullptr);
  sigprocmask(SIG_SETMASK, &door_mask, nullptr);
  ConsoleNoteChildRan();
  return result;
}

namespace {

// Keeps the first AnswerLimitBytes of what comes.
void Keep(std::string& into, const char* bytes, std::size_t count) {
  const std::size_t room = AnswerLimitBytes - std::min(into.size(), AnswerLimitBytes);
  into.append(bytes, std::min(count, room));
}

}  // namespace

ProgramAnswer HostAskProgram(const std::string& program_path, const std::string& tail,
                             int limit_ms) {
  ProgramAnswer answer;
  std::string path = program_path;
  std::vector<std::string> words = SplitAtBlanks(tail);
  std::vector<char*> argv;
  argv.push_back(path.data());
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  int out[2];
  int err[2];
  int report[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    answer.start_error = ReportStartError(errno);
    return answer;
  }
  if (pipe2(err, O_CLOEXEC) != 0 || pipe2(report, O_CLOEXEC) != 0) {
    answer.start_error = ReportStartError(errno);
    for (int fd : {out[0], out[1]}) close(fd);
    return answer;
  }
  const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  const pid_t child = fork();
  if (child == 0) {
    // As a visit starts it: a session of its own, every signal at its
    // default; its answer goes to the pipes.
    setsid();
    DefaultSignalsInChild();
    const sigset_t mask = ChildSignalMask();
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    if (null_fd >= 0) dup2(null_fd, STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    execv(path.c_str(), argv.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t n = write(report[1], &error, sizeof error);
    _exit(127);
  }
  const int fork_errno = errno;
  for (int fd : {out[1], err[1], report[1], null_fd}) {
    if (fd >= 0) close(fd);
  }
  if (child < 0) {
    answer.start_error = ReportStartError(fork_errno);
  } else {
    if (const int exec_errno = ReadExecReport(report[0]); exec_errno != 0) {
      answer.start_error = ReportStartError(exec_errno);
    }
    const std::int64_t deadline_ms = MonotonicMs() + limit_ms;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
      const std::int64_t left_ms = deadline_ms - MonotonicMs();
      if (left_ms <= 0) {
        answer.timed_out = true;
        break;
      }
      if (poll(fds, 2, static_cast<int>(left_ms)) < 0 && errno != EINTR) break;
      for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[1024];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          Keep(i == 0 ? answer.output : answer.errors, buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          fds[i].fd = -1;
        }
      }
    }
    // Whatever it left running goes with it; one that would not end in time
    // too.
    kill(-child, SIGKILL);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!answer.timed_out && WIFEXITED(status) && answer.start_error == 0) {
      answer.exit_code = WEXITSTATUS(status);
    }
  }
  for (int fd : {out[0], err[0], report[0]}) close(fd);
  return answer;
}
