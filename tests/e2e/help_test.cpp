// Each program's --help as a sysop reads it on an 80-column terminal, and its
// --version as a bug report quotes it.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "e2e_support.h"

namespace {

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
    EXPECT_EQ(help.out.rfind(c.usage, 0), 0u) << c.program << ":\n" << help.out;
    ASSERT_FALSE(help.out.empty()) << c.program;
    EXPECT_EQ(help.out.back(), '\n') << c.program;
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 80u) << c.program << ": " << line;
      for (const char ch : line) EXPECT_TRUE(ch >= ' ' && ch <= '~') << c.program << ": " << line;
    }
    const Printed version = RunWith(c.program, "--version");
    EXPECT_EQ(version.exit_code, 0) << c.program;
    EXPECT_EQ(version.out, c.version) << c.program;
  }
}

}  // namespace
