// Whole visits over a real pseudo-terminal: ripcaller plays the caller's
// RIPscrip terminal, the real door runs on the slave, and an accepted update
// goes through qu_shell and qu_send (with sb or its own sender) to the
// terminal's receiver (its own, or lrzsz's rb).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr char DetectionLines[] =
    "\x0c\r\n"
    "!|*\r\n"
    "Testing for RIP terminal Program......\r\n"
    "RIP?\x1b[!\r\n";
constexpr char RejectionLines[] =
    "\x0c\r\n"
    "Non RIP user.  Rejecting!\r\n"
    "Quorant Vyse TERMINATING.\r\n"
    "Copyright (C) 2026 Quorant Vyse project\r\n";
constexpr char TitleSceneLine[] =
    "!|1K|*|c08|W00|=00000001|R0000HR3B|R0505HM37|S0107|F8Q0208|S0102|FBM2M08|S0107\r\n";
constexpr char OfferLine[] = "!|1UA65E00002B00<>Skip update<>s^M\r\n";
constexpr char BlockTransferRequest[] =
    "!|9\x1b"
    "06040000<>\r";
constexpr char AllCurrentLine[] = "!|@2F1HAll ICON's up to date.\r\n";
constexpr char ThanksLine[] = "!|@231HThanks for using Quorant Vyse\r\n";

// An odd second: the door's catalogue keeps it as the even second before.
constexpr std::time_t DoorTime = 1718000001;
constexpr std::time_t DoorTimeEven = 1718000000;
constexpr std::time_t OlderTime = 1600000000;

bool HoldsListFile(const std::string& dir) {
  for (const std::string& name : ListNames(dir)) {
    if (strcasecmp(name.c_str(), "QU_VYSE.LST") == 0) return true;
  }
  return false;
}

// Everything drawn on a pty's slave while the process runs (a zombie has
// ended), and what was still on its way then; at most `limit`.
std::string ReadWhileRunning(int master, pid_t pid, std::chrono::milliseconds limit) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + limit;
  bool ended = false;
  while (std::chrono::steady_clock::now() < end) {
    pollfd wanted{master, POLLIN, 0};
    if (poll(&wanted, 1, 50) <= 0) {
      if (ended) break;
      ended = !Alive(pid);
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// The top row of an 80-column terminal after each drawing, as the bytes
// drawn on it leave it: characters (UTF-8) go into cells at the cursor,
// ESC [ row ; column H moves it, ESC [ 2 J clears; colours and modes change
// no cell. A drawing ends where it shows the cursor again (ESC [ ? 25 h).
std::vector<std::string> TopRowStates(const std::string& drawn) {
  constexpr int Columns = 80;
  std::vector<std::string> cells(Columns, " ");
  std::vector<std::string> states;
  int row = 0;  // unknown until the first move
  int column = 1;
  auto take = [&] {
    std::string text;
    for (const std::string& cell : cells) text += cell;
    text.erase(text.find_last_not_of(' ') + 1);
    if (states.empty() || states.back() != text) states.push_back(text);
  };
  for (std::size_t at = 0; at < drawn.size();) {
    const unsigned char c = static_cast<unsigned char>(drawn[at]);
    if (c == 0x1b && at + 1 < drawn.size() && drawn[at + 1] == '[') {
      std::size_t end = at + 2;
      while (end < drawn.size() && (std::isdigit(static_cast<unsigned char>(drawn[end])) ||
                                    drawn[end] == ';' || drawn[end] == '?')) {
        ++end;
      }
      if (end >= drawn.size()) break;
      const std::string parameters = drawn.substr(at + 2, end - at - 2);
      if (drawn[end] == 'H') {
        const std::size_t semicolon = parameters.find(';');
        row = semicolon == 0 || parameters.empty() ? 1 : std::stoi(parameters);
        column = semicolon == std::string::npos || semicolon + 1 == parameters.size()
                     ? 1
                     : std::stoi(parameters.substr(semicolon + 1));
      } else if (drawn[end] == 'J' && parameters == "2") {
        std::fill(cells.begin(), cells.end(), " ");
      } else if (drawn[end] == 'h' && parameters == "?25") {
        take();
      }
      at = end + 1;
      continue;
    }
    if (c < 0x20) {
      if (c == '\r') column = 1;
      if (c == '\n') ++row;
      ++at;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (row == 1 && column >= 1 && column <= Columns) cells[column - 1] = drawn.substr(at, length);
    ++column;
    at += length;
  }
  take();
  return states;
}

class VisitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    tree.WriteDoorSys("COM2:");
  }

  // The sysop's icon under its host name; returns its content.
  std::string DoorIcon(const std::string& host_name, int shift, std::time_t time = DoorTime) {
    const std::string content = AllByteValues(3, shift) + host_name;
    WriteFile(tree.door_icons + "/" + host_name, content);
    SetModified(tree.door_icons + "/" + host_name, time);
    return content;
  }

  void CallerIcon(const std::string& name, const std::string& content, std::time_t time) {
    WriteFile(tree.caller_icons + "/" + name, content);
    SetModified(tree.caller_icons + "/" + name, time);
  }

  std::string CallerFile(const std::string& name) { return tree.caller_icons + "/" + name; }

  // Five icons: the caller holds BUTTON.ICN and ARROW.ICN as the door does,
  // DISK.ICN in an older version, and lacks HOME.ICN and EXIT.ICN.
  void LayOutFiveIcons() {
    CallerIcon("BUTTON.ICN", DoorIcon("button.icn", 1), DoorTimeEven);
    CallerIcon("ARROW.ICN", DoorIcon("ARROW.ICN", 2), DoorTimeEven);
    disk = DoorIcon("Disk.Icn", 3);
    CallerIcon("DISK.ICN", "an older disk icon", OlderTime);
    home = DoorIcon("HOME.ICN", 4);
    exit_icon = DoorIcon("exit.icn", 5);
  }

  BbsTree tree;
  std::string disk, home, exit_icon;
};

TEST_F(VisitTest, FirstVisitSendsTheChangedIconsAndTheSecondFindsThemCurrent) {
  LayOutFiveIcons();
  const VisitResult first = RunVisit(tree, {});
  ASSERT_TRUE(first.started);
  ASSERT_TRUE(first.door.in_time) << ReadFile(tree.door_stderr);
  EXPECT_EQ(first.door.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(first.caller.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(first.record.starts_with(DetectionLines)) << Visible(first.record.substr(0, 80));
  EXPECT_TRUE(Holds(first.record, OfferLine));
  EXPECT_TRUE(Holds(first.record, BlockTransferRequest));
  EXPECT_TRUE(Holds(first.record, ThanksLine));
  EXPECT_FALSE(Holds(first.record, AllCurrentLine));

  EXPECT_EQ(
      ListNames(tree.caller_icons),
      (std::vector<std::string>{"ARROW.ICN", "BUTTON.ICN", "DISK.ICN", "EXIT.ICN", "HOME.ICN"}));
  const std::pair<std::string, std::string> sent[] = {
      {"DISK.ICN", disk}, {"HOME.ICN", home}, {"EXIT.ICN", exit_icon}};
  for (const auto& [name, content] : sent) {
    EXPECT_TRUE(ReadFile(CallerFile(name)) == content) << name << " arrived changed";
    EXPECT_EQ(Modified(CallerFile(name)), DoorTimeEven) << name;
  }
  EXPECT_EQ(Modified(CallerFile("BUTTON.ICN")), DoorTimeEven);
  EXPECT_FALSE(HoldsListFile(tree.door_icons));
  // The five icons, and the lock file that nodes sharing the directory take
  // turns at, which stays.
  EXPECT_EQ(ListNames(tree.door_icons),
            (std::vector<std::string>{"ARROW.ICN", "Disk.Icn", "HOME.ICN", "QU_VYSE.LCK",
                                      "button.icn", "exit.icn"}));
  EXPECT_TRUE(SameSettings(first.before, first.after)) << "the line's settings changed";

  const VisitResult second = RunVisit(tree, {});
  ASSERT_TRUE(second.door.in_time);
  EXPECT_EQ(second.door.exit_code, 0);
  EXPECT_TRUE(Holds(second.record, AllCurrentLine)) << Visible(second.record);
  EXPECT_FALSE(Holds(second.record, OfferLine));
  EXPECT_FALSE(Holds(second.record, BlockTransferRequest));
  EXPECT_FALSE(Holds(second.log, "(U)pdate now")) << second.log;
  EXPECT_FALSE(Holds(second.log, "need updating")) << second.log;
  EXPECT_TRUE(Holds(second.log, "Thanks for using Quorant Vyse")) << second.log;
  // The closing text comes before the end line, which is the run's last.
  for (const VisitResult* visit : {&first, &second}) {
    EXPECT_EQ(LastLogText(visit->log), "end: finished; exit code 0") << visit->log;
  }
  EXPECT_TRUE(SameSettings(second.before, second.after));
}

// Most Linux BBSes run a door on the caller's pty as its standard input and
// output, with DOOR.SYS saying COM1: and QU_COM1 unset.
TEST_F(VisitTest, CallerOnTheDoorsStandardInputAndOutputGetsTheIcons) {
  tree.WriteDoorSys("COM1:");
  LayOutFiveIcons();
  const VisitResult visit = RunVisit(tree, {}, {}, true);
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(visit.caller.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(CallerFile("DISK.ICN")) == disk);
  EXPECT_TRUE(ReadFile(CallerFile("HOME.ICN")) == home);
  EXPECT_TRUE(ReadFile(CallerFile("EXIT.ICN")) == exit_icon);
  EXPECT_TRUE(Holds(visit.record, ThanksLine));
  // Nothing of the transcript strayed onto the caller's line.
  EXPECT_FALSE(Holds(visit.record, "Processing - DISK.ICN    ")) << Visible(visit.record);
  EXPECT_FALSE(Holds(visit.record, "qu_send")) << Visible(visit.record);
  EXPECT_TRUE(SameSettings(visit.before, visit.after));
}

TEST_F(VisitTest, SkippedOfferChangesNothing) {
  LayOutFiveIcons();
  const std::vector<std::string> names_before = ListNames(tree.caller_icons);
  const VisitResult visit = RunVisit(tree, {"--answer", "s"});
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0);
  EXPECT_TRUE(Holds(visit.record, OfferLine));
  EXPECT_FALSE(Holds(visit.record, BlockTransferRequest));
  EXPECT_TRUE(Holds(visit.record, ThanksLine));
  EXPECT_TRUE(Holds(visit.log, "(U)pdate now")) << visit.log;
  EXPECT_EQ(ListNames(tree.caller_icons), names_before);
  EXPECT_EQ(ReadFile(CallerFile("DISK.ICN")), "an older disk icon");
  EXPECT_FALSE(HoldsListFile(tree.door_icons));
}

// The window changes only the waiting: up to the offer, the caller's
// terminal receives the same bytes with one query at a time as with eight
// in flight (unset), and its answers are read against the right icons: the
// four it lacks are sent, and the next visit finds every one current.
TEST_F(VisitTest, TheCallerReceivesTheSameBytesWithOneQueryAtATimeAndWithEight) {
  std::vector<std::string> queries;
  std::vector<std::string> lacked;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "ICON" + std::to_string(10 + i) + ".ICN";
    const std::string content = DoorIcon(name, i);
    if (i % 3 == 0) {
      lacked.push_back(name);
    } else {
      CallerIcon(name, content, DoorTimeEven);
    }
    queries.push_back("!|1F030000" + name + "\r\n");
  }
  struct Case {
    const char* window;  // nullptr: unset
    std::string up_to_offer;
  } cases[] = {{"1", {}}, {nullptr, {}}};
  for (Case& c : cases) {
    for (const std::string& name : lacked) unlink(CallerFile(name).c_str());
    std::map<std::string, std::string> env;
    if (c.window != nullptr) env["QU_QUERY_WINDOW"] = c.window;
    const std::string label = c.window == nullptr ? "unset" : c.window;
    const VisitResult first = RunVisit(tree, {}, env);
    ASSERT_TRUE(first.door.in_time) << label;
    EXPECT_EQ(first.door.exit_code, 0) << label;
    EXPECT_EQ(first.caller.exit_code, 0) << label << ReadFile(tree.caller_stderr);
    const std::size_t offer = first.record.find(OfferLine);
    ASSERT_NE(offer, std::string::npos) << label << ": " << Visible(first.record);
    c.up_to_offer = first.record.substr(0, offer);
    std::size_t at = 0;
    for (const std::string& query : queries) {
      at = c.up_to_offer.find(query, at);
      EXPECT_NE(at, std::string::npos) << label << ": " << Visible(query);
    }
    EXPECT_EQ(ListNames(tree.caller_icons).size(), 12u) << label;
    const VisitResult second = RunVisit(tree, {}, env);
    EXPECT_TRUE(Holds(second.record, AllCurrentLine)) << label << ": " << Visible(second.record);
  }
  EXPECT_TRUE(cases[0].up_to_offer == cases[1].up_to_offer)
      << Visible(cases[0].up_to_offer) << "\n---\n"
      << Visible(cases[1].up_to_offer);
}

TEST_F(VisitTest, TerminalEndingLinesWithCrLfIsServed) {
  LayOutFiveIcons();
  const VisitResult visit = RunVisit(tree, {"--crlf"});
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0);
  EXPECT_EQ(visit.caller.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(CallerFile("HOME.ICN")) == home);
  // BUTTON.ICN and ARROW.ICN were found current despite the line feeds.
  EXPECT_EQ(ListNames(tree.caller_icons).size(), 5u);
  const VisitResult again = RunVisit(tree, {"--crlf"});
  EXPECT_TRUE(Holds(again.record, AllCurrentLine)) << Visible(again.record);
}

TEST_F(VisitTest, CallerWithoutRipIsTurnedAwayAfterOneSecond) {
  const VisitResult visit = RunVisit(tree, {"--no-rip"});
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0);
  EXPECT_EQ(visit.record, std::string(DetectionLines) + RejectionLines) << Visible(visit.record);
  EXPECT_GT(visit.door.elapsed_s, 0.9);
  EXPECT_LT(visit.door.elapsed_s, 5.0);
  for (const char* line : {"Non RIP user.  Rejecting!", "Quorant Vyse TERMINATING.",
                           "Copyright (C) 2026 Quorant Vyse project"}) {
    EXPECT_TRUE(Holds(visit.log, line)) << line << "\n" << visit.log;
  }
  EXPECT_EQ(LastLogText(visit.log), "end: refused non-RIP caller; exit code 0") << visit.log;
  EXPECT_TRUE(SameSettings(visit.before, visit.after));
}

TEST_F(VisitTest, DetectionReplies) {
  struct Case {
    std::string reply;
    bool detected;
  };
  const Case cases[] = {
      {"RIPSCRIP015400", true},
      {"ripscrip015400", false},
      {"\rRIPSCRIP015410", false},
  };
  for (const Case& c : cases) {
    const VisitResult visit = RunVisit(tree, {"--reply", c.reply});
    ASSERT_TRUE(visit.door.in_time) << Visible(c.reply);
    EXPECT_EQ(visit.door.exit_code, 0) << Visible(c.reply);
    EXPECT_EQ(Holds(visit.record, TitleSceneLine), c.detected) << Visible(c.reply);
    EXPECT_EQ(Holds(visit.record, RejectionLines), !c.detected) << Visible(c.reply);
    // No icons: a detected caller is told they are all current.
    EXPECT_EQ(Holds(visit.record, AllCurrentLine), c.detected) << Visible(c.reply);
  }
}

TEST_F(VisitTest, CallerHangingUpDuringTheCheckEndsTheVisitAtOnce) {
  LayOutFiveIcons();
  const std::vector<std::string> hang_ups[] = {
      {"--hangup-at-query", "3"},
      {"--hangup-after-queries", "2"},
  };
  for (const std::vector<std::string>& hang_up : hang_ups) {
    const VisitResult visit = RunVisit(tree, hang_up);
    ASSERT_TRUE(visit.door.in_time) << hang_up[0];
    EXPECT_EQ(visit.door.exit_code, 0) << hang_up[0];
    EXPECT_EQ(visit.caller.exit_code, 0) << hang_up[0];
    // Far from the idle limit of about 237 seconds.
    EXPECT_LT(visit.door.elapsed_s, 15.0) << hang_up[0];
    EXPECT_FALSE(HoldsListFile(tree.door_icons)) << hang_up[0];
    EXPECT_EQ(ReadFile(CallerFile("DISK.ICN")), "an older disk icon") << hang_up[0];
  }
}

// A CR LF terminal leaves its LF behind every answer; its caller hanging
// up while the node waits for another node to finish is still noticed at
// once, not when the wait gives up.
TEST_F(VisitTest, CallerHangingUpWhileTheNodeWaitsForItsTurnIsNoticed) {
  LayOutFiveIcons();
  const int other_node = tree.HoldNodesLock();
  ASSERT_GE(other_node, 0);
  Visit visit(tree, {"--crlf"});
  ASSERT_TRUE(visit.Start());
  ASSERT_TRUE(WaitForText(tree.log, "waiting for it.", std::chrono::seconds(30)));
  // The caller's terminal goes, and the pseudo-terminal with it.
  ASSERT_EQ(kill(visit.caller_pid(), SIGKILL), 0);
  // The wait for the other node gives up after 120 seconds.
  const VisitResult result = visit.Finish(std::chrono::seconds(60));
  close(other_node);
  ASSERT_TRUE(result.door.in_time) << result.log;
  EXPECT_EQ(result.door.exit_code, 0);
  EXPECT_TRUE(Holds(result.log, "The caller hung up while waiting; no ICON's sent.")) << result.log;
  EXPECT_FALSE(Holds(result.log, "Gave up after 120 seconds")) << result.log;
  EXPECT_TRUE(Holds(result.log, "end: carrier lost; exit code 0")) << result.log;
  EXPECT_FALSE(HoldsListFile(tree.door_icons));
  EXPECT_EQ(ReadFile(CallerFile("DISK.ICN")), "an older disk icon");
}

TEST_F(VisitTest, SenderThatCannotStartStillEndsTheVisit) {
  LayOutFiveIcons();
  // A command interpreter alone, with no qu_send beside it or on PATH (an
  // empty directory: an installed qu_send in /usr/bin must not be found).
  const std::string lone = tree.root.path() + "/lone";
  const std::string empty = tree.root.path() + "/empty";
  ASSERT_EQ(mkdir(lone.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
  WriteFile(lone + "/qu_shell", ReadFile(BuildProgram("qu_shell")));
  ASSERT_EQ(chmod((lone + "/qu_shell").c_str(), 0755), 0);
  const std::string missing = tree.root.path() + "/missing/qu_shell";
  const struct {
    std::map<std::string, std::string> setting;
    // A COMSPEC that cannot run is found before the terminal is asked for
    // the transfer; a sender missing behind it only when it is started.
    bool asks_for_transfer;
    std::string said;
    // The log's line on the transfer, up to the exit code, and after it.
    std::string logged;
  } cases[] = {
      {{{"COMSPEC", missing}},
       false,
       "note: COMSPEC=" + missing + ": No such file or directory: no icons can be sent",
       ""},
      {{{"COMSPEC", lone + "/qu_shell"}, {"PATH", empty}},
       true,
       "qu_shell: qu_send: program not found",
       "transfer: COMSPEC exit code 127\n"},
      // A natural guess, which takes "/c" for a script to read: nothing is
      // sent, and the log's transfer line shows that COMSPEC failed. With no
      // record from a sender, its exit code is all the door can go by.
      {{{"COMSPEC", "/bin/sh"}}, true, "", "transfer: COMSPEC exit code 2\n"},
  };
  for (const auto& c : cases) {
    const std::string& comspec = c.setting.at("COMSPEC");
    const VisitResult visit = RunVisit(tree, {"--transfer-idle", "5"}, c.setting);
    ASSERT_TRUE(visit.door.in_time) << comspec;
    EXPECT_EQ(visit.door.exit_code, 0) << comspec;
    EXPECT_LT(visit.door.elapsed_s, 20.0) << comspec;
    EXPECT_EQ(Holds(visit.record, BlockTransferRequest), c.asks_for_transfer) << comspec;
    EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), c.said)) << ReadFile(tree.door_stderr);
    const std::string log = ReadFile(tree.log);
    EXPECT_EQ(Holds(log, "transfer: COMSPEC exit code "), !c.logged.empty()) << log;
    EXPECT_TRUE(Holds(log, c.logged)) << log;
    EXPECT_TRUE(Holds(log, "end: finished; exit code 0")) << log;
    EXPECT_NE(visit.record.find(ThanksLine, visit.record.find(OfferLine)), std::string::npos)
        << comspec;
    EXPECT_FALSE(HoldsListFile(tree.door_icons)) << comspec;
    EXPECT_EQ(ReadFile(CallerFile("DISK.ICN")), "an older disk icon") << comspec;
    EXPECT_TRUE(SameSettings(visit.before, visit.after)) << comspec;
  }
}

TEST_F(VisitTest, TerminalIgnoringTheTransferCostsAtMostTwentySeconds) {
  LayOutFiveIcons();
  const VisitResult visit = RunVisit(tree, {"--no-transfer"});
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0);
  EXPECT_GT(visit.door.elapsed_s, 19.0);
  EXPECT_LT(visit.door.elapsed_s, 40.0);
  EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), "did not start receiving within 20 seconds"))
      << ReadFile(tree.door_stderr);
  const std::size_t request = visit.record.find(BlockTransferRequest);
  ASSERT_NE(request, std::string::npos);
  EXPECT_NE(visit.record.find(ThanksLine, request), std::string::npos);
  EXPECT_FALSE(HoldsListFile(tree.door_icons));
  EXPECT_TRUE(SameSettings(visit.before, visit.after));
}

TEST_F(VisitTest, WaitingForTheCallersAnswerTakesNoProcessorTime) {
  LayOutFiveIcons();
  Visit visit(tree, {"--answer", "s", "--answer-delay-ms", "3000"});
  ASSERT_TRUE(visit.Start());
  ASSERT_TRUE(WaitForText(tree.record, OfferLine, std::chrono::seconds(30)));
  const double before = CpuSeconds(visit.door_pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const double after = CpuSeconds(visit.door_pid());
  const VisitResult result = visit.Finish();
  ASSERT_TRUE(result.door.in_time);
  EXPECT_EQ(result.door.exit_code, 0);
  ASSERT_GE(before, 0.0);
  EXPECT_LT(after - before, 0.3) << "the door spins while it waits";
}

// Each sender against each receiver: the icons arrive byte for byte with
// their DOS date-times.
TEST_F(VisitTest, EverySenderReachesEveryReceiver) {
  struct Case {
    std::string sender;     // QU_SENDER
    std::string receiver;   // ripcaller --receiver
    std::string receiving;  // what ripcaller says it receives with
    std::string protocol;   // QU_PROTOCOL; a pseudo-terminal's own is YMODEM-G
  };
  const Case cases[] = {
      {"builtin", "rb", "receiving with rb", ""},
      {"builtin", "builtin", "receiving with the terminal's own YMODEM-G receiver", ""},
      {"sb", "builtin", "receiving with the terminal's own YMODEM-G receiver", ""},
      {"sb", "rb", "receiving with rb", ""},
      {"builtin", "builtin", "receiving with the terminal's own YMODEM receiver", "ymodem"},
      {"sb", "builtin", "receiving with the terminal's own YMODEM receiver", "ymodem"},
  };
  for (const Case& c : cases) {
    const std::string shown = c.sender + " to " + c.receiver + " " + c.protocol;
    for (const std::string& name : ListNames(tree.caller_icons)) {
      std::remove(CallerFile(name).c_str());
    }
    std::remove(tree.door_stderr.c_str());
    std::remove(tree.caller_stderr.c_str());
    LayOutFiveIcons();
    const VisitResult visit = RunVisit(tree, {"--receiver", c.receiver},
                                       {{"QU_SENDER", c.sender}, {"QU_PROTOCOL", c.protocol}});
    ASSERT_TRUE(visit.door.in_time) << shown;
    EXPECT_EQ(visit.door.exit_code, 0) << shown << ReadFile(tree.door_stderr);
    EXPECT_EQ(visit.caller.exit_code, 0) << shown << ReadFile(tree.caller_stderr);
    EXPECT_TRUE(Holds(ReadFile(tree.door_stderr), "qu_send: sent 3 files")) << shown;
    EXPECT_TRUE(Holds(ReadFile(tree.caller_stderr), c.receiving)) << shown;
    EXPECT_EQ(
        ListNames(tree.caller_icons),
        (std::vector<std::string>{"ARROW.ICN", "BUTTON.ICN", "DISK.ICN", "EXIT.ICN", "HOME.ICN"}))
        << shown;
    const std::pair<std::string, std::string> sent[] = {
        {"DISK.ICN", disk}, {"HOME.ICN", home}, {"EXIT.ICN", exit_icon}};
    for (const auto& [name, content] : sent) {
      EXPECT_TRUE(ReadFile(CallerFile(name)) == content) << shown << ": " << name;
      EXPECT_EQ(Modified(CallerFile(name)), DoorTimeEven) << shown << ": " << name;
    }
  }
}

// A board in New York, for each sender and each kind of terminal: the first
// visit sends all six icons, the terminal stores each at the instant the
// header gave, and the second visit finds them all current, the log saying
// what the terminal was taken for. An icon rewritten at its size six hours
// on (Berlin's offset from New York) is offered again to each.
TEST_F(VisitTest, EveryKindOfTerminalKeepsItsIconsOnABoardAwayFromUtc) {
  for (const char* sender : {"sb", "builtin"}) {
    for (const ZoneTerminal& terminal : ZoneTerminals()) {
      const std::string shown = std::string(sender) + ", " + terminal.what;
      for (const std::string& name : ListNames(tree.caller_icons)) {
        std::remove(CallerFile(name).c_str());
      }
      WriteZoneIcons(tree.door_icons);
      const std::map<std::string, std::string> env = {{"TZ", NewYorkZone}, {"QU_SENDER", sender}};
      const VisitResult first = RunVisit(tree, terminal.args, env);
      ASSERT_TRUE(first.door.in_time) << shown;
      EXPECT_EQ(first.door.exit_code, 0) << shown << ReadFile(tree.door_stderr);
      EXPECT_EQ(first.caller.exit_code, 0) << shown << ReadFile(tree.caller_stderr);
      for (const ZoneIcon& icon : NewYorkIcons) {
        EXPECT_EQ(Modified(CallerFile(icon.name)), icon.instant) << shown << ": " << icon.name;
      }

      const VisitResult second = RunVisit(tree, terminal.args, env);
      ASSERT_TRUE(second.door.in_time) << shown;
      EXPECT_TRUE(Holds(second.record, AllCurrentLine)) << shown << ": " << second.log;
      EXPECT_FALSE(Holds(second.record, OfferLine)) << shown;
      EXPECT_TRUE(Holds(second.log, terminal.all_current)) << shown << ": " << second.log;

      if (std::string(sender) == "builtin") {
        const std::time_t later = NewYorkIcons[0].instant + 6 * 3600;
        WriteZoneIcon(tree.door_icons, 0, later);
        const VisitResult changed = RunVisit(tree, terminal.args, env);
        ASSERT_TRUE(changed.door.in_time) << shown;
        EXPECT_TRUE(Holds(changed.log, "; 1 of 6 icons out of date")) << shown << changed.log;
        EXPECT_EQ(Modified(CallerFile(NewYorkIcons[0].name)), later) << shown;
      }
    }
  }
}

// A link in the icon directory that leads out of it (the door running as
// root, SHADOW.ICN -> /etc/shadow) sends nothing of what it points at; the
// sysop's log names it.
TEST_F(VisitTest, LinkOutOfTheIconDirectoryNeverReachesTheCaller) {
  WriteFile(tree.root.path() + "/secret", "root:$6$secret:19000:0:99999:7:::");
  ASSERT_EQ(
      symlink((tree.root.path() + "/secret").c_str(), (tree.door_icons + "/SHADOW.ICN").c_str()),
      0);
  const std::string home = DoorIcon("HOME.ICN", 4);
  const VisitResult visit = RunVisit(tree, {});
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"HOME.ICN"}));
  EXPECT_TRUE(ReadFile(CallerFile("HOME.ICN")) == home);
  EXPECT_FALSE(Holds(visit.record, "root:$6$secret"));
  EXPECT_FALSE(Holds(visit.record, "SHADOW.ICN")) << "the caller was asked about it";
  EXPECT_TRUE(Holds(visit.log, "C:\\ICONS\\SHADOW.ICN passed over: it is a link to " +
                                   tree.root.path() + "/secret, outside the icon directory"))
      << visit.log;
}

// A hard link is a regular file like any other and may be any file of the
// same file system that the door's user can read (ln /etc/shadow
// ICONS/SHADOW.ICN, the door running as root). One planted before the visit
// is never offered; one swapped in for an icon after the door's check (the
// COMSPEC here does so before it starts the sender) is not sent. A
// subdirectory named like an icon and a link to one of the directory's own
// files stay as they were: the one offered and skipped, the other sent.
TEST_F(VisitTest, AHardLinkNeverReachesTheCaller) {
  const std::string secret = tree.root.path() + "/secret";
  WriteFile(secret, "root:$6$secret:19000:0:99999:7:::");
  ASSERT_EQ(link(secret.c_str(), (tree.door_icons + "/SHADOW.ICN").c_str()), 0);
  const std::string home = DoorIcon("HOME.ICN", 4);
  ASSERT_EQ(symlink("HOME.ICN", (tree.door_icons + "/SAME.ICN").c_str()), 0);
  ASSERT_EQ(mkdir((tree.door_icons + "/OLD.ICN").c_str(), 0755), 0);
  DoorIcon("DISK.ICN", 3);
  const std::string comspec = tree.root.path() + "/comspec";
  WriteFile(comspec, "#!/bin/sh\nln -f " + secret + " " + tree.door_icons + "/DISK.ICN\nexec " +
                         BuildProgram("qu_shell") + " \"$@\"\n");
  ASSERT_EQ(chmod(comspec.c_str(), 0755), 0);
  const VisitResult visit = RunVisit(tree, {}, {{"COMSPEC", comspec}});
  ASSERT_TRUE(visit.door.in_time);
  EXPECT_EQ(visit.door.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"HOME.ICN", "SAME.ICN"}));
  EXPECT_TRUE(ReadFile(CallerFile("SAME.ICN")) == home);
  EXPECT_FALSE(Holds(visit.record, "root:$6$secret"));
  EXPECT_FALSE(Holds(visit.record, "SHADOW.ICN")) << "the caller was asked about it";
  EXPECT_TRUE(Holds(visit.record, "OLD.ICN")) << "the caller was not asked about it";
  for (const std::string& line : {
           std::string("note: C:\\ICONS\\SHADOW.ICN passed over: it has 2 names; a hard link may "
                       "be a file from elsewhere: make it a copy"),
           // The secret's third name by then.
           std::string("qu_send: C:\\ICONS\\DISK.ICN has 3 names; a hard link may be a file "
                       "from elsewhere: make it a copy; skipped"),
           std::string("qu_send: C:\\ICONS\\OLD.ICN is not a file; skipped"),
       }) {
    EXPECT_TRUE(Holds(visit.log, line)) << line << "\n" << visit.log;
  }
}

// While the sender runs, the sysop's console shows on its top row which
// file goes and how much of it; the caller's line and the log get none of
// it. With either sender, the batch's last record (the third icon, all of
// its 776 bytes gone) is drawn before the door's closing screen.
TEST_F(VisitTest, TheSysopsConsoleShowsTheTransferAndTheCallerSeesNoneOfIt) {
  const std::regex progress(
      "Sending file [123] of 3: (DISK|EXIT|HOME)\\.ICN   [0-9]+ of 776 bytes"
      "(   [0-9]+ cps(   [0-9:]+ left)?)?");
  for (const char* sender : {"sb", "builtin"}) {
    for (const std::string& name : ListNames(tree.caller_icons)) {
      std::remove(CallerFile(name).c_str());
    }
    LayOutFiveIcons();
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    Visit visit(tree, {});
    ASSERT_TRUE(visit.Start({{"QU_CONSOLE", ttyname(slave)}, {"QU_SENDER", sender}})) << sender;
    const std::string drawn = ReadWhileRunning(master, visit.door_pid(), std::chrono::seconds(60));
    const VisitResult result = visit.Finish();
    close(slave);
    close(master);
    ASSERT_TRUE(result.door.in_time) << sender;
    EXPECT_EQ(result.door.exit_code, 0) << sender << ReadFile(tree.door_stderr);
    EXPECT_EQ(result.caller.exit_code, 0) << sender << ReadFile(tree.caller_stderr);
    EXPECT_TRUE(ReadFile(CallerFile("HOME.ICN")) == home) << sender;

    std::vector<std::string> shown;
    for (const std::string& state : TopRowStates(drawn)) {
      if (state.starts_with("Sending file ")) shown.push_back(state);
    }
    ASSERT_FALSE(shown.empty()) << sender << ": no progress on the console";
    for (const std::string& state : shown) {
      EXPECT_TRUE(std::regex_match(state, progress)) << sender << ": " << state;
    }
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const std::string& state) {
                              return state.starts_with(
                                  "Sending file 3 of 3: HOME.ICN   776 of 776 bytes");
                            }))
        << sender << ": last shown " << shown.back();

    for (const char* part : {"Sending file", "progress "}) {
      EXPECT_FALSE(Holds(result.record, part)) << sender << ": on the caller's line";
      EXPECT_FALSE(Holds(result.log, part)) << sender << ": in the log";
      EXPECT_FALSE(Holds(ReadFile(tree.door_stderr), part)) << sender << ": on standard error";
    }
  }
}

// Anyone who may write into the icon directory can put a list of their own
// in the door's place between the door closing its list and the sender
// reading it. The COMSPEC here does so, then starts the sender as usual:
// nothing from outside the icon directory reaches the caller, and the
// sysop's log names what was refused.
TEST_F(VisitTest, AListPutInTheDoorsPlaceSendsNothingFromOutsideTheIconDirectory) {
  const std::string secret = "root:$6$secret:19000:0:99999:7:::";
  WriteFile(tree.drive_c + "/SECRET.TXT", secret);
  const std::string evil = tree.root.path() + "/evil.lst";
  const std::string comspec = tree.root.path() + "/comspec";
  struct Case {
    const char* what;
    std::string swap;  // the shell command that puts the list in place
    mode_t mode;
    bool other_owner;
    std::vector<std::string> received;
    std::vector<std::string> logged;
  };
  const std::string list = tree.ListFilePath();
  const std::string seen = tree.root.path() + "/seen";
  const std::vector<Case> cases = {
      // The door's own list, as the sender finds it: this user's alone.
      {"left as the door made it",
       "stat -c '%a %h %u' " + list + " >" + seen,
       0644,
       false,
       {"HOME.ICN"},
       {}},
      {"renamed over the list",
       "mv -f " + evil + " " + list,
       0644,
       false,
       {"HOME.ICN"},
       {"qu_send: C:\\SECRET.TXT is not in the list file's directory; refused",
        "qu_send: C:\\ICONS\\..\\SECRET.TXT is not in the list file's directory; refused"}},
      {"writable by others",
       "mv -f " + evil + " " + list,
       0666,
       false,
       {},
       {"qu_send: list file C:\\ICONS\\QU_VYSE.LST (" + list +
        ") refused: others may write it (mode 0666); nothing sent"}},
      {"a second name of another file",
       "ln -f " + evil + " " + list,
       0600,
       false,
       {},
       {"qu_send: list file C:\\ICONS\\QU_VYSE.LST (" + list +
        ") refused: it has other names (2 links); nothing sent"}},
      {"another user's file",
       "mv -f " + evil + " " + list,
       0600,
       true,
       {},
       {"qu_send: list file C:\\ICONS\\QU_VYSE.LST (" + list +
        ") refused: it belongs to uid 65534, not to uid " + std::to_string(geteuid()) +
        "; nothing sent"}},
  };
  for (const Case& c : cases) {
    if (c.other_owner && geteuid() != 0) continue;  // only root can give a file away
    for (const std::string& name : ListNames(tree.caller_icons)) {
      std::remove(CallerFile(name).c_str());
    }
    std::remove(tree.log.c_str());
    DoorIcon("HOME.ICN", 4);
    WriteFile(evil, "C:\\SECRET.TXT\r\nC:\\ICONS\\..\\SECRET.TXT\r\nC:\\ICONS\\HOME.ICN\r\n");
    ASSERT_EQ(chmod(evil.c_str(), c.mode), 0) << c.what;
    if (c.other_owner) {
      ASSERT_EQ(chown(evil.c_str(), 65534, 65534), 0);
    }
    WriteFile(comspec, "#!/bin/sh\n" + c.swap + "\nexec " + BuildProgram("qu_shell") + " \"$@\"\n");
    ASSERT_EQ(chmod(comspec.c_str(), 0755), 0);
    const VisitResult visit = RunVisit(tree, {}, {{"COMSPEC", comspec}});
    ASSERT_TRUE(visit.door.in_time) << c.what;
    EXPECT_EQ(visit.door.exit_code, 0) << c.what << ReadFile(tree.door_stderr);
    // A refused list is no transfer: the terminal is let out of its receive.
    EXPECT_EQ(visit.caller.exit_code, c.received.empty() ? 3 : 0)
        << c.what << ReadFile(tree.caller_stderr);
    EXPECT_EQ(ListNames(tree.caller_icons), c.received) << c.what;
    EXPECT_FALSE(Holds(visit.record, "root:$6$secret")) << c.what;
    for (const std::string& line : c.logged) {
      EXPECT_TRUE(Holds(visit.log, line)) << c.what << ": " << line << "\n" << visit.log;
    }
    EXPECT_TRUE(Holds(visit.record, ThanksLine)) << c.what;
    if (c.swap.starts_with("stat")) {
      EXPECT_EQ(ReadFile(seen), "600 1 " + std::to_string(geteuid()) + "\n");
    }
    std::remove(list.c_str());
    std::remove(evil.c_str());
  }
}

}  // namespace
