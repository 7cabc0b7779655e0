// The caller on a socket that the BBS hands down as an inherited descriptor
// (QU_COM2=fd:3): a whole visit, a caller leaving mid-answer, and the
// descriptor left usable for the BBS after the door has ended.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    tree.WriteDoorSys("COM2:");
    // Close-on-exec keeps the original descriptors out of the started programs; a stray copy of
    // the caller's end in the door would hide a hang-up.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  }
  void TearDown() override {
    // RunBoth leaves -1 in both places once it has closed them, so nothing is closed twice.
    for (int& end : ends) {
      if (end >= 0) close(end);
    }
  }

  Launch Door() const {
    Launch door;
    door.argv = {BuildProgram("qu_vyse")};
    door.env = tree.DoorEnv("fd:" + std::to_string(LineFd));
    door.stdout_path = tree.door_stdout;
    door.stderr_path = tree.door_stderr;
    door.fds = {{ends[1], LineFd}};
    return door;
  }

  Launch Caller(const std::vector<std::string>& args) const {
    return CallerOnLine(tree, ends[0], args);
  }

  // Runs ripcaller and the door on the two ends; this process keeps neither.
  void RunBoth(const std::vector<std::string>& caller_args) {
    const pid_t caller = Start(Caller(caller_args));
    const pid_t door_pid = Start(Door());
    // A socket end counts as closed only when its last copy is gone. If this process kept ends[0],
    // the door would not see the caller leave.
    close(ends[0]);
    close(ends[1]);
    ends[0] = ends[1] = -1;
    door = WaitFor(door_pid, std::chrono::seconds(60));
    caller_end = WaitFor(caller, std::chrono::seconds(15));
  }

  BbsTree tree;
  int ends[2] = {-1, -1};
  Ended door;
  Ended caller_end;
};

TEST_F(SocketLineTest, WholeVisitSendsEveryByteValue) {
  const std::string content = AllByteValues(8, 0);
  WriteFile(tree.door_icons + "/BYTES.ICN", content);
  WriteFile(tree.door_icons + "/more.icn", AllByteValues(1, 128));
  RunBoth({"--crlf"});
  ASSERT_TRUE(door.in_time);
  EXPECT_EQ(door.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(caller_end.exit_code, 0) << ReadFile(tree.caller_stderr);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/BYTES.ICN") == content);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/MORE.ICN") == AllByteValues(1, 128));
  const std::string record = ReadFile(tree.record);
  EXPECT_TRUE(Holds(record, "!|@231HThanks for using Quorant Vyse\r\n"));
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
}

TEST_F(SocketLineTest, CallerLeavingWhileTheDoorWaitsForAReplyEndsTheVisit) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.door_icons + "/B.ICN", "b");
  RunBoth({"--hangup-at-query", "1"});
  ASSERT_TRUE(door.in_time);
  EXPECT_EQ(door.exit_code, 0);
  // Well below the 60 seconds RunBoth allows, so a door that merely sat out a long wait fails
  // here.
  EXPECT_LT(door.elapsed_s, 10.0);
  EXPECT_FALSE(FileExists(tree.ListFilePath()));
}

// This process is the caller and stays silent; it also keeps a copy of the
// door's end, as a BBS that handed the socket down does.
TEST_F(SocketLineTest, InheritedSocketStaysUsableAfterTheDoor) {
  const pid_t door_pid = Start(Door());
  std::string received;
  int status = 0;
  bool ended = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && std::chrono::steady_clock::now() < limit) {
    pollfd ready{ends[0], POLLIN, 0};
    if (poll(&ready, 1, 50) > 0) {
      char buffer[1024];
      const ssize_t count = read(ends[0], buffer, sizeof buffer);
      if (count > 0) received.append(buffer, static_cast<std::size_t>(count));
    }
    ended = waitpid(door_pid, &status, WNOHANG) == door_pid;
  }
  ASSERT_TRUE(ended) << "the door did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(Holds(received, "Non RIP user.  Rejecting!\r\n")) << Visible(received);

  const std::string after = "the BBS goes on";
  ASSERT_EQ(write(ends[1], after.data(), after.size()), static_cast<ssize_t>(after.size()))
      << "the door shut the BBS's socket";
  pollfd ready{ends[0], POLLIN, 0};
  ASSERT_EQ(poll(&ready, 1, 2000), 1);
  char buffer[64];
  const ssize_t count = read(ends[0], buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0))), after);
}

}  // namespace
