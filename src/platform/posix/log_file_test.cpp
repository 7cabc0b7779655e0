/*
 * Drives AppendLogLine against real files, pipes, sockets and terminals, and checks both the
 * returned LogWrite and what reached the target. The tests share the course of a LogFile: made
 * with a path only, opened by its first line, and shut off for good by its first failure. Where a
 * process limit or several writers are needed, the work runs in forked children that end with
 * _exit.
 */
#include "platform/posix/log_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::ReadFile;

// Text already in the file must survive, and the blanks at the end of the first message must not
// reach the log.
TEST(LogFile, AppendsEachMessageAsOneLineWithItsPrefix) {
  TempDir dir;
  const std::string path = dir.File("vyse.log");
  {
    // The inner block closes the stream, so its line is in the file before the log is opened.
    std::ofstream earlier(path);
    earlier << "an earlier run's line\n";
  }
  LogFile log{path};
  std::string why;
  EXPECT_EQ(AppendLogLine(log, "COM2", "Thanks for using Quorant Vyse   ", why), LogWrite::Written);
  EXPECT_EQ(AppendLogLine(log, "COM2", "second", why), LogWrite::Written);
  CloseLogFile(log);
  const std::string pid = std::to_string(getpid());
  // regex_match has to cover the whole file, so a missing, extra or reordered line fails too. The
  // time is matched by its shape alone, the process id exactly.
  const std::regex expected(
      "an earlier run's line\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\[" +
      pid +
      "\\] COM2: Thanks for using Quorant Vyse\n"
      "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d \\[" +
      pid + "\\] COM2: second\n");
  EXPECT_TRUE(std::regex_match(ReadFile(path), expected)) << ReadFile(path);
}

TEST(LogFile, WithoutQuLogNothingIsWritten) {
  LogFile log{};
  std::string why;
  EXPECT_EQ(AppendLogLine(log, "COM1", "text", why), LogWrite::NoLog);
  EXPECT_TRUE(why.empty());
}

// A log that cannot be had is reported once, then left alone.
TEST(LogFile, AFailureIsReportedOnceWithTheReason) {
  TempDir dir;
  struct Case {
    std::string path;
    std::string reason;
  };
  // OpenLog lets a directory past its first check, so this reason comes from open, as it does for
  // the missing directory.
  const Case cases[] = {
      {dir.File("no/such/dir/vyse.log"), ": No such file or directory"},
      {dir.path(), ": Is a directory"},
  };
  for (const Case& c : cases) {
    LogFile log{c.path};
    std::string why;
    EXPECT_EQ(AppendLogLine(log, "COM2", "first", why), LogWrite::FirstFailure) << c.path;
    EXPECT_EQ(why, "QU_LOG=" + c.path + c.reason);
    // Cleared so that the second call can be seen to leave it alone.
    why.clear();
    EXPECT_EQ(AppendLogLine(log, "COM2", "second", why), LogWrite::NoLog) << c.path;
    EXPECT_TRUE(why.empty());
  }
}

// A file that takes no more bytes: in a child, under a file size limit of
// one byte, so that the write itself fails as on a full disk.
TEST(LogFile, AFileThatTakesNoMoreIsAWriteFailure) {
  TempDir dir;
  const std::string path = dir.File("vyse.log");
  posix_test::WriteFile(path, "x");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Going over the limit raises SIGXFSZ, which by default kills the process; ignored, it lets
    // write fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    // The file already holds its one byte, so not even the start of a line fits and write fails
    // outright instead of coming back short.
    const rlimit one{1, 1};
    setrlimit(RLIMIT_FSIZE, &one);
    LogFile log{path};
    std::string why;
    const bool failed = AppendLogLine(log, "COM2", "first", why) == LogWrite::FirstFailure;
    const std::string report = (failed ? "failed " : "written ") + why;
    // An expectation failing in the child would not count in the parent, so the outcome travels
    // back as text.
    if (write(pipe_fds[1], report.data(), report.size()) < 0) _exit(2);
    _exit(0);
  }
  // With the parent's copy of the write end closed, a child that dies without reporting gives end
  // of file below, not an endless wait.
  close(pipe_fds[1]);
  int status = 0;
  waitpid(child, &status, 0);
  char report[512];
  const ssize_t length = read(pipe_fds[0], report, sizeof report);
  close(pipe_fds[0]);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(report, static_cast<std::size_t>(length)),
            "failed QU_LOG=" + path + ": cannot write: File too large");
  EXPECT_EQ(ReadFile(path), "x");
}

// Only a regular file is a log. A FIFO nobody reads held the open for good,
// and one that is read, a terminal or a socket would take the sysop's lines
// elsewhere: each is refused before a byte is written, and said once.
TEST(LogFile, AnythingButARegularFileIsRefusedUnwritten) {
  TempDir dir;
  const std::string fifo = dir.File("read.fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Read, so that an open that waits for a reader would not wait.
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string socket_path = dir.File("log.socket");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
  // Binding is enough to make the socket's entry in the directory, which is all the log's check
  // looks at.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  posix_test::Pty pty;
  ASSERT_FALSE(pty.slave_name.empty());
  struct Case {
    std::string path;
    std::string why;
  };
  const Case cases[] = {
      {fifo, "QU_LOG=" + fifo + ": a FIFO, not a regular file"},
      {socket_path, "QU_LOG=" + socket_path + ": a socket, not a regular file"},
      {"/dev/null", "QU_LOG=/dev/null: a character device, not a regular file"},
      {pty.slave_name, "QU_LOG=" + pty.slave_name + ": a character device, not a regular file"},
  };
  for (const Case& c : cases) {
    LogFile log{c.path};
    std::string why;
    EXPECT_EQ(AppendLogLine(log, "COM2", "first", why), LogWrite::FirstFailure) << c.path;
    EXPECT_EQ(why, c.why);
    why.clear();
    EXPECT_EQ(AppendLogLine(log, "COM2", "second", why), LogWrite::NoLog) << c.path;
    EXPECT_TRUE(why.empty()) << why;
  }
  char got[64];
  // With no writer and nothing in the pipe, a read gives 0; bytes from the log would give their
  // count.
  EXPECT_EQ(read(reader, got, sizeof got), 0) << "the FIFO was written";
  pollfd shown{pty.master, POLLIN, 0};
  // A timeout of 0 asks only whether something is there now.
  EXPECT_EQ(poll(&shown, 1, 0), 0) << "the terminal was written";
  close(reader);
  close(listener);
}

// Several nodes append to one log at once: every line arrives whole.
TEST(LogFile, LinesOfSeveralProcessesNeverMixWithinALine) {
  TempDir dir;
  const std::string path = dir.File("shared.log");
  constexpr int Writers = 4;
  constexpr int LinesEach = 500;
  const std::string filler(200, 'x');
  for (int writer = 0; writer < Writers; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Each child opens the log itself, as separate programs would, so only O_APPEND and the single
    // write keep the lines apart, not a shared file position.
    if (child == 0) {
      LogFile log{path};
      std::string why;
      for (int i = 0; i < LinesEach; ++i) {
        const std::string text = "node " + std::to_string(writer) + " line " + std::to_string(i);
        if (AppendLogLine(log, "COM" + std::to_string(writer + 1), text + " " + filler, why) !=
            LogWrite::Written) {
          // _exit skips the destructors and exit handlers the child took over from the test
          // process.
          _exit(1);
        }
      }
      _exit(0);
    }
  }
  for (int writer = 0; writer < Writers; ++writer) {
    int status = 0;
    // Children are collected in whatever order they end; one wait for each writer is enough.
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::istringstream lines(ReadFile(path));
  const std::regex whole("\\S+ \\[\\d+\\] COM([1-4]): node (\\d) line \\d+ x{200}");
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, whole)) << line;
    // The label and the text come from the same writer: COM1 goes with node 0, COM4 with node 3. A
    // line pieced together from two writers could break this pairing.
    EXPECT_EQ(std::stoi(match[1]), std::stoi(match[2]) + 1) << line;
    ++count;
  }
  // 4 writers with 500 lines each make 2000; fewer would mean that one line had overwritten
  // another.
  EXPECT_EQ(count, Writers * LinesEach);
}

}  // namespace
