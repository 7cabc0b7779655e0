#include "platform/posix/log_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::ReadFile;

TEST(LogFile, AppendsEachMessageAsOneLineWithItsPrefix) {
  TempDir dir;
  const std::string path = dir.File("vyse.log");
  {
    std::ofstream earlier(path);
    earlier << "an earlier run's line\n";
  }
  LogFile log{path};
  std::string why;
  EXPECT_EQ(AppendLogLine(log, "COM2", "Thanks for using Quorant Vyse   ", why), LogWrite::Written);
  EXPECT_EQ(AppendLogLine(log, "COM2", "second", why), LogWrite::Written);
  CloseLogFile(log);
  const std::string pid = std::to_string(getpid());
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
  const Case cases[] = {
      {dir.File("no/such/dir/vyse.log"), ": No such file or directory"},
      {dir.path(), ": Is a directory"},
  };
  for (const Case& c : cases) {
    LogFile log{c.path};
    std::string why;
    EXPECT_EQ(AppendLogLine(log, "COM2", "first", why), LogWrite::FirstFailure) << c.path;
    EXPECT_EQ(why, "QU_LOG=" + c.path + c.reason);
    why.clear();
    EXPECT_EQ(AppendLogLine(log, "COM2", "second", why), LogWrite::NoLog) << c.path;
    EXPECT_TRUE(why.empty());
  }
}

TEST(LogFile, AFullDeviceIsAWriteFailure) {
  struct stat info {};
  if (stat("/dev/full", &info) != 0) GTEST_SKIP() << "no /dev/full here";
  LogFile log{"/dev/full"};
  std::string why;
  EXPECT_EQ(AppendLogLine(log, "COM2", "first", why), LogWrite::FirstFailure);
  EXPECT_EQ(why, "QU_LOG=/dev/full: cannot write: No space left on device");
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
    if (child == 0) {
      LogFile log{path};
      std::string why;
      for (int i = 0; i < LinesEach; ++i) {
        const std::string text = "node " + std::to_string(writer) + " line " + std::to_string(i);
        if (AppendLogLine(log, "COM" + std::to_string(writer + 1), text + " " + filler, why) !=
            LogWrite::Written) {
          _exit(1);
        }
      }
      _exit(0);
    }
  }
  for (int writer = 0; writer < Writers; ++writer) {
    int status = 0;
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
    EXPECT_EQ(std::stoi(match[1]), std::stoi(match[2]) + 1) << line;
    ++count;
  }
  EXPECT_EQ(count, Writers * LinesEach);
}

}  // namespace
