// Whole visits over loopback TCP with the caller's terminal speaking telnet
// (ripcaller --telnet): on a socket the BBS hands down (QU_COM2=fd:3,telnet)
// and on a connection the door makes to a port where the BBS listens
// (QU_COM2=tcp:127.0.0.1:PORT,telnet). The caller negotiates BINARY, or
// refuses it, or leaves it as a BBS set it before the door; it puts telnet
// commands and CR NUL into its answers. Icons of the bytes telnet treats
// specially must arrive byte-identical.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace std::string_literals;

// Icons made of what telnet handles apart from other bytes.
struct Icon {
  const char* name;
  std::string content;
};

std::vector<Icon> TelnetIcons() {
  return {
      {"FFRUN.ICN", std::string(700, '\xFF') + "x" + std::string(3, '\xFF')},
      {"CRNUL.ICN", "\r\x00\r\x00\r\r\x00\x00"s + AllByteValues(2, 7)},
      {"LINES.ICN", "one\r\ntwo\nthree\r\n\n\r\r\n"s},
      {"FLOW.ICN", "\x11\x13\x11\x13\xFF\x13\x11\r\x11"s},
  };
}

class TelnetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    tree.WriteDoorSys("COM2:");
    for (const Icon& icon : TelnetIcons())
      WriteFile(tree.door_icons + "/" + icon.name, icon.content);
  }

  Launch Door(const std::string& com2) const {
    Launch door;
    door.argv = {BuildProgram("qu_vyse")};
    door.env = tree.DoorEnv(com2);
    door.stdout_path = tree.door_stdout;
    door.stderr_path = tree.door_stderr;
    return door;
  }

  std::vector<std::string> CallerArgs(const std::string& telnet_mode) const {
    return {BuildProgram("ripcaller"),
            "--icons",
            tree.caller_icons,
            "--record",
            tree.record,
            "--timeout",
            "60",
            "--telnet-mode",
            telnet_mode};
  }

  void ExpectAVisitWithEveryIcon(const Ended& door, const Ended& caller) {
    ASSERT_TRUE(door.in_time);
    EXPECT_EQ(door.exit_code, 0) << ReadFile(tree.door_stderr);
    EXPECT_EQ(caller.exit_code, 0) << ReadFile(tree.caller_stderr);
    for (const Icon& icon : TelnetIcons()) {
      const std::string path = tree.caller_icons + "/" + icon.name;
      ASSERT_TRUE(FileExists(path)) << icon.name << "\n" << ReadFile(tree.log);
      EXPECT_EQ(Visible(ReadFile(path)), Visible(icon.content)) << icon.name;
    }
    const std::string record = ReadFile(tree.record);
    EXPECT_TRUE(Holds(record, "!|@231HThanks for using Quorant Vyse\r\n")) << Visible(record);
    // The door's first data is its form feed: its telnet requests are not data.
    EXPECT_TRUE(record.starts_with("\x0c\r\n!|*\r\n")) << Visible(record.substr(0, 40));
    EXPECT_FALSE(FileExists(tree.ListFilePath()));
  }

  // A visit on a socket handed down as QU_COM2=fd:3,telnet, into a caller's
  // icon directory emptied first.
  void VisitOnAHandedDownSocket(const std::string& mode,
                                const std::vector<std::string>& caller_args = {},
                                const std::map<std::string, std::string>& door_env = {}) {
    for (const std::string& name : ListNames(tree.caller_icons)) {
      unlink((tree.caller_icons + "/" + name).c_str());
    }
    int door_end = -1;
    int caller_end = -1;
    ASSERT_TRUE(TcpPair(door_end, caller_end));
    Launch caller;
    caller.argv = CallerArgs(mode);
    caller.argv.insert(caller.argv.begin() + 1, {"--fd", std::to_string(LineFd)});
    caller.argv.insert(caller.argv.end(), caller_args.begin(), caller_args.end());
    caller.stderr_path = tree.caller_stderr;
    caller.fds = {{caller_end, LineFd}};
    Launch door = Door("fd:" + std::to_string(LineFd) + ",telnet");
    door.fds = {{door_end, LineFd}};
    for (const auto& [name, value] : door_env) door.env[name] = value;
    const pid_t caller_pid = Start(caller);
    const pid_t door_pid = Start(door);
    close(door_end);
    close(caller_end);
    const Ended door_ended = WaitFor(door_pid, std::chrono::seconds(60));
    const Ended caller_ended = WaitFor(caller_pid, std::chrono::seconds(15));
    ExpectAVisitWithEveryIcon(door_ended, caller_ended);
  }

  BbsTree tree;
};

TEST_F(TelnetLineTest, AVisitOnAHandedDownSocketInEachBinaryMode) {
  for (const char* mode : {"agree", "refuse", "silent"}) {
    SCOPED_TRACE(mode);
    VisitOnAHandedDownSocket(mode);
    const std::string told = ReadFile(tree.caller_stderr);
    EXPECT_TRUE(Holds(told, "telnet: the door sent WILL BINARY")) << told;
    EXPECT_TRUE(Holds(told, "telnet: the door sent DO BINARY")) << told;
    // The caller's DO ECHO among its replies is refused.
    EXPECT_TRUE(Holds(told, "telnet: the door sent WONT 1")) << told;
  }
}

// qu_send's own sender carries the door's telnet session on as sb does.
TEST_F(TelnetLineTest, TheBuiltInSenderOnATelnetLine) {
  struct Case {
    const char* mode;
    const char* receiver;
  };
  for (const Case c : {Case{"agree", "builtin"}, Case{"refuse", "builtin"}, Case{"silent", "rb"}}) {
    SCOPED_TRACE(std::string(c.mode) + ", " + c.receiver);
    std::remove(tree.door_stderr.c_str());
    VisitOnAHandedDownSocket(c.mode, {"--receiver", c.receiver}, {{"QU_SENDER", "builtin"}});
    EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), "qu_send: sent 4 files"))
        << ReadFile(tree.door_stderr);
  }
}

TEST_F(TelnetLineTest, AVisitOnAConnectionTheDoorMakes) {
  const std::string port_file = tree.root.path() + "/port";
  Launch caller;
  caller.argv = CallerArgs("agree");
  caller.argv.insert(caller.argv.begin() + 1, {"--listen-port-file", port_file});
  caller.stderr_path = tree.caller_stderr;
  const pid_t caller_pid = Start(caller);
  const std::optional<std::string> port = WaitForFile(port_file, std::chrono::seconds(10));
  ASSERT_TRUE(port.has_value());
  std::string number = *port;
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // The caller takes one connection only: the sender must use the door's.
  Launch door = Door("tcp:127.0.0.1:" + number + ",telnet");
  door.env["QU_RESET_AFTER"] = "1";
  const pid_t door_pid = Start(door);
  const Ended door_ended = WaitFor(door_pid, std::chrono::seconds(60));
  const Ended caller_ended = WaitFor(caller_pid, std::chrono::seconds(15));
  ExpectAVisitWithEveryIcon(door_ended, caller_ended);
  // The BBS after the door is visible again at a RIP caller.
  EXPECT_TRUE(ReadFile(tree.record).ends_with("!|w0000000011\r\n!|*\r\n"));
}

TEST_F(TelnetLineTest, NoOneListeningIsABadPort) {
  int door_end = -1;
  int caller_end = -1;
  ASSERT_TRUE(TcpPair(door_end, caller_end));
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(door_end, reinterpret_cast<sockaddr*>(&address), &length);
  close(door_end);
  close(caller_end);
  // The port of a connection that is gone: nothing listens there.
  const Ended door =
      WaitFor(Start(Door("tcp:127.0.0.1:" + std::to_string(ntohs(address.sin_port)))),
              std::chrono::seconds(30));
  ASSERT_TRUE(door.in_time);
  EXPECT_EQ(door.exit_code, 0);
  const std::string log = ReadFile(tree.log);
  EXPECT_TRUE(Holds(log, "Bad or missing UART.")) << log;
  EXPECT_TRUE(Holds(log, "sioreset")) << log;
}

}  // namespace
