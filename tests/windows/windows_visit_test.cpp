// The Windows programs as whole processes under wine, against the POSIX
// side's caller: bbs_stand_in.exe plays a Windows BBS that hands the door
// its caller's socket (QU_COM2=socket:N), ripcaller on this side is the
// caller's RIPscrip terminal over loopback TCP and receives with lrzsz's
// rb; a serial line is a pseudo-terminal that wine shows as a COM port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr int LineFd = 3;

std::string WindowsProgram(const std::string& name) {
  return std::string(VYSE_WINDOWS_BUILD_DIR) + "/" + name + ".exe";
}

// The Windows path of a path on this machine: wine's drive Z: is "/".
std::string WindowsPath(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) {
    if (c == '/') c = '\\';
  }
  return windows;
}

std::string WinePrefix() {
  return std::string(VYSE_WINDOWS_BUILD_DIR) + "/wineprefix";
}

// A Windows program under wine, with the door's settings for a caller on
// COM2 in Windows form.
Launch Wine(const BbsTree& tree, std::vector<std::string> argv,
            std::map<std::string, std::string> env = {}) {
  Launch launch;
  launch.argv = {VYSE_WINE};
  launch.argv.insert(launch.argv.end(), argv.begin(), argv.end());
  launch.env = {
      {"WINEPREFIX", WinePrefix()},
      {"WINEDEBUG", "-all"},
      {"QU_DRIVE_C", WindowsPath(tree.drive_c)},
      {"QU_LOG", WindowsPath(tree.log)},
  };
  for (const auto& [name, value] : env) launch.env[name] = value;
  launch.stdout_path = tree.door_stdout;
  launch.stderr_path = tree.door_stderr;
  return launch;
}

// ripcaller on descriptor LineFd (a socket), unless `args` name its line.
Launch Caller(const BbsTree& tree, const std::vector<std::string>& args, bool on_fd = true) {
  Launch caller;
  caller.argv = {BuildProgram("ripcaller"),
                 "--icons",
                 tree.caller_icons,
                 "--record",
                 tree.record,
                 "--timeout",
                 "90"};
  if (on_fd) caller.argv.insert(caller.argv.end(), {"--fd", std::to_string(LineFd)});
  caller.argv.insert(caller.argv.end(), args.begin(), args.end());
  caller.stderr_path = tree.caller_stderr;
  return caller;
}

// The port bbs_stand_in listens on, from its first line of output.
std::optional<int> ListeningPort(const BbsTree& tree) {
  if (!WaitForText(tree.door_stdout, "\n", std::chrono::seconds(60))) return std::nullopt;
  int port = 0;
  if (std::sscanf(ReadFile(tree.door_stdout).c_str(), "port %d", &port) != 1) return std::nullopt;
  return port;
}

int ConnectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class WindowsVisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    tree.WriteDoorSys("COM2:");
  }

  // The stand-in BBS with the door, and ripcaller connected to it.
  // `port` as bbs_stand_in takes it: "2", or "2,telnet".
  // `env` goes to the Windows programs (TZ, say: wine takes its zone from
  // it when a program starts); `comspec` is the door's.
  void RunOverSocket(const std::vector<std::string>& caller_args, const std::string& port = "2",
                     const std::map<std::string, std::string>& env = {},
                     const std::string& comspec = WindowsPath(WindowsProgram("qu_shell"))) {
    // The port is read from this run's first line of output, not an earlier one's.
    std::remove(tree.door_stdout.c_str());
    const pid_t bbs = Start(Wine(
        tree,
        {WindowsProgram("bbs_stand_in"), port, "COMSPEC=" + comspec, WindowsProgram("qu_vyse")},
        env));
    const std::optional<int> listening = ListeningPort(tree);
    ASSERT_TRUE(listening) << ReadFile(tree.door_stderr);
    const int line = ConnectToLoopback(*listening);
    ASSERT_GE(line, 0);
    Launch caller = Caller(tree, caller_args);
    caller.fds = {{line, LineFd}};
    const pid_t caller_pid = Start(caller);
    close(line);
    bbs_end = WaitFor(bbs, std::chrono::seconds(90));
    caller_end = WaitFor(caller_pid, std::chrono::seconds(20));
  }

  std::string Log() const { return ReadFile(tree.log); }

  // qu_send.exe for the list file in the door's place, started by the
  // stand-in BBS on the caller's socket: the caller's end, or -1.
  int QuSendBehindTheStandIn(pid_t& bbs) {
    std::remove(tree.door_stdout.c_str());
    bbs = Start(Wine(tree, {WindowsProgram("bbs_stand_in"), "2", WindowsProgram("qu_send"), "2",
                            "@C:\\ICONS\\QU_VYSE.LST"}));
    const std::optional<int> listening = ListeningPort(tree);
    return listening ? ConnectToLoopback(*listening) : -1;
  }

  BbsTree tree;
  Ended bbs_end;
  Ended caller_end;
};

TEST_F(WindowsVisitTest, WholeVisitOverAnInheritedSocketSendsTheIconsByteForByte) {
  const std::string bytes = AllByteValues(8, 0);
  WriteFile(tree.door_icons + "/BYTES.ICN", bytes);
  WriteFile(tree.door_icons + "/clock.icn", AllByteValues(1, 128));
  // A name that is no 8.3 name: Windows would also find it by a short name
  // such as LONGNA~1.ICN, which the door must never see.
  WriteFile(tree.door_icons + "/longname.icnx", "not an icon");
  RunOverSocket({});
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_EQ(bbs_end.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(caller_end.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n")) << ReadFile(tree.door_stdout);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/BYTES.ICN") == bytes);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/CLOCK.ICN") == AllByteValues(1, 128));
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"BYTES.ICN", "CLOCK.ICN"}));
  const std::string record = ReadFile(tree.record);
  EXPECT_TRUE(Holds(record, "!|@231HThanks for using Quorant Vyse\r\n"));
  // The BBS's own handle still works once the door has ended.
  EXPECT_TRUE(Holds(record, "back at the BBS\r\n")) << Visible(record);
  const std::string log = Log();
  EXPECT_TRUE(Holds(log, "Processing - BYTES.ICN")) << log;
  EXPECT_FALSE(Holds(log, "LONG")) << log;
  EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), "qu_send: sent 2 files"))
      << ReadFile(tree.door_stderr);
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
  // A socket streams; qu_send.exe's word and records came back through the
  // command interpreter.
  EXPECT_TRUE(Holds(log, "block-transfer request: YMODEM-G (protocol 6), the line is a socket"))
      << log;
  EXPECT_TRUE(Holds(record,
                    "!|9\x1b"
                    "06040000<>\r\x01"))
      << Visible(record);
  EXPECT_TRUE(Holds(log,
                    "the sender has read C:\\ICONS\\QU_VYSE.LST; deleted, and the node's "
                    "turn passed on while it sends"))
      << log;
  EXPECT_TRUE(Holds(log, "transfer: COMSPEC exit code 0; 2 of 2 icons sent whole")) << log;
}

// Windows' own command interpreter hands qu_send.exe the progress pipe as
// qu_shell.exe does: the word that the list was read, and the files that
// came whole, reach the door through it.
TEST_F(WindowsVisitTest, ThroughCmdExeTheSendersWordAndRecordsReachTheDoor) {
  WriteFile(tree.door_icons + "/A.ICN", AllByteValues(2, 9));
  WriteFile(tree.door_icons + "/B.ICN", "b");
  RunOverSocket({}, "2", {{"WINEPATH", WindowsPath(VYSE_WINDOWS_BUILD_DIR)}},
                "C:\\windows\\system32\\cmd.exe");
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n")) << ReadFile(tree.door_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/A.ICN") == AllByteValues(2, 9));
  const std::string log = Log();
  EXPECT_TRUE(Holds(log,
                    "the sender has read C:\\ICONS\\QU_VYSE.LST; deleted, and the node's "
                    "turn passed on while it sends"))
      << log;
  EXPECT_TRUE(Holds(log, "transfer: COMSPEC exit code 0; 2 of 2 icons sent whole")) << log;
}

// A BBS that passes the caller's own socket leaves telnet to the door: a
// 0xFF in an icon travels as IAC IAC, both ends speaking telnet.
TEST_F(WindowsVisitTest, WholeVisitOnATelnetSocket) {
  const std::string bytes = AllByteValues(4, 3);
  WriteFile(tree.door_icons + "/TELNET.ICN", bytes);
  RunOverSocket({"--telnet"}, "2,telnet");
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_EQ(caller_end.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/TELNET.ICN") == bytes) << ReadFile(tree.door_stderr);
}

TEST_F(WindowsVisitTest, CallerHangingUpDuringTheQueriesEndsTheVisit) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.door_icons + "/B.ICN", "b");
  RunOverSocket({"--hangup-at-query", "1"});
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_LT(bbs_end.elapsed_s, 30.0);
  EXPECT_FALSE(Holds(Log(), "Unrecoverable")) << Log();
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
}

TEST_F(WindowsVisitTest, SkippedUpdateSendsNothing) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  RunOverSocket({"--answer", "s"});
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"));
  EXPECT_TRUE(ListNames(tree.caller_icons).empty());
  EXPECT_TRUE(Holds(Log(), "Thanks for using Quorant Vyse")) << Log();
}

// A Windows board in New York (wine maps the POSIX rule in TZ to the Windows
// zone it matches): qu_send.exe sends the six icons to each kind of
// terminal, which stores each at the instant the header gave; the second
// visit finds them all current.
TEST_F(WindowsVisitTest, EveryKindOfTerminalKeepsItsIconsOnABoardAwayFromUtc) {
  WriteZoneIcons(tree.door_icons);
  for (const ZoneTerminal& terminal : ZoneTerminals()) {
    for (const std::string& name : ListNames(tree.caller_icons)) {
      std::remove((tree.caller_icons + "/" + name).c_str());
    }
    std::remove(tree.log.c_str());
    RunOverSocket(terminal.args, "2", {{"TZ", NewYorkZone}});
    ASSERT_TRUE(bbs_end.in_time) << terminal.what;
    EXPECT_EQ(caller_end.exit_code, 0) << terminal.what << ReadFile(tree.caller_stderr);
    EXPECT_TRUE(Holds(Log(), "qu_send: sent 6 files")) << terminal.what << Log();
    for (const ZoneIcon& icon : NewYorkIcons) {
      EXPECT_EQ(Modified(tree.caller_icons + "/" + icon.name), icon.instant)
          << terminal.what << ": " << icon.name;
    }
    std::remove(tree.log.c_str());
    RunOverSocket(terminal.args, "2", {{"TZ", NewYorkZone}});
    ASSERT_TRUE(bbs_end.in_time) << terminal.what;
    EXPECT_TRUE(Holds(ReadFile(tree.record), "!|@2F1HAll ICON's up to date.\r\n"))
        << terminal.what << ": " << Log();
    EXPECT_TRUE(Holds(Log(), terminal.all_current)) << terminal.what << ": " << Log();
  }
}

// --- Pipes ------------------------------------------------------------------------

// Synchronet's standard I/O mode: the BBS starts the door on anonymous pipes
// (standard error on the output pipe too) and carries the bytes between them
// and its caller; QU_COM2 is left unset, which is stdio. The sender runs on
// the same pipes.
TEST_F(WindowsVisitTest, WholeVisitOnStandardIoPipesSendsTheIconsByteForByte) {
  const std::string bytes = AllByteValues(8, 5);
  WriteFile(tree.door_icons + "/BYTES.ICN", bytes);
  WriteFile(tree.door_icons + "/SMALL.ICN", "\x18\x18\x18\x18\x18\r\n\xff");
  RunOverSocket({"--receiver", "rb"}, "pipes");
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_EQ(caller_end.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/BYTES.ICN") == bytes);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/SMALL.ICN") == "\x18\x18\x18\x18\x18\r\n\xff");
  const std::string record = ReadFile(tree.record);
  EXPECT_TRUE(Holds(record, "!|@231HThanks for using Quorant Vyse\r\n"));
  EXPECT_TRUE(Holds(record, "back at the BBS\r\n")) << Visible(record);
  // Standard error is the caller's pipe here: nothing of the door's console
  // or the sender's messages may reach it.
  EXPECT_FALSE(Holds(record, "qu_send")) << Visible(record);
  EXPECT_FALSE(Holds(record, "please wait.....")) << Visible(record);
  const std::string log = Log();
  EXPECT_TRUE(Holds(log, "qu_send: sent 2 files")) << log;
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
  EXPECT_TRUE(Holds(log, "block-transfer request: YMODEM-G (protocol 6), the line is a pipe"))
      << log;
  EXPECT_TRUE(Holds(log, "transfer: COMSPEC exit code 0; 2 of 2 icons sent whole")) << log;
}

TEST_F(WindowsVisitTest, CallerHangingUpOnStandardIoPipesEndsTheVisit) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.door_icons + "/B.ICN", "b");
  RunOverSocket({"--hangup-at-query", "2"}, "pipes");
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_LT(bbs_end.elapsed_s, 30.0);
  const std::string log = Log();
  EXPECT_FALSE(Holds(log, "Unrecoverable")) << log;
  EXPECT_FALSE(Holds(log, "qu_send")) << log;
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
}

// Carries bytes between a socket (ripcaller's line) and the two Linux pipes
// a door has as standard input and output; the socket closing closes the
// door's input. Ends when the door's output does.
class PipeRelay {
 public:
  PipeRelay(int caller, int to_door, int from_door)
      : thread_([=] { Run(caller, to_door, from_door); }) {}
  ~PipeRelay() { thread_.join(); }

 private:
  static void Run(int caller, int to_door, int from_door) {
    char buffer[4096];
    for (;;) {
      pollfd fds[2] = {{from_door, POLLIN, 0}, {caller, POLLIN, 0}};
      const nfds_t count = to_door >= 0 ? 2 : 1;
      if (poll(fds, count, -1) < 0) break;
      if (fds[0].revents != 0) {
        const ssize_t got = read(from_door, buffer, sizeof buffer);
        if (got <= 0) break;
        if (write(caller, buffer, static_cast<std::size_t>(got)) != got) break;
      }
      if (count == 2 && fds[1].revents != 0) {
        const ssize_t got = read(caller, buffer, sizeof buffer);
        if (got <= 0 || write(to_door, buffer, static_cast<std::size_t>(got)) != got) {
          close(to_door);
          to_door = -1;
        }
      }
    }
    if (to_door >= 0) close(to_door);
    close(from_door);
    close(caller);
  }
  std::thread thread_;
};

// A Linux program starting the door under wine on Linux pipes: wine cannot
// be asked how much such a pipe holds, so this shows the read that works on
// any pipe, and the sender fed through the door while it runs. (The
// stand-in only sets COMSPEC, which wine would otherwise set itself.)
TEST_F(WindowsVisitTest, WholeVisitOnLinuxPipesUnderWine) {
  const std::string bytes = AllByteValues(6, 9);
  WriteFile(tree.door_icons + "/LINUX.ICN", bytes);
  int line[2];
  int to_door[2];
  int from_door[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, line), 0);
  ASSERT_EQ(pipe2(to_door, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(from_door, O_CLOEXEC), 0);
  Launch door =
      Wine(tree, {WindowsProgram("bbs_stand_in"), "stdio",
                  "COMSPEC=" + WindowsPath(WindowsProgram("qu_shell")), WindowsProgram("qu_vyse")});
  door.fds = {{to_door[0], 0}, {from_door[1], 1}};
  const pid_t door_pid = Start(door);
  close(to_door[0]);
  close(from_door[1]);
  Launch caller = Caller(tree, {"--receiver", "rb"});
  caller.fds = {{line[0], LineFd}};
  const pid_t caller_pid = Start(caller);
  close(line[0]);
  Ended door_end;
  {
    PipeRelay relay(line[1], to_door[1], from_door[0]);
    door_end = WaitFor(door_pid, std::chrono::seconds(90));
    caller_end = WaitFor(caller_pid, std::chrono::seconds(20));
  }
  ASSERT_TRUE(door_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), "door exit 0\n")) << ReadFile(tree.door_stderr);
  EXPECT_EQ(caller_end.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/LINUX.ICN") == bytes) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(Holds(ReadFile(tree.record), "!|@231HThanks for using Quorant Vyse\r\n"));
  EXPECT_TRUE(Holds(Log(), "qu_send: sent 1 file")) << Log();
}

// --- Links in the icon directory ------------------------------------------------

// Wine shows a Linux link to a file as a plain file; the door and its sender
// still know it by where it leads. A link to a file of the icon directory
// (or below) is an icon under the link's name; any other link is passed
// over with a note, never offered, never sent.
TEST_F(WindowsVisitTest, ALinkIsOfferedAndSentOnlyWhenItLeadsToAFileOfTheIconDirectory) {
  WriteFile(tree.root.path() + "/secret", "root:$6$secret");
  ASSERT_EQ(mkdir((tree.door_icons + "/SUB").c_str(), 0755), 0);
  WriteFile(tree.door_icons + "/SUB/REAL.DAT", "real icon");
  ASSERT_EQ(symlink("SUB/REAL.DAT", (tree.door_icons + "/GOOD.ICN").c_str()), 0);
  ASSERT_EQ(
      symlink((tree.root.path() + "/secret").c_str(), (tree.door_icons + "/SHADOW.ICN").c_str()),
      0);
  RunOverSocket({"--receiver", "rb"});
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"GOOD.ICN"}));
  EXPECT_EQ(ReadFile(tree.caller_icons + "/GOOD.ICN"), "real icon");
  const std::string log = Log();
  EXPECT_TRUE(Holds(log, "C:\\ICONS\\SHADOW.ICN passed over: it is a link to " +
                             WindowsPath(tree.root.path() + "/secret") +
                             ", outside the icon directory"))
      << log;
  EXPECT_FALSE(Holds(log, "Processing - SHADOW.ICN")) << log;
  EXPECT_TRUE(Holds(log, "qu_send: sent 1 file")) << log;
}

// A link planted in the list file's place is never written through: the
// door, run by an administrator, would otherwise empty whatever it names.
TEST_F(WindowsVisitTest, AListFileThatIsALinkIsNeverWrittenThrough) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.root.path() + "/victim", "precious");
  ASSERT_EQ(symlink((tree.root.path() + "/victim").c_str(), tree.ListFilePath().c_str()), 0);
  RunOverSocket({});
  ASSERT_TRUE(bbs_end.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 5\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_EQ(ReadFile(tree.root.path() + "/victim"), "precious");
  EXPECT_TRUE(ListNames(tree.caller_icons).empty());
}

// qu_send.exe on its own, as a list file names them: the same rule, for a
// link swapped in after the door's check. rb receives on the far end of
// its standard input and output.
TEST(WindowsQuSendTest, SendsOnlyTheIconDirectorysOwnFiles) {
  BbsTree tree;
  ASSERT_TRUE(tree.PlantIconLinks());
  ASSERT_EQ(symlink("SUB", (tree.door_icons + "/DIR.ICN").c_str()), 0);
  WriteFile(tree.ListFilePath(),
            "C:\\ICONS\\SHADOW.ICN\r\nC:\\ICONS\\A.ICN\r\nC:\\ICONS\\DIR.ICN\r\n"
            "C:\\ICONS\\GOOD.ICN\r\nC:\\ICONS\\HARD.ICN\r\n");
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  Launch receiver;
  receiver.argv = {"/usr/bin/rb", "-u", "-y", "-q"};
  receiver.cwd = tree.caller_icons;
  receiver.fds = {{ends[0], 0}, {ends[0], 1}};
  const pid_t rb = Start(receiver);
  Launch sender = Wine(tree, {WindowsProgram("qu_send"), "2", "@C:\\ICONS\\QU_VYSE.LST"});
  sender.fds = {{ends[1], 0}, {ends[1], 1}};
  const pid_t sender_pid = Start(sender);
  close(ends[0]);
  close(ends[1]);
  const Ended sent = WaitFor(sender_pid, std::chrono::seconds(60));
  const Ended received = WaitFor(rb, std::chrono::seconds(10));
  ASSERT_TRUE(sent.in_time);
  EXPECT_EQ(sent.exit_code, 1) << "three listed files were refused";
  EXPECT_EQ(received.exit_code, 0);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"A.ICN", "GOOD.ICN"}));
  EXPECT_EQ(ReadFile(tree.caller_icons + "/GOOD.ICN"), "real");
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "C:\\ICONS\\SHADOW.ICN is a link to " +
                                  WindowsPath(tree.root.path() + "/secret") +
                                  ", outside the icon directory; skipped"))
      << messages;
  EXPECT_TRUE(Holds(messages, "C:\\ICONS\\DIR.ICN is a link to a directory; skipped")) << messages;
  EXPECT_TRUE(Holds(messages,
                    "C:\\ICONS\\HARD.ICN has 2 names; a hard link may be a file from elsewhere: "
                    "make it a copy; skipped"))
      << messages;
}

// A sysop at a Windows console: qu_send.exe and qu_shell.exe answer
// --version and --help on standard output with exit code 0, and a wrong
// argument is told the usage on standard error with exit code 2, as on
// POSIX; their lines end as a Windows console program's do.
TEST(WindowsToolsTest, AnswerOnStandardOutputAndRefuseWrongArgumentsWithTheUsage) {
  const BbsTree tree;
  const std::string send_usage =
      "usage: qu_send PORT @LISTFILE   (PORT 1 to 4, LISTFILE a DOS path)\r\n";
  const std::string shell_usage = "usage: qu_shell /c PROGRAM [ARGS...]\r\n";
  const struct {
    std::vector<std::string> argv;
    int exit_code;
    std::string out_starts;
    std::string err;
  } cases[] = {
      {{"qu_send", "--version"}, 0, "qu_send (Quorant Vyse) 1.0\r\n", ""},
      {{"qu_send", "--help"},
       0,
       send_usage + "       qu_send --version\r\n       qu_send --help\r\n",
       ""},
      {{"qu_send", "--version", "2"}, 2, "", "qu_send: " + send_usage},
      {{"qu_shell", "--version"}, 0, "qu_shell (Quorant Vyse) 1.0\r\n", ""},
      {{"qu_shell", "--help"},
       0,
       shell_usage + "       qu_shell --version\r\n       qu_shell --help\r\n",
       ""},
      {{"qu_shell", "--help", "/c", "x"}, 2, "", "qu_shell: " + shell_usage},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {WindowsProgram(c.argv[0])};
    argv.insert(argv.end(), c.argv.begin() + 1, c.argv.end());
    std::remove(tree.door_stdout.c_str());
    std::remove(tree.door_stderr.c_str());
    const Ended ended = WaitFor(Start(Wine(tree, argv)), std::chrono::seconds(60));
    const std::string shown = c.argv[0] + " " + c.argv[1];
    const std::string out = ReadFile(tree.door_stdout);
    ASSERT_TRUE(ended.in_time) << shown;
    EXPECT_EQ(ended.exit_code, c.exit_code) << shown;
    EXPECT_EQ(out.substr(0, c.out_starts.size()), c.out_starts) << shown;
    EXPECT_EQ(out.empty(), c.out_starts.empty()) << shown;
    EXPECT_EQ(ReadFile(tree.door_stderr), c.err) << shown;
  }
}

// qu_vyse.exe --check starts COMSPEC as a visit does and asks it for
// qu_send's version: qu_shell.exe and cmd.exe (qu_send.exe on its PATH)
// pass; a program that is no command interpreter fails, naming what to set.
TEST(WindowsToolsTest, TheCheckAsksComspecForTheSendersVersion) {
  BbsTree tree;
  tree.WriteConfig();
  WriteFile(tree.door_icons + "/A.ICN", "a");
  const std::string shell = WindowsPath(WindowsProgram("qu_shell"));
  const std::string sender = WindowsPath(WindowsProgram("qu_send"));
  const struct {
    std::string comspec;
    std::string says;
  } cases[] = {
      {shell, "  OK    COMSPEC=" + shell +
                  " with \"/c qu_send --version\": qu_send (Quorant Vyse) 1.0\r\n"},
      {"C:\\windows\\system32\\cmd.exe",
       "  OK    COMSPEC=C:\\windows\\system32\\cmd.exe with \"/c qu_send --version\": qu_send "
       "(Quorant Vyse) 1.0\r\n"},
      {sender, "  FAIL  COMSPEC=" + sender +
                   " with \"/c qu_send --version\" gave exit code 2 and no version line of "
                   "qu_send (\"qu_send: usage: qu_send PORT @LISTFILE   (PORT 1 to 4, LISTFILE a "
                   "DOS path)\"): no icons can be sent; set COMSPEC to cmd.exe (with qu_send.exe "
                   "on PATH), or the qu_shell.exe beside this qu_vyse.exe, "},
  };
  for (const auto& c : cases) {
    std::remove(tree.door_stdout.c_str());
    // Wine sets COMSPEC itself: the stand-in BBS sets the door's.
    const Ended ended =
        WaitFor(Start(Wine(tree,
                           {WindowsProgram("bbs_stand_in"), "-", "COMSPEC=" + c.comspec,
                            WindowsProgram("qu_vyse"), "--check"},
                           {{"WINEPATH", WindowsPath(VYSE_WINDOWS_BUILD_DIR)}})),
                std::chrono::seconds(60));
    ASSERT_TRUE(ended.in_time) << c.comspec;
    const std::string text = ReadFile(tree.door_stdout);
    EXPECT_TRUE(Holds(text, c.says)) << text;
  }
}

// qu_send.exe started by the stand-in BBS on the caller's socket, lrzsz's rb
// receiving: a list put in the door's place (by anyone who may write into
// the icon directory) sends nothing from outside the icon directory, and a
// list that others may write is not read at all; the log names why.
TEST_F(WindowsVisitTest, QuSendSendsOnlyIconsOfTheListsOwnDirectory) {
  WriteFile(tree.drive_c + "/SECRET.TXT", "root:$6$secret");
  WriteFile(tree.door_icons + "/HOME.ICN", "home");
  struct Case {
    const char* what;
    mode_t mode;
    std::vector<std::string> received;
    std::vector<std::string> logged;
  };
  const std::string list = WindowsPath(tree.ListFilePath());
  const Case cases[] = {
      {"naming files outside",
       0644,
       {"HOME.ICN"},
       {"qu_send: C:\\SECRET.TXT is not in the list file's directory; refused",
        "qu_send: C:\\ICONS\\..\\SECRET.TXT is not in the list file's directory; refused"}},
      {"writable by others",
       0666,
       {},
       {"qu_send: list file C:\\ICONS\\QU_VYSE.LST (" + list + ") refused: others may write it"}},
  };
  for (const Case& c : cases) {
    for (const std::string& name : ListNames(tree.caller_icons)) {
      std::remove((tree.caller_icons + "/" + name).c_str());
    }
    std::remove(tree.log.c_str());
    WriteFile(tree.ListFilePath(),
              "C:\\SECRET.TXT\r\nC:\\ICONS\\..\\SECRET.TXT\r\nC:\\ICONS\\HOME.ICN\r\n");
    ASSERT_EQ(chmod(tree.ListFilePath().c_str(), c.mode), 0);
    pid_t bbs = -1;
    const int line = QuSendBehindTheStandIn(bbs);
    ASSERT_GE(line, 0) << c.what << ": " << ReadFile(tree.door_stderr);
    Launch receiver;
    receiver.argv = {"/usr/bin/rb", "-u", "-y", "-q"};
    receiver.cwd = tree.caller_icons;
    receiver.fds = {{line, 0}, {line, 1}};
    const pid_t rb = Start(receiver);
    close(line);
    bbs_end = WaitFor(bbs, std::chrono::seconds(90));
    WaitFor(rb, std::chrono::seconds(20));
    ASSERT_TRUE(bbs_end.in_time) << c.what;
    EXPECT_EQ(ListNames(tree.caller_icons), c.received) << c.what;
    for (const std::string& text : c.logged) {
      EXPECT_TRUE(Holds(Log(), text)) << c.what << ": " << text << "\n" << Log();
    }
  }
}

// qu_send.exe was started because the terminal was asked for the transfer,
// and the terminal waits in its receive: a way out that sends nothing puts
// the cancel on the line, and nothing else.
TEST_F(WindowsVisitTest, QuSendThatSendsNothingLetsTheTerminalOutOfItsReceive) {
  WriteFile(tree.drive_c + "/SECRET.TXT", "root:$6$secret");
  struct Case {
    const char* what;
    mode_t mode;
    const char* logged;
  };
  const Case cases[] = {
      {"a list that others may write", 0666, "refused: others may write it; nothing sent"},
      {"a list naming nothing of the icon directory", 0644, "qu_send: nothing to send"},
  };
  for (const Case& c : cases) {
    std::remove(tree.log.c_str());
    WriteFile(tree.ListFilePath(), "C:\\SECRET.TXT\r\n");
    ASSERT_EQ(chmod(tree.ListFilePath().c_str(), c.mode), 0);
    pid_t bbs = -1;
    const int line = QuSendBehindTheStandIn(bbs);
    ASSERT_GE(line, 0) << c.what << ": " << ReadFile(tree.door_stderr);
    // What qu_send.exe leaves on the line, up to the stand-in's own words
    // after it.
    std::string got;
    char buffer[256];
    for (;;) {
      pollfd ready{line, POLLIN, 0};
      if (poll(&ready, 1, 60000) != 1) break;
      const ssize_t count = read(line, buffer, sizeof buffer);
      if (count <= 0) break;
      got.append(buffer, static_cast<std::size_t>(count));
    }
    close(line);
    bbs_end = WaitFor(bbs, std::chrono::seconds(90));
    ASSERT_TRUE(bbs_end.in_time) << c.what;
    EXPECT_EQ(got.substr(0, 16), "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b")
        << c.what << ": " << Visible(got);
    EXPECT_EQ(got.find('\x18', 16), std::string::npos) << c.what << ": " << Visible(got);
    EXPECT_TRUE(Holds(Log(), c.logged)) << c.what << "\n" << Log();
  }
}

// --- A serial line -------------------------------------------------------------

// Wine shows a pseudo-terminal as a COM port through a link in its prefix's
// dosdevices. The door opens \\.\COM9 (say) itself and hands its open port to
// qu_send.exe as an inherited handle (no one else can open the port while
// the door holds it).
class WindowsCommPortTest : public WindowsVisitTest {
 protected:
  // A visit with ripcaller (`args`) on a new pseudo-terminal that wine shows
  // as COM<number>, the door on that port; how the stand-in BBS ended. Each
  // test has a port of its own, since tests run side by side.
  Ended VisitOverComPort(int number, const std::vector<std::string>& args) {
    const std::string slave_file = tree.root.path() + "/slave";
    std::vector<std::string> caller_args = {"--slave-path-file", slave_file};
    caller_args.insert(caller_args.end(), args.begin(), args.end());
    const pid_t caller_pid = Start(Caller(tree, caller_args, false));
    const std::optional<std::string> slave = WaitForFile(slave_file, std::chrono::seconds(10));
    if (!slave) return {};
    const std::string link = WinePrefix() + "/dosdevices/com" + std::to_string(number);
    std::filesystem::remove(link);
    std::filesystem::create_symlink(slave->substr(0, slave->find('\n')), link);
    // Wine sets COMSPEC itself: the stand-in BBS sets the door's, as a door
    // wrapper on Windows would.
    const Ended door =
        WaitFor(Start(Wine(tree, {WindowsProgram("bbs_stand_in"), "-",
                                  "QU_COM2=COM" + std::to_string(number),
                                  "COMSPEC=" + WindowsPath(WindowsProgram("qu_shell")),
                                  WindowsProgram("qu_vyse")})),
                std::chrono::seconds(90));
    caller_end = WaitFor(caller_pid, std::chrono::seconds(20));
    std::filesystem::remove(link);
    return door;
  }
};

TEST_F(WindowsCommPortTest, WholeVisitOverACommPort) {
  const std::string icon = AllByteValues(3, 7);
  WriteFile(tree.door_icons + "/PORT.ICN", icon);
  const Ended door = VisitOverComPort(9, {});
  ASSERT_TRUE(door.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/PORT.ICN") == icon) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(Holds(ReadFile(tree.record), "!|@231HThanks for using Quorant Vyse\r\n"));
  EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), "qu_send: sent 1 file"))
      << ReadFile(tree.door_stderr);
  // A serial port gets acknowledged blocks.
  const std::string log = Log();
  EXPECT_TRUE(Holds(log, "block-transfer request: YMODEM (protocol 5), the line is a serial port"))
      << log;
  EXPECT_TRUE(Holds(ReadFile(tree.record),
                    "!|9\x1b"
                    "05040000<>\r\x01"));
  EXPECT_TRUE(Holds(log,
                    "the sender has read C:\\ICONS\\QU_VYSE.LST; deleted, and the node's "
                    "turn passed on while it sends"))
      << log;
  EXPECT_TRUE(Holds(log, "transfer: COMSPEC exit code 0; 1 of 1 icon sent whole")) << log;
}

// Wine shows a COM port whose pseudo-terminal was closed at the far end by
// failing ClearCommError with ERROR_NOT_READY (the read itself goes on
// bringing nothing, and there is no DCD): the door takes it for the caller
// gone, and the visit ends at once instead of at the idle limit.
TEST_F(WindowsCommPortTest, CallerHangingUpDuringTheCheckEndsTheVisitAtOnce) {
  for (const char* name : {"A.ICN", "B.ICN", "C.ICN"})
    WriteFile(tree.door_icons + "/" + name, name);
  const Ended door = VisitOverComPort(8, {"--hangup-at-query", "2"});
  ASSERT_TRUE(door.in_time);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stdout), "door exit 0\n"))
      << ReadFile(tree.door_stdout) << ReadFile(tree.door_stderr);
  EXPECT_LT(door.elapsed_s, 30.0) << "the hang-up was noticed only at the idle limit";
  EXPECT_EQ(LastLogText(Log()), "end: carrier lost; exit code 0") << Log();
  EXPECT_FALSE(Holds(Log(), "Unrecoverable")) << Log();
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
}

// A port that does not exist is named with its setting, as on POSIX.
TEST_F(WindowsVisitTest, ACommPortThatDoesNotExistIsNamedWithItsSetting) {
  tree.WriteConfig();
  tree.WriteDoorSys("COM1:");
  const Ended door = WaitFor(Start(Wine(tree, {WindowsProgram("qu_vyse")}, {{"QU_COM1", "COM7"}})),
                             std::chrono::seconds(60));
  ASSERT_TRUE(door.in_time);
  EXPECT_EQ(door.exit_code, 0);
  const std::string log = Log();
  EXPECT_TRUE(Holds(log, "note: QU_COM1=COM7: cannot open \\\\.\\COM7: ")) << log;
  EXPECT_TRUE(Holds(log, "Bad or missing UART.")) << log;
}

// Each host's --help names its own ports, settings and documents.
TEST(WindowsToolsTest, TheDoorsHelpIsTheWindowsHosts) {
  const BbsTree tree;
  const Ended ended =
      WaitFor(Start(Wine(tree, {WindowsProgram("qu_vyse"), "--help"})), std::chrono::seconds(60));
  ASSERT_TRUE(ended.in_time);
  EXPECT_EQ(ended.exit_code, 0);
  const std::string help = ReadFile(tree.door_stdout);
  for (const char* part : {"socket:N", "handle:N", "COMn", "qu_shell.exe", "docs\\windows.md",
                           "QU_QUERY_WINDOW", "QU_RESET_AFTER"}) {
    EXPECT_TRUE(Holds(help, part)) << part << "\n" << help;
  }
  for (const char* part : {"fd:N", "tty", "tcp:", "QU_SENDER", "QU_CONSOLE", "qu_vyse(8)"}) {
    EXPECT_FALSE(Holds(help, part)) << part << "\n" << help;
  }
}

// --- Read-only files --------------------------------------------------------------

class WindowsReadOnlyTest : public ::testing::Test {
 protected:
  Ended RunDoorAlone(std::map<std::string, std::string> env = {}) {
    env.emplace("QU_COM2", "stdio");
    return WaitFor(Start(Wine(tree, {WindowsProgram("qu_vyse")}, env)), std::chrono::seconds(60));
  }
  BbsTree tree;
};

// Wine lets root open a read-only file for writing; the door still counts a
// file with the read-only mark as missing, as DOS does.
TEST_F(WindowsReadOnlyTest, ReadOnlyConfigurationReadsAsMissing) {
  tree.WriteConfig();
  tree.WriteDoorSys("COM2:");
  ASSERT_EQ(chmod(tree.ConfigPath().c_str(), 0444), 0);
  const Ended door = RunDoorAlone();
  ASSERT_TRUE(door.in_time);
  EXPECT_EQ(door.exit_code, 0);
  EXPECT_TRUE(Holds(ReadFile(tree.log), "QU_VYSE.CFG not found.")) << ReadFile(tree.log);
}

TEST_F(WindowsReadOnlyTest, ReadOnlyDropFileReadsAsMissing) {
  tree.WriteConfig();
  tree.WriteDoorSys("COM2:");
  ASSERT_EQ(chmod((tree.bbs + "/DOOR.SYS").c_str(), 0444), 0);
  const Ended door = RunDoorAlone();
  ASSERT_TRUE(door.in_time);
  EXPECT_EQ(door.exit_code, 0);
  EXPECT_TRUE(Holds(ReadFile(tree.log), "DOOR.SYS file not found")) << ReadFile(tree.log);
}

}  // namespace
