/*
 * Checks which pairs of descriptors count as one terminal or one file, using ptys, a temporary
 * file and a pipe. Most pairs go through both functions, because SameFileOrTerminal also accepts
 * equal inodes that SameTerminal turns down. The Linux case for /dev/tty runs in a child, which
 * needs a session of its own.
 */
#include "platform/posix/terminal_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::Pty;

TEST(TerminalDevice, TheSameTerminalUnderItsOwnNameTwice) {
  Pty one;
  Pty other;
  // O_NOCTTY keeps the pty from becoming the test process's own controlling terminal.
  const int again = open(one.slave_name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(again, 0);
  EXPECT_TRUE(SameTerminal(one.slave, again));
  EXPECT_TRUE(SameFileOrTerminal(one.slave, again));
  EXPECT_FALSE(SameTerminal(one.slave, other.slave));
  EXPECT_FALSE(SameFileOrTerminal(one.slave, other.slave));
  close(again);
}

TEST(TerminalDevice, FilesAndPipesAreNoTerminals) {
  TempDir dir;
  posix_test::WriteFile(dir.File("a"), "x");
  const int file = open(dir.File("a").c_str(), O_RDONLY | O_CLOEXEC);
  const int same_file = open(dir.File("a").c_str(), O_RDONLY | O_CLOEXEC);
  int ends[2] = {-1, -1};
  ASSERT_EQ(pipe(ends), 0);
  Pty pty;
  EXPECT_TRUE(SameFileOrTerminal(file, same_file));
  EXPECT_FALSE(SameTerminal(file, same_file));
  EXPECT_TRUE(SameFileOrTerminal(ends[0], ends[1]));  // one pipe
  EXPECT_FALSE(SameTerminal(ends[0], ends[1]));
  EXPECT_FALSE(SameFileOrTerminal(file, pty.slave));
  EXPECT_FALSE(SameFileOrTerminal(ends[1], pty.slave));
  EXPECT_FALSE(SameFileOrTerminal(-1, pty.slave));
  for (int fd : {file, same_file, ends[0], ends[1]}) close(fd);
}

#if defined(__linux__)
// /dev/tty, opened in a session whose controlling terminal is a pty, is
// that pty, though it carries the number 5,0 of its own.
TEST(TerminalDevice, DevTtyIsTheControllingTerminal) {
  Pty controlling;
  Pty other;
  // Steps fail with different numbers, 2 to 8, so that the child's result can tell which one went
  // wrong.
  const pid_t child = posix_test::StartChild([&] {
    if (setsid() < 0) return 2;
    // After setsid the session has no controlling terminal, and on Linux opening a terminal
    // without O_NOCTTY makes it the controlling one. The tcgetsid check confirms this before
    // /dev/tty is opened.
    const int terminal = open(controlling.slave_name.c_str(), O_RDWR);
    if (terminal < 0 || tcgetsid(terminal) != getsid(0)) return 3;
    const int alias = open("/dev/tty", O_RDWR | O_NOCTTY);
    if (alias < 0) return 4;
    struct stat info {};
    // The alias must really show 5,0 here; otherwise the comparisons below could succeed on equal
    // device numbers without the TIOCGDEV lookup.
    if (fstat(alias, &info) != 0 || major(info.st_rdev) != 5 || minor(info.st_rdev) != 0) {
      return 5;
    }
    if (!SameTerminal(alias, terminal) || !SameTerminal(terminal, alias)) return 6;
    if (!SameFileOrTerminal(alias, controlling.slave)) return 7;
    if (SameTerminal(alias, other.slave) || SameFileOrTerminal(other.slave, alias)) return 8;
    return 0;
  });
  EXPECT_EQ(posix_test::WaitChild(child), 0);
}
#endif

}  // namespace
