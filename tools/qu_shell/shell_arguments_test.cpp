/*
 * Checks ReadShellStart against a table of first words and the two facts a main gives with them.
 */
#include "shell_arguments.h"

#include <gtest/gtest.h>

namespace {

// Both flags can be false at once: the Windows main gets there with an empty quoted program after
// /c, where something follows the switch but names nothing. The row with the empty word is that
// main started without arguments.
TEST(ReadShellStart, RunsAProgramAfterTheSwitchOrAnswersAnOptionAlone) {
  const struct {
    const char* first;
    bool alone;
    bool program_named;
    ShellAsk ask;
  } cases[] = {
      {"/c", false, true, ShellAsk::Run},
      {"/C", false, true, ShellAsk::Run},
      {"-c", false, true, ShellAsk::Run},
      {"/c", true, false, ShellAsk::Wrong},
      {"/c", false, false, ShellAsk::Wrong},
      {"/x", false, true, ShellAsk::Wrong},
      {"--version", true, false, ShellAsk::Version},
      {"--help", true, false, ShellAsk::Help},
      {"--version", false, true, ShellAsk::Wrong},
      {"--help", false, false, ShellAsk::Wrong},
      {"-C", false, true, ShellAsk::Wrong},
      {"", true, false, ShellAsk::Wrong},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadShellStart(c.first, c.alone, c.program_named), c.ask)
        << "'" << c.first << "' alone " << c.alone << " program " << c.program_named;
  }
}

}  // namespace
