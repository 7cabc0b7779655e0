// Runs that end before any caller is served: a bad port in DOOR.SYS, no
// DOOR.SYS, no usable configuration file. Each ends with exit code 0 and its
// lines in the door's transcript.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr char Copyright[] = "Copyright (C) 2026 Quorant Vyse project";

// Where the first line of `lines` after the previous one stands, in order.
std::string MissingInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = text.find(line, from);
    if (at == std::string::npos) return line;
    from = at + line.size();
  }
  return {};
}

// --check starts COMSPEC as a visit does and asks it for qu_send's version:
// /bin/sh, which takes "/c" for a script to read, fails the check, which
// says what to set instead.
TEST(DoorAlone, TheCheckFindsACommandInterpreterThatCannotStartTheSender) {
  const struct {
    std::string comspec;
    int exit_code;
    std::string says;
  } cases[] = {
      {BuildProgram("qu_shell"), 0,
       "  OK    COMSPEC=" + BuildProgram("qu_shell") +
           " with \"/c qu_send --version\": qu_send (Quorant Vyse) "},
      {"/bin/sh", 1, "  FAIL  COMSPEC=/bin/sh with \"/c qu_send --version\" gave exit code "},
  };
  for (const auto& c : cases) {
    BbsTree tree;
    tree.WriteConfig();
    WriteFile(tree.door_icons + "/A.ICN", "a");
    Launch check;
    check.argv = {BuildProgram("qu_vyse"), "--check"};
    check.env = tree.DoorEnv("stdio");
    check.env["COMSPEC"] = c.comspec;
    check.env["QU_SENDER"] = "builtin";
    check.stdout_path = tree.door_stdout;
    const Ended ended = WaitFor(Start(check), std::chrono::seconds(30));
    ASSERT_TRUE(ended.in_time) << c.comspec;
    const std::string text = ReadFile(tree.door_stdout);
    EXPECT_EQ(ended.exit_code, c.exit_code) << text;
    EXPECT_TRUE(Holds(text, c.says)) << text;
    if (c.exit_code != 0) {
      EXPECT_TRUE(Holds(text,
                        "no icons can be sent; set COMSPEC to the qu_shell beside this "
                        "qu_vyse, " +
                            BuildProgram("qu_shell") + "\n"))
          << text;
    }
  }
}

TEST(DoorAlone, EndsWithItsMessages) {
  struct Case {
    std::string name;
    std::function<void(BbsTree&)> lay_out;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"port 5",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM5:");
       },
       {"Unrecoverable communications error.", "Program terminating.", Copyright, "-4",
        "Bad port. Expect 0 to 3.", "buffer"}},
      {"no DOOR.SYS",
       [](BbsTree& tree) { tree.WriteConfig(); },
       {"DOOR.SYS file not found", "Program TERMINATING!", Copyright}},
      {"no configuration file",
       [](BbsTree&) {},
       {"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright}},
      {"read-only configuration file",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM2:");
         chmod(tree.ConfigPath().c_str(), 0444);
       },
       {"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright}},
      // Files that are not files are not opened at all: a FIFO would hang
      // the door in the open, and a device would be read without end.
      {"configuration file a FIFO",
       [](BbsTree& tree) {
         mkfifo(tree.ConfigPath().c_str(), 0644);
         tree.WriteDoorSys("COM2:");
       },
       {"QU_VYSE.CFG is ", "which is not a regular file", "QU_VYSE.CFG not found.",
        "Quorant Vyse TERMINATING!", Copyright}},
      {"configuration file a link to /dev/zero",
       [](BbsTree& tree) {
         ASSERT_EQ(symlink("/dev/zero", tree.ConfigPath().c_str()), 0);
         tree.WriteDoorSys("COM2:");
       },
       {"QU_VYSE.CFG is ", "which is not a regular file", "QU_VYSE.CFG not found.",
        "Quorant Vyse TERMINATING!", Copyright}},
      {"DOOR.SYS a FIFO",
       [](BbsTree& tree) {
         tree.WriteConfig();
         mkfifo((tree.bbs + "/DOOR.SYS").c_str(), 0644);
       },
       {"DOOR.SYS is ", "which is not a regular file", "DOOR.SYS file not found",
        "Program TERMINATING!", Copyright}},
      {"DOOR.SYS a link to /dev/zero",
       [](BbsTree& tree) {
         tree.WriteConfig();
         ASSERT_EQ(symlink("/dev/zero", (tree.bbs + "/DOOR.SYS").c_str()), 0);
       },
       {"DOOR.SYS is ", "which is not a regular file", "DOOR.SYS file not found",
        "Program TERMINATING!", Copyright}},
  };
  for (const Case& c : cases) {
    BbsTree tree;
    c.lay_out(tree);
    const Ended door = RunDoorAlone(tree, std::chrono::seconds(20));
    ASSERT_TRUE(door.in_time) << c.name;
    EXPECT_EQ(door.exit_code, 0) << c.name;
    const std::string log = ReadFile(tree.log);
    EXPECT_EQ(MissingInOrder(log, c.lines), "") << c.name << ":\n" << log;
    EXPECT_EQ(LastLogText(log).rfind("end: fatal stop: ", 0), 0u) << c.name << ":\n" << log;
    // The same lines reach standard error, which is not the caller's line.
    EXPECT_EQ(MissingInOrder(ReadFile(tree.door_stderr), c.lines), "") << c.name;
  }
}

// Everything that reaches the master of a pty until no slave is left open,
// or `limit` has passed.
std::string ReadUntilHangup(int master, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    pollfd wanted{master, POLLIN, 0};
    if (poll(&wanted, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Most Linux BBSes put the caller's pty on the door's standard input, output
// and error with QU_COMn unset. A run that stops before it takes the line
// must not show the caller its local screen or its messages; the log still
// has them.
TEST(DoorAlone, CallerOnTheStandardHandlesSeesNothingOfARunThatStopsEarly) {
  struct Case {
    std::string name;
    std::function<void(BbsTree&)> lay_out;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no configuration file",
       [](BbsTree&) {},
       {"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright}},
      {"no DOOR.SYS",
       [](BbsTree& tree) { tree.WriteConfig(); },
       {"DOOR.SYS file not found", "Program TERMINATING!", Copyright}},
      {"port 5",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM5:");
       },
       {"Unrecoverable communications error.", "Program terminating.", Copyright}},
  };
  for (const Case& c : cases) {
    BbsTree tree;
    c.lay_out(tree);
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Launch door;
    door.argv = {BuildProgram("qu_vyse")};
    door.env = tree.DoorEnv("");
    door.env.erase("QU_COM2");
    door.fds = {{slave, 0}, {slave, 1}, {slave, 2}};
    const pid_t pid = Start(door);
    close(slave);
    const std::string caller_saw = ReadUntilHangup(master, std::chrono::seconds(20));
    const Ended ended = WaitFor(pid, std::chrono::seconds(20));
    close(master);
    ASSERT_TRUE(ended.in_time) << c.name;
    EXPECT_EQ(ended.exit_code, 0) << c.name;
    EXPECT_EQ(caller_saw.size(), 0u) << c.name << ": " << Visible(caller_saw);
    const std::string log = ReadFile(tree.log);
    EXPECT_EQ(MissingInOrder(log, c.lines), "") << c.name << ":\n" << log;
    EXPECT_EQ(LastLogText(log).rfind("end: fatal stop: ", 0), 0u) << c.name << ":\n" << log;
  }
}

// Root may write where the BBS's user may not: --check run as root says that
// its findings are root's, and how to check as that user; run as that user
// (here uid 65534, for whom the icon directory is not writable) it says what
// that user meets instead.
TEST(DoorAlone, CheckSaysWhoseRightsItFound) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can run the check as root and as another user";
  BbsTree tree;
  tree.WriteConfig();
  WriteFile(tree.door_icons + "/A.ICN", "a");
  for (const std::string& dir :
       {tree.root.path(), tree.drive_c, tree.drive_c + "/slbbs", tree.drive_c + "/slbbs/doors",
        tree.drive_c + "/slbbs/doors/vyse"}) {
    chmod(dir.c_str(), 0755);
  }
  chmod(tree.ConfigPath().c_str(), 0666);
  const std::string root_line =
      "  info  this check runs as root, and the rights it found are root's, not the BBS user's";
  const struct {
    std::vector<std::string> before;
    bool root_line;
    std::string icons;
  } cases[] = {
      {{}, true, "  OK    icon directory (configuration line 5): C:\\ICONS\\ is "},
      {{BuildProgram("hemmed_in"), "--user", "65534", "--"},
       false,
       "  FAIL  icon directory (configuration line 5): C:\\ICONS\\ is " + tree.door_icons +
           ", in which uid 65534 cannot make files"},
  };
  for (const auto& c : cases) {
    Launch launch;
    launch.argv = c.before;
    launch.argv.insert(launch.argv.end(), {BuildProgram("qu_vyse"), "--check"});
    launch.env = tree.DoorEnv("/dev/null");
    launch.env.erase("QU_LOG");
    launch.stdout_path = tree.door_stdout;
    std::remove(tree.door_stdout.c_str());
    const Ended ended = WaitFor(Start(launch), std::chrono::seconds(20));
    ASSERT_TRUE(ended.in_time);
    const std::string out = ReadFile(tree.door_stdout);
    EXPECT_EQ(Holds(out, root_line), c.root_line) << out;
    EXPECT_TRUE(Holds(out, c.icons)) << out;
  }
}

}  // namespace
