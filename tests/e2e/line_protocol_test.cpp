// What a visit's update asks for on each kind of line, as the door finds the
// line when it opens it: YMODEM-G on a socket, a pipe or a pseudo-terminal,
// YMODEM where QU_PROTOCOL says so; the request ends with its CR alone, and
// on a telnet line without BINARY that CR travels as CR NUL. Between the door
// and ripcaller a relay of this test's own carries the bytes where the door's
// line is not one ripcaller can hold (two pipes), and keeps what the door
// put on the line before any telnet decoding.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

// Carries bytes between the door's side (one descriptor each way) and the
// caller's socket until both ends are closed, keeping what the door sent.
class Relay {
 public:
  Relay(int from_door, int to_door, int caller)
      : from_door_(from_door), to_door_(to_door), caller_(caller), thread_([this] { Run(); }) {}
  ~Relay() {
    stop_ = true;
    thread_.join();
  }
  std::string FromDoor() {
    std::lock_guard<std::mutex> lock(mutex_);
    return from_door_bytes_;
  }

 private:
  static bool WriteAll(int fd, const char* bytes, std::size_t count) {
    while (count > 0) {
      const ssize_t n = write(fd, bytes, count);
      if (n <= 0) return false;
      bytes += n;
      count -= static_cast<std::size_t>(n);
    }
    return true;
  }
  void Run() {
    bool door_open = true;
    bool caller_open = true;
    while (!stop_ && (door_open || caller_open)) {
      pollfd fds[2] = {{door_open ? from_door_ : -1, POLLIN, 0},
                       {caller_open ? caller_ : -1, POLLIN, 0}};
      if (poll(fds, 2, 50) <= 0) continue;
      char buffer[4096];
      if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(from_door_, buffer, sizeof buffer);
        if (n <= 0) {
          door_open = false;
          shutdown(caller_, SHUT_WR);
        } else {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            from_door_bytes_.append(buffer, static_cast<std::size_t>(n));
          }
          WriteAll(caller_, buffer, static_cast<std::size_t>(n));
        }
      }
      if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
        const ssize_t n = read(caller_, buffer, sizeof buffer);
        if (n <= 0 || !WriteAll(to_door_, buffer, static_cast<std::size_t>(n))) {
          caller_open = false;
        }
      }
    }
  }
  int from_door_;
  int to_door_;
  int caller_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string from_door_bytes_;
  std::thread thread_;
};

class LineProtocolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.WriteConfig();
    tree.WriteDoorSys("COM2:");
    WriteFile(tree.door_icons + "/BYTES.ICN", AllByteValues(6, 1));
    WriteFile(tree.door_icons + "/SMALL.ICN", "\x18\x18\r\n\xff\x11\x13");
  }

  Launch Caller(int line, const std::vector<std::string>& args) const {
    return CallerOnLine(tree, line, args);
  }

  Launch Door(const std::string& com2, const std::map<std::string, std::string>& env) const {
    Launch door;
    door.argv = {BuildProgram("qu_vyse")};
    door.env = tree.DoorEnv(com2);
    for (const auto& [name, value] : env) door.env[name] = value;
    door.stdout_path = tree.door_stdout;
    door.stderr_path = tree.door_stderr;
    return door;
  }

  // A visit on the door's standard input and output as two pipes, the relay
  // between them and the caller's socket; what the door sent.
  std::string VisitOnPipes(const std::map<std::string, std::string>& env) {
    int into_door[2];
    int out_of_door[2];
    int sockets[2];
    EXPECT_EQ(pipe2(into_door, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out_of_door, O_CLOEXEC), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
    const pid_t caller = Start(Caller(sockets[0], {}));
    Launch door = Door("stdio", env);
    door.fds = {{into_door[0], 0}, {out_of_door[1], 1}};
    door.stdout_path.clear();
    const pid_t door_pid = Start(door);
    close(into_door[0]);
    close(out_of_door[1]);
    close(sockets[0]);
    std::string sent;
    {
      Relay relay(out_of_door[0], into_door[1], sockets[1]);
      door_end = WaitFor(door_pid, std::chrono::seconds(60));
      caller_end = WaitFor(caller, std::chrono::seconds(15));
      sent = relay.FromDoor();
    }
    close(into_door[1]);
    close(out_of_door[0]);
    close(sockets[1]);
    return sent;
  }

  // A visit on a socket handed down as QU_COM2=fd:3 (with `options`, such as
  // ",telnet"), the relay between it and the caller's own socket.
  std::string VisitOnASocket(const std::string& options,
                             const std::vector<std::string>& caller_args,
                             const std::map<std::string, std::string>& env) {
    int door_side[2];
    int caller_side[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, door_side), 0);
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller_side), 0);
    const pid_t caller = Start(Caller(caller_side[0], caller_args));
    Launch door = Door("fd:" + std::to_string(LineFd) + options, env);
    door.fds = {{door_side[0], LineFd}};
    const pid_t door_pid = Start(door);
    close(door_side[0]);
    close(caller_side[0]);
    std::string sent;
    {
      Relay relay(door_side[1], door_side[1], caller_side[1]);
      door_end = WaitFor(door_pid, std::chrono::seconds(60));
      caller_end = WaitFor(caller, std::chrono::seconds(15));
      sent = relay.FromDoor();
    }
    close(door_side[1]);
    close(caller_side[1]);
    return sent;
  }

  void ExpectTheIconsWhole(const std::string& what) {
    ASSERT_TRUE(door_end.in_time) << what;
    EXPECT_EQ(door_end.exit_code, 0) << what << ReadFile(tree.door_stderr);
    EXPECT_EQ(caller_end.exit_code, 0) << what << ReadFile(tree.caller_stderr);
    EXPECT_TRUE(ReadFile(tree.caller_icons + "/BYTES.ICN") == AllByteValues(6, 1)) << what;
    EXPECT_EQ(ReadFile(tree.caller_icons + "/SMALL.ICN"), "\x18\x18\r\n\xff\x11\x13") << what;
    EXPECT_FALSE(FileExists(tree.ListFilePath())) << what;
  }

  void ForgetTheVisit() {
    for (const std::string& name : ListNames(tree.caller_icons)) {
      std::remove((tree.caller_icons + "/" + name).c_str());
    }
    for (const std::string& file : {tree.log, tree.caller_stderr, tree.door_stderr, tree.record}) {
      std::remove(file.c_str());
    }
  }

  BbsTree tree;
  Ended door_end;
  Ended caller_end;
};

const std::string Streamed =
    "!|9\x1b"
    "06040000<>\r";
const std::string Acknowledged =
    "!|9\x1b"
    "05040000<>\r";

TEST_F(LineProtocolTest, EachKindOfLineGetsItsProtocolAndTheLogSaysWhy) {
  const struct {
    const char* line;
    const char* protocol;  // QU_PROTOCOL
    std::string request;
    const char* logged;
    const char* receiving;
  } cases[] = {
      {"socket", "", Streamed,
       "block-transfer request: YMODEM-G (protocol 6), the line is a socket",
       "the terminal's own YMODEM-G receiver"},
      {"pipes", "", Streamed, "block-transfer request: YMODEM-G (protocol 6), the line is a pipe",
       "the terminal's own YMODEM-G receiver"},
      {"pseudo-terminal", "", Streamed,
       "block-transfer request: YMODEM-G (protocol 6), the line is a pseudo-terminal",
       "the terminal's own YMODEM-G receiver"},
      {"pseudo-terminal", "ymodem", Acknowledged,
       "block-transfer request: YMODEM (protocol 5), as QU_PROTOCOL=ymodem says",
       "the terminal's own YMODEM receiver"},
      {"socket", "YMODEM", Acknowledged,
       "block-transfer request: YMODEM (protocol 5), as QU_PROTOCOL=YMODEM says",
       "the terminal's own YMODEM receiver"},
  };
  for (const auto& c : cases) {
    const std::string what = std::string(c.line) + " QU_PROTOCOL=" + c.protocol;
    ForgetTheVisit();
    const std::map<std::string, std::string> env = {{"QU_PROTOCOL", c.protocol}};
    std::string sent;
    if (std::string_view(c.line) == "socket") {
      sent = VisitOnASocket("", {}, env);
    } else if (std::string_view(c.line) == "pipes") {
      sent = VisitOnPipes(env);
    } else {
      const VisitResult visit = RunVisit(tree, {}, env);
      door_end = visit.door;
      caller_end = visit.caller;
      sent = visit.record;
    }
    ExpectTheIconsWhole(what);
    // The batch's first block right after the request's CR.
    EXPECT_TRUE(Holds(sent, "!|*\r\n" + c.request + "\x01")) << what << ": " << Visible(sent);
    EXPECT_TRUE(Holds(ReadFile(tree.log), c.logged)) << what << ReadFile(tree.log);
    EXPECT_TRUE(Holds(ReadFile(tree.caller_stderr), c.receiving)) << what;
  }
}

// A telnet line without BINARY carries a bare CR as CR NUL, the request's
// too; with BINARY the CR goes alone, the batch right behind it.
TEST_F(LineProtocolTest, OnATelnetLineTheRequestsCrIsCrNulWithoutBinary) {
  const struct {
    const char* mode;
    std::string ending;
  } cases[] = {
      {"refuse", std::string("\r\0\x01", 3)},
      {"agree", "\r\x01"},
  };
  for (const auto& c : cases) {
    ForgetTheVisit();
    const std::string sent = VisitOnASocket(",telnet", {"--telnet-mode", c.mode}, {});
    ExpectTheIconsWhole(c.mode);
    EXPECT_TRUE(Holds(sent,
                      "!|9\x1b"
                      "06040000<>" +
                          c.ending))
        << c.mode << ": " << Visible(sent);
  }
}

// A streamed batch that fails in the middle, with each sender: the caller's
// terminal cannot store the second icon (a directory stands in its place),
// cancels, and the third is never sent. The door ends as after any failed
// transfer, and its log says how far the batch came.
TEST_F(LineProtocolTest, AStreamedBatchThatFailsInTheMiddleIsNamedInTheLog) {
  for (const char* sender : {"builtin", "sb"}) {
    ForgetTheVisit();
    for (const std::string& name : ListNames(tree.door_icons)) {
      std::remove((tree.door_icons + "/" + name).c_str());
    }
    WriteFile(tree.door_icons + "/A.ICN", AllByteValues(3, 1));
    WriteFile(tree.door_icons + "/B.ICN", AllByteValues(3, 2));
    WriteFile(tree.door_icons + "/C.ICN", AllByteValues(3, 3));
    std::filesystem::remove_all(tree.caller_icons + "/B.ICN");
    ASSERT_TRUE(std::filesystem::create_directory(tree.caller_icons + "/B.ICN"));
    const VisitResult visit = RunVisit(tree, {"--transfer-idle", "5"}, {{"QU_SENDER", sender}});
    ASSERT_TRUE(visit.door.in_time) << sender << ReadFile(tree.log) << ReadFile(tree.caller_stderr);
    EXPECT_EQ(visit.door.exit_code, 0) << sender << ReadFile(tree.door_stderr);
    EXPECT_TRUE(ReadFile(tree.caller_icons + "/A.ICN") == AllByteValues(3, 1)) << sender;
    EXPECT_FALSE(FileExists(tree.caller_icons + "/C.ICN")) << sender;
    const std::string log = ReadFile(tree.log);
    EXPECT_TRUE(Holds(log,
                      "transfer: COMSPEC exit code 1; 1 of 3 icons sent whole; B.ICN failed, "
                      "and the rest of the streamed batch was not sent"))
        << sender << "\n"
        << log;
    // The closing screens follow, the caller left connected, exit code 0.
    EXPECT_TRUE(Holds(visit.record, "!|@231HThanks for using Quorant Vyse\r\n")) << sender;
    EXPECT_TRUE(Holds(log, "end: finished; exit code 0")) << sender;
    std::filesystem::remove_all(tree.caller_icons + "/B.ICN");
  }
}

// A caller holding older copies, longer and shorter, gets them overwritten
// whole by the streamed batch, with either sender.
TEST_F(LineProtocolTest, OlderCopiesAreOverwrittenWholeUnderYmodemG) {
  for (const char* sender : {"builtin", "sb"}) {
    ForgetTheVisit();
    WriteFile(tree.caller_icons + "/BYTES.ICN", std::string(20000, 'z'));
    WriteFile(tree.caller_icons + "/SMALL.ICN", "old");
    const VisitResult visit = RunVisit(tree, {}, {{"QU_SENDER", sender}});
    door_end = visit.door;
    caller_end = visit.caller;
    ExpectTheIconsWhole(sender);
    EXPECT_TRUE(
        Holds(ReadFile(tree.log),
              "block-transfer request: YMODEM-G (protocol 6), the line is a pseudo-terminal"))
        << sender;
    EXPECT_TRUE(Holds(ReadFile(tree.log), "transfer: COMSPEC exit code 0; 2 of 2 icons sent whole"))
        << sender;
  }
}

}  // namespace
