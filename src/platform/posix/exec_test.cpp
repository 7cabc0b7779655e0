/*
 * Tests running a program through Exec with small shell scripts that leave what they saw in files
 * of a temporary directory. The tests cover how the tail is split, how the program is found, which
 * DOS error a failed start gives, and what signals, descriptors and standard error the program
 * gets. Tests that change the process itself, such as its signal mask, descriptor limit or
 * standard error, call Exec in a forked child and read the outcome from its exit status and the
 * files.
 */
#include "platform/exec.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/console_host.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::ReadFile;
using posix_test::ScopedEnv;
using posix_test::WriteFile;

// A program that writes each of its arguments in brackets, one a line, and
// exits with 3.
class ExecTest : public testing::Test {
 protected:
  // The script empties its output file before the loop, so a run without arguments leaves an empty
  // file and not the previous case's lines.
  void SetUp() override {
    WriteFile(program_,
              "#!/bin/sh\n"
              ": > '" +
                  out_ +
                  "'\n"
                  "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" +
                  out_ +
                  "'; done\n"
                  "exit 3\n");
    chmod(program_.c_str(), 0755);
  }

  // Members are initialized in this order, and the two paths below are built from dir_, so it has
  // to stay first.
  TempDir dir_;
  std::string program_ = dir_.File("argv");
  std::string out_ = dir_.File("args.out");
};

TEST_F(ExecTest, TailIsSplitAtBlanksWithoutAShell) {
  struct Case {
    const char* tail;
    const char* arguments;
  };
  const Case cases[] = {
      {"/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST", "[/c]\n[qu_send]\n[2]\n[@C:\\ICONS\\QU_VYSE.LST]\n"},
      {"  one \t two\t\t", "[one]\n[two]\n"},
      {"", ""},
      {"   ", ""},
      {"'quoted' \"x y\" $HOME * a;b `id`",
       "['quoted']\n[\"x]\n[y\"]\n[$HOME]\n[*]\n[a;b]\n[`id`]\n"},
  };
  for (const Case& c : cases) {
    // The script exits with 3, yet 0 is expected: the result tells whether the program could be
    // started, not how it ended.
    EXPECT_EQ(Exec(ShortString(program_), ShortString(c.tail)), 0) << c.tail;
    EXPECT_EQ(ReadFile(out_), c.arguments) << c.tail;
  }
}

TEST_F(ExecTest, BareNameIsFoundOnPath) {
  ScopedEnv path("PATH", dir_.path() + ":/usr/bin:/bin");
  EXPECT_EQ(Exec("argv", "x"), 0);
  EXPECT_EQ(ReadFile(out_), "[x]\n");
}

TEST_F(ExecTest, DosPathIsMappedToTheDrive) {
  ScopedEnv drive("QU_DRIVE_D", dir_.path());
  // The upper-case DOS name has to reach the file `argv`, which is in lower case on the host.
  EXPECT_EQ(Exec("D:\\ARGV", "y"), 0);
  EXPECT_EQ(ReadFile(out_), "[y]\n");
}

TEST_F(ExecTest, ProgramThatCannotStartGivesItsDosError) {
  // With the temporary directory alone on PATH, no program of the system can be found by a bare
  // name.
  ScopedEnv path("PATH", dir_.path());
  const std::string plain = dir_.File("plain");
  WriteFile(plain, "#!/bin/sh\nexit 0\n");
  chmod(plain.c_str(), 0644);
  struct Case {
    std::string program;
    int result;
  };
  // 2 is DOS's file not found, 5 its access denied. The same non-executable file gives both: as a
  // bare name the search passes it over, while a path with a slash goes straight to exec, which
  // refuses it.
  const Case cases[] = {
      {dir_.File("missing"), 2},
      {"qu_no_such_program", 2},
      {"plain", 2},  // not executable: not found on PATH, as a shell would say
      {plain, 5},
      {dir_.path(), 5},
      {"", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(Exec(ShortString(c.program), ""), c.result) << c.program;
}

TEST_F(ExecTest, ChildGetsDefaultSigpipe) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc";
  const std::string status = dir_.File("status");
  WriteFile(program_, "#!/bin/sh\ngrep SigIgn /proc/self/status > '" + status + "'\n");
  struct sigaction ignore {};
  struct sigaction old {};
  // An ignored signal stays ignored across exec, unlike a handled one, so the program would
  // inherit this unless the child resets it.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  EXPECT_EQ(Exec(ShortString(program_), ""), 0);
  sigaction(SIGPIPE, &old, nullptr);
  const std::string line = ReadFile(status);
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  // The mask is hexadecimal after the seven characters of the label, with signal n at bit n - 1:
  // SIGPIPE, 13 on Linux, is 0x1000.
  const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

// The door holds its stop and hang-up signals back outside its waits (and a
// BBS may start it with them blocked): the program still starts with them
// let through, or the door could not stop it.
TEST_F(ExecTest, ChildStartsWithTheStopSignalsLetThrough) {
  if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc";
  const std::string status = dir_.File("status");
  // A forked child takes the blocked signals and the redirected output, so the test process keeps
  // its own. Its 2 tells a failed setup from a result of 0.
  const pid_t child = posix_test::StartChild([&] {
    sigset_t held;
    sigemptyset(&held);
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, nullptr);
    const int out = open(status.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || dup2(out, STDOUT_FILENO) < 0) return 2;
    // grep is started directly and /proc/self is then grep itself, so the mask it prints is the
    // one the program was started with.
    return Exec("/bin/grep", "SigBlk /proc/self/status");
  });
  ASSERT_EQ(posix_test::WaitChild(child), 0);
  const std::string line = ReadFile(status);
  ASSERT_EQ(line.rfind("SigBlk:", 0), 0u) << line;
  const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) {
    EXPECT_EQ(blocked & (1ull << (signal_number - 1)), 0u) << "signal " << signal_number;
  }
}

// A door with many descriptors open gets its progress pipe above the 1024
// that select() can watch; the wait for its program watches it all the same.
TEST_F(ExecTest, ProgramRunsWithTheProgressPipeAboveDescriptor1024) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1100) {
    GTEST_SKIP() << "at most " << limit.rlim_max << " descriptors";
  }
  WriteFile(program_, "#!/bin/sh\necho \"$QU_PROGRESS_FD\" > '" + out_ + "'\nexit 3\n");
  const pid_t child = posix_test::StartChild([&] {
    rlimit more = limit;
    more.rlim_cur = 1100;
    if (setrlimit(RLIMIT_NOFILE, &more) != 0) return 2;
    // open gives the lowest free number, so the loop fills every gap up to 1030. Closing the last
    // two frees 1029 and 1030 for the pipe that reports a failed exec, and the progress pipe,
    // opened after it, lands higher still. The limit of 1100 leaves room for these.
    while (true) {
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return 2;
      if (fd >= 1030) break;
    }
    close(1029);
    close(1030);
    return Exec(ShortString(program_), "");
  });
  EXPECT_EQ(posix_test::WaitChild(child), 0);
  // The leading "0" turns an empty file into 0, a plain failed expectation, where std::stoi would
  // throw.
  EXPECT_GE(std::stoi("0" + ReadFile(out_)), 1024) << ReadFile(out_);
}

// The caller's line as standard error: a child's messages must not reach it.
TEST_F(ExecTest, ChildStandardErrorStaysOffTheCallersLine) {
  WriteFile(program_, "#!/bin/sh\necho noise >&2\necho ran > '" + out_ + "'\n");
  struct Case {
    bool stderr_is_line;
    const char* on_stderr;
  };
  // In the first case standard error is the line itself and must stay silent. In the second the
  // line is another terminal, so the noise arrives, its newline turned into "\r\n" by the
  // terminal's output processing.
  const Case cases[] = {{true, ""}, {false, "noise\r\n"}};
  for (const Case& c : cases) {
    posix_test::Pty terminal;
    posix_test::Pty line;
    const pid_t child = posix_test::StartChild([&] {
      dup2(terminal.slave, STDERR_FILENO);
      unsetenv("QU_CONSOLE");
      unsetenv("QU_LOG");
      StartConsoleHost();
      ConsoleNoteLineEnabled(c.stderr_is_line ? terminal.slave : line.slave, line.slave);
      return Exec(ShortString(program_), "");
    });
    // The parent's copies of the slave ends have to go, since a master sees no hang-up while one
    // is still open.
    terminal.CloseSlave();
    line.CloseSlave();
    const auto got = posix_test::ReadUntilHangup({terminal.master, line.master});
    EXPECT_EQ(posix_test::WaitChild(child), 0);
    EXPECT_EQ(got[0], c.on_stderr) << "stderr is the line: " << c.stderr_is_line;
    EXPECT_EQ(got[1], "");
    // Shows that the script did run, so an empty standard error is not just a program that never
    // started.
    EXPECT_EQ(ReadFile(out_), "ran\n");
  }
}

// An unset variable reads as an empty string, so callers cannot tell it from one set to nothing.
TEST(GetEnv, ReadsTheVariableOrNothing) {
  ScopedEnv set("QU_TEST_COMSPEC", "C:\\COMMAND.COM");
  ScopedEnv unset("QU_TEST_UNSET", std::nullopt);
  EXPECT_EQ(GetEnv("QU_TEST_COMSPEC"), "C:\\COMMAND.COM");
  EXPECT_EQ(GetEnv("QU_TEST_UNSET"), "");
}

}  // namespace
