// The BBS ending the door: SIGTERM or SIGINT at any step ends the door with
// 128 plus the signal's number, after its sender and everything that sender
// started are gone, its list file is removed and the line's settings are
// back. SIGHUP on the line that is the door's controlling terminal is the
// caller gone: the sender is stopped the same way and the door ends through
// its own paths. All of it on a line that is a path in QU_COM2, and on one
// that is the door's standard input and output and its controlling terminal
// (where a sender the kernel took for a background job would be stopped by
// it as soon as it read the line).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr char OfferLine[] = "!|1UA65E00002B00<>Skip update<>s^M\r\n";
constexpr char BlockTransferRequest[] =
    "!|9\x1b"
    "06040000<>\r";
constexpr char ThanksLine[] = "!|@231HThanks for using Quorant Vyse\r\n";

enum class LineKind { Path, ControllingTerminal };

const char* Name(LineKind kind) {
  return kind == LineKind::Path ? "line in QU_COM2" : "line as controlling terminal";
}

class DoorSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    copies = tree.root.path() + "/tmp";
    ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
    // Two icons the caller lacks.
    WriteFile(tree.door_icons + "/A.ICN", AllByteValues(2, 1));
    WriteFile(tree.door_icons + "/B.ICN", AllByteValues(2, 2));
  }

  // Starts a visit with the caller's options on the kind of line.
  std::unique_ptr<Visit> StartVisit(LineKind kind, std::vector<std::string> caller_args) {
    tree.WriteDoorSys(kind == LineKind::Path ? "COM2:" : "COM1:");
    auto visit = std::make_unique<Visit>(tree, std::move(caller_args));
    const bool on_stdio = kind == LineKind::ControllingTerminal;
    EXPECT_TRUE(visit->Start({{"TMPDIR", copies}}, on_stdio, on_stdio));
    return visit;
  }

  // Waits until the door's sender has started its YMODEM sender (a loaded
  // machine may take a while to get the visit that far).
  std::vector<pid_t> WaitForSender(pid_t door) {
    for (int i = 0; i < 2400; ++i) {
      std::vector<pid_t> started = DescendantsOf(door);
      if (started.size() >= 2 && !ListNames(copies).empty()) return started;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return {};
  }

  // Whether the list file is gone within a few seconds.
  bool ListFileGoes() {
    for (int i = 0; i < 400 && FileExists(tree.ListFilePath()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return !FileExists(tree.ListFilePath());
  }

  void ExpectNothingLeft(const std::vector<pid_t>& started, const std::string& what) {
    for (pid_t pid : started) EXPECT_FALSE(Alive(pid)) << what << ": process " << pid;
    EXPECT_FALSE(FileExists(tree.ListFilePath())) << what;
    EXPECT_TRUE(ListNames(copies).empty()) << what << ": the sender's copies";
  }

  BbsTree tree;
  std::string copies;  // TMPDIR: where the sender stages its copies
};

TEST_F(DoorSignalTest, EndingTheDoorStopsItsSenderAndAllItStarted) {
  for (LineKind kind : {LineKind::Path, LineKind::ControllingTerminal}) {
    for (int signal_number : {SIGTERM, SIGINT}) {
      const std::string what =
          std::string(Name(kind)) + ", signal " + std::to_string(signal_number);
      // The caller's terminal ignores the request: the sender waits for it.
      auto visit = StartVisit(kind, {"--no-transfer"});
      const std::vector<pid_t> started = WaitForSender(visit->door_pid());
      ASSERT_FALSE(started.empty()) << what << ": the sender did not start";
      // The sender has read the list: the door has deleted it, and the stop
      // that follows finds none of its own to take with it.
      ASSERT_TRUE(ListFileGoes()) << what;
      ASSERT_EQ(kill(visit->door_pid(), signal_number), 0);
      const VisitResult result = visit->Finish(std::chrono::seconds(20));
      ASSERT_TRUE(result.door.in_time) << what;
      EXPECT_EQ(result.door.exit_code, 128 + signal_number) << what;
      // Well before the sender would have given up by itself (20 seconds).
      EXPECT_LT(result.door.elapsed_s, 12.0) << what;
      ExpectNothingLeft(started, what);
      EXPECT_TRUE(SameSettings(result.before, result.after)) << what;
      EXPECT_TRUE(Holds(result.record, BlockTransferRequest)) << what;
      EXPECT_FALSE(Holds(result.record, ThanksLine)) << what;
      EXPECT_TRUE(FileExists(tree.door_icons + "/QU_VYSE.LCK")) << what;
    }
  }
}

// The caller gone (SIGHUP on the line that is the controlling terminal)
// while the sender runs: the sender is stopped, and the door ends through its
// own paths, with exit code 0.
TEST_F(DoorSignalTest, HangUpStopsTheSenderAndTheDoorEndsNormally) {
  auto visit = StartVisit(LineKind::ControllingTerminal, {"--no-transfer"});
  const std::vector<pid_t> started = WaitForSender(visit->door_pid());
  ASSERT_FALSE(started.empty()) << "the sender did not start";
  ASSERT_EQ(kill(visit->door_pid(), SIGHUP), 0);
  const VisitResult result = visit->Finish(std::chrono::seconds(20));
  ASSERT_TRUE(result.door.in_time);
  EXPECT_EQ(result.door.exit_code, 0);
  EXPECT_LT(result.door.elapsed_s, 12.0);
  ExpectNothingLeft(started, "hang-up");
  EXPECT_TRUE(SameSettings(result.before, result.after));
}

// A door killed outright can stop nothing itself; its sender learns of it
// from the kernel and ends as when stopped.
TEST_F(DoorSignalTest, SenderEndsWithADoorKilledOutright) {
  auto visit = StartVisit(LineKind::Path, {"--no-transfer"});
  const std::vector<pid_t> started = WaitForSender(visit->door_pid());
  ASSERT_FALSE(started.empty()) << "the sender did not start";
  ASSERT_EQ(kill(visit->door_pid(), SIGKILL), 0);
  const VisitResult result = visit->Finish(std::chrono::seconds(20));
  ASSERT_TRUE(result.door.in_time);
  bool gone = false;
  for (int i = 0; i < 400 && !gone; ++i) {
    gone = true;
    for (pid_t pid : started) gone = gone && !Alive(pid);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(gone) << "the sender outlived the door";
  EXPECT_TRUE(ListNames(copies).empty()) << "the sender's copies";
}

// At the other steps too the door ends at once, its line given back.
TEST_F(DoorSignalTest, EndingTheDoorWhileItWaitsForTheCaller) {
  for (LineKind kind : {LineKind::Path, LineKind::ControllingTerminal}) {
    const std::string what = Name(kind);
    // The caller takes a minute to answer the offer.
    auto visit = StartVisit(kind, {"--answer-delay-ms", "60000"});
    ASSERT_TRUE(WaitForText(tree.record, OfferLine, std::chrono::seconds(30))) << what;
    ASSERT_EQ(kill(visit->door_pid(), SIGTERM), 0);
    const VisitResult result = visit->Finish(std::chrono::seconds(20));
    ASSERT_TRUE(result.door.in_time) << what;
    EXPECT_EQ(result.door.exit_code, 128 + SIGTERM) << what;
    EXPECT_LT(result.door.elapsed_s, 30.0) << what;
    EXPECT_TRUE(SameSettings(result.before, result.after)) << what;
    EXPECT_FALSE(Holds(result.record, BlockTransferRequest)) << what;
    EXPECT_FALSE(FileExists(tree.ListFilePath())) << what;
  }
}

// Waiting for its turn behind another node, the door still ends at once.
TEST_F(DoorSignalTest, EndingTheDoorWhileItWaitsForAnotherNode) {
  // The test plays the other node: its lock keeps the door waiting.
  const int other_node = tree.HoldNodesLock();
  ASSERT_GE(other_node, 0);
  auto visit = StartVisit(LineKind::Path, {});
  ASSERT_TRUE(WaitForText(tree.log, "waiting for it.", std::chrono::seconds(30)));
  ASSERT_EQ(kill(visit->door_pid(), SIGTERM), 0);
  const VisitResult result = visit->Finish(std::chrono::seconds(20));
  close(other_node);
  ASSERT_TRUE(result.door.in_time);
  EXPECT_EQ(result.door.exit_code, 128 + SIGTERM);
  EXPECT_TRUE(SameSettings(result.before, result.after));
  EXPECT_FALSE(Holds(result.record, BlockTransferRequest));
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
}

// The sender has its own session: on the door's controlling terminal it
// reads and writes the line as freely as anywhere.
TEST_F(DoorSignalTest, SenderWorksOnTheDoorsControllingTerminal) {
  auto visit = StartVisit(LineKind::ControllingTerminal, {});
  const VisitResult result = visit->Finish(std::chrono::seconds(60));
  ASSERT_TRUE(result.door.in_time);
  EXPECT_EQ(result.door.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(result.caller.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/A.ICN") == AllByteValues(2, 1));
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/B.ICN") == AllByteValues(2, 2));
  EXPECT_TRUE(Holds(result.record, ThanksLine));
  EXPECT_TRUE(SameSettings(result.before, result.after));
}

}  // namespace
