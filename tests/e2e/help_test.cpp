// Each program's --help as a sysop reads it on an 80-column terminal, and its
// --version as a bug report quotes it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// Runs the built programs as child processes with their output sent to files in a temporary
// directory, then compares exit codes and text with the literals in each test's table. RunWith
// serves the first test, which passes one option at a time and looks at standard output alone. The
// second test fills in its own Launch, because it also needs several arguments, a set PATH and
// standard error.
struct Printed {
  int exit_code = -1;
  std::string out;
};

Printed RunWith(const std::string& program, const std::string& option) {
  TempDir dir;
  Launch launch;
  launch.argv = {BuildProgram(program), option};
  launch.stdout_path = dir.path() + "/out";
  const Ended ended = WaitFor(Start(launch), std::chrono::seconds(20));
  // A run past the 20 seconds gives -1, which fails the callers' check for 0. The file is read
  // while dir is still in scope.
  return {ended.in_time ? ended.exit_code : -1, ReadFile(launch.stdout_path)};
}

TEST(Help, EveryProgramsHelpFitsEightyColumnsAndItsVersionNamesIt) {
  struct Case {
    const char* program;
    const char* usage;  // how the help begins
    const char* version;
  };
  const Case cases[] = {
      {"qu_vyse", "Usage: qu_vyse [ARGUMENT...]", "qu_vyse (Quorant Vyse) 1.0\n"},
      {"ripcaller", "usage: ripcaller [OPTION...]", "ripcaller (Quorant Vyse) 1.0\n"},
      {"qu_send", "usage: qu_send PORT @LISTFILE", "qu_send (Quorant Vyse) 1.0\n"},
      {"qu_shell", "usage: qu_shell /c PROGRAM [ARGS...]", "qu_shell (Quorant Vyse) 1.0\n"},
  };
  for (const Case& c : cases) {
    const Printed help = RunWith(c.program, "--help");
    EXPECT_EQ(help.exit_code, 0) << c.program;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(help.out.rfind(c.usage, 0), 0u) << c.program << ":\n" << help.out;
    // back() on an empty string is undefined, so the test must stop here.
    ASSERT_FALSE(help.out.empty()) << c.program;
    EXPECT_EQ(help.out.back(), '\n') << c.program;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << c.program << ": " << line;
      // One printable ASCII byte fills one column, which is what lets size() stand for the width
      // above. A tab, a CR or a byte over 127 fails, whether char is signed or not.
      for (const char ch : line) EXPECT_TRUE(ch >= ' ' && ch <= '~') << c.program << ": " << line;
    }
    const Printed version = RunWith(c.program, "--version");
    EXPECT_EQ(version.exit_code, 0) << c.program;
    EXPECT_EQ(version.out, c.version) << c.program;
  }
}

// The door's two helpers at a sysop's terminal: --version and --help
// answer on standard output with exit code 0 and need no line; a wrong
// argument is told the usage on standard error, with exit code 2.
TEST(Help, TheHelpersRefuseWrongArgumentsWithTheUsage) {
  const std::string send_usage =
      "usage: qu_send PORT @LISTFILE   (PORT 1 to 4, LISTFILE a DOS path)\n";
  const std::string shell_usage = "usage: qu_shell /c PROGRAM [ARGS...]\n";
  const struct {
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    // A prefix of standard output; empty means that nothing may be printed there.
    std::string out_starts;
    std::string err;
  } cases[] = {
      {"qu_send", {"--version"}, 0, "qu_send (Quorant Vyse) 1.0\n", ""},
      {"qu_send",
       {"--help"},
       0,
       send_usage + "       qu_send --version\n       qu_send --help\n",
       ""},
      {"qu_send", {"--help", "2"}, 2, "", "qu_send: " + send_usage},
      {"qu_send", {"-h"}, 2, "", "qu_send: " + send_usage},
      {"qu_shell", {"--version"}, 0, "qu_shell (Quorant Vyse) 1.0\n", ""},
      {"qu_shell",
       {"--help"},
       0,
       shell_usage + "       qu_shell --version\n       qu_shell --help\n",
       ""},
      {"qu_shell", {"--version", "true"}, 2, "", "qu_shell: " + shell_usage},
      {"qu_shell", {"--help", "/c", "true"}, 2, "", "qu_shell: " + shell_usage},
  };
  const TempDir dir;
  for (const auto& c : cases) {
    Launch launch;
    launch.argv = {BuildProgram(c.program)};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.env = {{"PATH", "/usr/bin:/bin"}};
    launch.stdout_path = dir.path() + "/out";
    launch.stderr_path = dir.path() + "/err";
    // The cases share one directory, so an earlier case's text must not be taken for this one's.
    std::remove(launch.stdout_path.c_str());
    std::remove(launch.stderr_path.c_str());
    const Ended ended = WaitFor(Start(launch), std::chrono::seconds(10));
    const std::string out = ReadFile(launch.stdout_path);
    // Reads args[0], so each row needs at least one argument.
    const std::string shown = std::string(c.program) + " " + c.args[0];
    ASSERT_TRUE(ended.in_time) << shown;
    EXPECT_EQ(ended.exit_code, c.exit_code) << shown;
    EXPECT_EQ(out.substr(0, c.out_starts.size()), c.out_starts) << shown;
    // An empty prefix matches any output above, so only this line catches a refusal that also
    // prints to standard output.
    EXPECT_EQ(out.empty(), c.out_starts.empty()) << shown;
    EXPECT_EQ(ReadFile(launch.stderr_path), c.err) << shown;
  }
}

}  // namespace
