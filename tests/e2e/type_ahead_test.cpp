// Keys typed before the door started are no answer to its detection query: a
// BBS's menu may leave the caller's Enter on the line (WWIV hands the door
// the CR after the menu's digit), and the terminal's own answer follows the
// query. What waits on the line when the query goes out is passed over, and
// the log says how much; everything after it is the answer, so a CR that
// comes after the query still turns the caller away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

using namespace std::string_literals;

constexpr char TitleSceneLine[] =
    "!|1K|*|c08|W00|=00000001|R0000HR3B|R0505HM37|S0107|F8Q0208|S0102|FBM2M08|S0107\r\n";
constexpr char Refused[] = "Non RIP user.  Rejecting!\r\n";

enum class Line { Pty, Socket, Telnet };

const char* Named(Line line) {
  return line == Line::Pty ? "pty" : line == Line::Socket ? "socket" : "telnet";
}

struct Seen {
  bool in_time = false;
  std::string record;  // what the caller received
  std::string log;
};

// One visit with `typed` waiting on the line when the door starts, the
// terminal answering `reply` the moment the query reaches it.
Seen VisitWith(Line line, const std::string& typed, const std::string& reply) {
  BbsTree tree;
  tree.WriteConfig();
  tree.WriteDoorSys("COM2:");
  Seen seen;
  if (line == Line::Pty) {
    std::vector<std::string> args = {"--reply", reply};
    if (!typed.empty()) args.insert(args.end(), {"--type-ahead", typed});
    const VisitResult visit = RunVisit(tree, args);
    seen.in_time = visit.door.in_time;
    seen.record = visit.record;
    seen.log = visit.log;
    return seen;
  }
  int door_end = -1;
  int caller_end = -1;
  if (!TcpPair(door_end, caller_end)) return seen;
  // In the door's receive buffer before either program starts.
  if (!typed.empty() &&
      write(caller_end, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    return seen;
  }
  Launch caller;
  caller.argv = {BuildProgram("ripcaller"),
                 "--fd",
                 std::to_string(LineFd),
                 "--record",
                 tree.record,
                 "--timeout",
                 "30",
                 "--reply",
                 reply};
  if (line == Line::Telnet) caller.argv.insert(caller.argv.end(), {"--telnet-mode", "agree"});
  caller.stderr_path = tree.caller_stderr;
  caller.fds = {{caller_end, LineFd}};
  Launch door;
  door.argv = {BuildProgram("qu_vyse")};
  door.env = tree.DoorEnv("fd:" + std::to_string(LineFd) + (line == Line::Telnet ? ",telnet" : ""));
  door.stdout_path = tree.door_stdout;
  door.stderr_path = tree.door_stderr;
  door.fds = {{door_end, LineFd}};
  const pid_t caller_pid = Start(caller);
  const pid_t door_pid = Start(door);
  close(door_end);
  close(caller_end);
  const Ended door_ended = WaitFor(door_pid, std::chrono::seconds(30));
  WaitFor(caller_pid, std::chrono::seconds(15));
  seen.in_time = door_ended.in_time;
  seen.record = ReadFile(tree.record);
  seen.log = ReadFile(tree.log);
  return seen;
}

// Enter, Enter as CR LF, a menu's digit and Enter: each waits on the line
// when the door starts, is passed over, and the caller is served.
void ExpectTypedAheadPassedOver(Line line, const std::vector<std::string>& typed,
                                const std::vector<const char*>& logged) {
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const std::string what = std::string(Named(line)) + " " + Visible(typed[i]);
    const Seen seen = VisitWith(line, typed[i], "RIPSCRIP015410");
    ASSERT_TRUE(seen.in_time) << what;
    EXPECT_TRUE(Holds(seen.record, TitleSceneLine)) << what << "\n" << seen.log;
    EXPECT_TRUE(Holds(
        seen.log, "detection: " + std::string(logged[i]) + " typed before the query passed over"))
        << what << "\n"
        << seen.log;
  }
}

TEST(TypeAhead, KeysWaitingOnAPseudoTerminalAreNoAnswer) {
  ExpectTypedAheadPassedOver(Line::Pty, {"\r", "\r\n", "3\r"}, {"1 byte", "2 bytes", "2 bytes"});
}

TEST(TypeAhead, KeysWaitingOnASocketAreNoAnswer) {
  ExpectTypedAheadPassedOver(Line::Socket, {"\r", "\r\n", "3\r"}, {"1 byte", "2 bytes", "2 bytes"});
}

// On a telnet line Enter is CR NUL or CR LF, and a command among the keys
// (here NOP) is handled as ever: only data counts. The door has asked for
// BINARY, which counts as granted until the caller refuses, so a NUL after a
// CR is data.
TEST(TypeAhead, KeysWaitingOnATelnetLineAreNoAnswer) {
  ExpectTypedAheadPassedOver(Line::Telnet,
                             {"\r\0"s, "\r\n",
                              "\xff\xf1"
                              "3\r\0"s},
                             {"2 bytes", "2 bytes", "3 bytes"});
}

// What comes after the query is the answer, however soon: the terminal's
// instant answer is never passed over, and a CR before "RIPSCRIP" in it
// still turns the caller away, typed-ahead keys or none.
TEST(TypeAhead, WhatComesAfterTheQueryIsTheAnswer) {
  for (const Line line : {Line::Pty, Line::Socket, Line::Telnet}) {
    const Seen instant = VisitWith(line, "", "RIPSCRIP015410");
    ASSERT_TRUE(instant.in_time) << Named(line);
    EXPECT_TRUE(Holds(instant.record, TitleSceneLine)) << Named(line) << "\n" << instant.log;
    EXPECT_FALSE(Holds(instant.log, "passed over")) << Named(line) << "\n" << instant.log;
    const Seen late_cr =
        VisitWith(line, line == Line::Telnet ? "3\r\0"s : "3\r", "\rRIPSCRIP015410");
    ASSERT_TRUE(late_cr.in_time) << Named(line);
    EXPECT_TRUE(Holds(late_cr.record, Refused)) << Named(line) << "\n" << late_cr.log;
    EXPECT_FALSE(Holds(late_cr.record, TitleSceneLine)) << Named(line);
  }
}

}  // namespace
