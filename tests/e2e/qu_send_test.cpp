// qu_send on its own: the files of a list reach a YMODEM receiver (lrzsz's
// rb on the far end of a socket) under their DOS names and DOS date-times,
// from sb and from the built-in sender alike, and every way it cannot send
// ends with a message and a non-zero exit code.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr char ListDosPath[] = "@C:\\ICONS\\QU_VYSE.LST";
// Eight CAN bytes, then eight backspaces that wipe them from a terminal
// that shows them.
constexpr char CancelSequence[] = "\x18\x18\x18\x18\x18\x18\x18\x18\b\b\b\b\b\b\b\b";

class QuSendTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0); }
  void TearDown() override {
    for (int& end : ends) {
      if (end >= 0) close(end);
    }
  }

  Launch Sender(std::vector<std::string> args, const std::string& com2) const {
    Launch sender;
    sender.argv = {BuildProgram("qu_send")};
    sender.argv.insert(sender.argv.end(), args.begin(), args.end());
    sender.env = {{"QU_DRIVE_C", tree.drive_c}, {"QU_COM2", com2}};
    if (!sender_kind.empty()) sender.env["QU_SENDER"] = sender_kind;
    sender.stderr_path = tree.door_stderr;
    sender.fds = {{ends[1], LineFd}};
    return sender;
  }

  struct Transfer {
    Ended sender;
    Ended received;
  };

  // qu_send on the list, and lrzsz's rb on the far end of the line,
  // receiving into the caller's icons.
  Transfer SendToReceiver(std::chrono::seconds receiver_limit = std::chrono::seconds(10)) {
    Launch receiver;
    receiver.argv = {"/usr/bin/rb", "-u", "-y", "-q"};
    receiver.cwd = tree.caller_icons;
    receiver.fds = {{ends[0], 0}, {ends[0], 1}};
    const pid_t rb = Start(receiver);
    Transfer transfer;
    transfer.sender = RunSender({"2", ListDosPath});
    transfer.received = WaitFor(rb, receiver_limit);
    return transfer;
  }

  // What qu_send left on the line for the terminal's end.
  std::string WaitingOnTheLine() const {
    std::string line;
    char buffer[256];
    pollfd ready{ends[0], POLLIN, 0};
    while (poll(&ready, 1, 0) == 1) {
      const ssize_t count = read(ends[0], buffer, sizeof buffer);
      if (count <= 0) break;
      line.append(buffer, static_cast<std::size_t>(count));
    }
    return line;
  }

  // Starts qu_send on A.ICN for a terminal that has asked with 'C', its
  // copies under `tmpdir` when given, and reads from the terminal's end
  // until block 0 (133 bytes) has come; -1 when the line falls silent first.
  pid_t StartWithBlockZero(std::string& line, const std::string& tmpdir = "") {
    WriteFile(tree.door_icons + "/A.ICN", "a");
    WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
    if (write(ends[0], "C", 1) != 1) return -1;
    Launch launch = Sender({"2", ListDosPath}, "fd:3");
    if (!tmpdir.empty()) launch.env["TMPDIR"] = tmpdir;
    const pid_t sender = Start(launch);
    close(ends[1]);
    ends[1] = -1;
    char buffer[256];
    while (line.size() < 133) {
      pollfd ready{ends[0], POLLIN, 0};
      const ssize_t count = poll(&ready, 1, 10000) == 1 ? read(ends[0], buffer, sizeof buffer) : 0;
      if (count <= 0) {
        kill(sender, SIGKILL);
        waitpid(sender, nullptr, 0);
        return -1;
      }
      line.append(buffer, static_cast<std::size_t>(count));
    }
    return sender;
  }

  // A directory holding `script` as sb, for a PATH in front of lrzsz's.
  std::string FakeSb(const std::string& name, const std::string& script) const {
    const std::string dir = tree.root.path() + "/" + name;
    if (mkdir(dir.c_str(), 0755) != 0) return {};
    WriteFile(dir + "/sb", "#!/bin/sh\n" + script);
    if (chmod((dir + "/sb").c_str(), 0755) != 0) return {};
    return dir;
  }

  // A stop in the middle of a transfer ends qu_send at once with 128 + the
  // signal's number and the copies removed, and the terminal, which has
  // block 0 and waits for more, is let out of its receive: the cancel goes
  // on the line the stop notwithstanding, and nothing else after block 0.
  void ExpectAStopMidTransferToLetTheTerminalOut() {
    const std::string copies = tree.root.path() + "/tmp";
    ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
    std::string line;
    const pid_t sender = StartWithBlockZero(line, copies);
    ASSERT_GT(sender, 0) << Visible(line);
    ASSERT_EQ(kill(sender, SIGTERM), 0);
    const Ended ended = WaitFor(sender, std::chrono::seconds(10));
    ASSERT_TRUE(ended.in_time);
    EXPECT_EQ(ended.exit_code, 128 + SIGTERM);
    line += WaitingOnTheLine();
    EXPECT_EQ(Visible(line.substr(133)), Visible(CancelSequence));
    EXPECT_TRUE(ListNames(copies).empty()) << "the copies were left behind";
    const std::string messages = ReadFile(tree.door_stderr);
    EXPECT_NE(messages.find("stopped by signal 15; the copies are removed"), std::string::npos)
        << messages;
  }

  Ended RunSender(std::vector<std::string> args, const std::string& com2 = "fd:3") {
    return WaitFor(Start(Sender(std::move(args), com2)), std::chrono::seconds(40));
  }

  BbsTree tree;
  int ends[2] = {-1, -1};
  std::string sender_kind;  // QU_SENDER, unset when empty
};

TEST_F(QuSendTest, SendsUnderDosNamesWithEvenSecondsAndSkipsAVanishedFile) {
  const std::string button = AllByteValues(5, 7);
  WriteFile(tree.door_icons + "/button.icn", button);
  SetModified(tree.door_icons + "/button.icn", 1718000003);
  WriteFile(tree.door_icons + "/DISK.ICN", "disk");
  SetModified(tree.door_icons + "/DISK.ICN", 1600000000);
  WriteFile(tree.ListFilePath(),
            "C:\\ICONS\\BUTTON.ICN\r\nC:\\ICONS\\GONE.ICN\r\nC:\\ICONS\\DISK.ICN\r\n");

  const auto [sender, received] = SendToReceiver();

  ASSERT_TRUE(sender.in_time);
  EXPECT_NE(sender.exit_code, 0) << "a listed file was missing";
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "C:\\ICONS\\GONE.ICN not found")) << messages;
  EXPECT_EQ(received.exit_code, 0);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"BUTTON.ICN", "DISK.ICN"}));
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/BUTTON.ICN") == button);
  EXPECT_EQ(Modified(tree.caller_icons + "/BUTTON.ICN"), 1718000002);
  EXPECT_EQ(ReadFile(tree.caller_icons + "/DISK.ICN"), "disk");
  EXPECT_EQ(Modified(tree.caller_icons + "/DISK.ICN"), 1600000000);
  // The host's own files are left as they were.
  EXPECT_EQ(Modified(tree.door_icons + "/button.icn"), 1718000003);
  EXPECT_EQ(ListNames(tree.door_icons),
            (std::vector<std::string>{"DISK.ICN", "QU_VYSE.LST", "button.icn"}));
}

// "-" is a DOS name character, so an icon's name may look like one of sb's
// options.
TEST_F(QuSendTest, SendsANameThatStartsWithADash) {
  WriteFile(tree.door_icons + "/-Y.ICN", "dash");
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\-Y.ICN\r\nC:\\ICONS\\A.ICN\r\n");

  const auto [sender, received] = SendToReceiver();

  ASSERT_TRUE(sender.in_time);
  EXPECT_EQ(sender.exit_code, 0) << ReadFile(tree.door_stderr);
  EXPECT_EQ(received.exit_code, 0);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"-Y.ICN", "A.ICN"}));
  EXPECT_EQ(ReadFile(tree.caller_icons + "/-Y.ICN"), "dash");
  EXPECT_EQ(ReadFile(tree.caller_icons + "/A.ICN"), "a");
}

TEST_F(QuSendTest, RefusesWhatItCannotSend) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  struct Case {
    std::vector<std::string> args;
    std::string com2;
    bool list_file;
    std::string message;
  };
  const Case cases[] = {
      {{"2", ListDosPath}, "fd:3", false, "list file C:\\ICONS\\QU_VYSE.LST not found"},
      {{"2", ListDosPath}, tree.root.path() + "/no-such-tty", true, "no line for port 2"},
      {{"2", ListDosPath}, "fd:99", true, "no line for port 2"},
      {{"2", "C:\\ICONS\\QU_VYSE.LST"}, "fd:3", true, "usage"},
      {{"5", ListDosPath}, "fd:3", true, "usage"},
      {{}, "fd:3", true, "usage"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    shown += "QU_COM2=" + c.com2;
    std::remove(tree.ListFilePath().c_str());
    if (c.list_file) WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
    std::remove(tree.door_stderr.c_str());
    const Ended sender = RunSender(c.args, c.com2);
    ASSERT_TRUE(sender.in_time) << shown;
    EXPECT_NE(sender.exit_code, 0) << shown;
    const std::string messages = ReadFile(tree.door_stderr);
    EXPECT_TRUE(Holds(messages, c.message)) << shown << "\n" << messages;
  }
}

// Once the terminal has started receiving, a sender that gives up must take
// the terminal out of its receive again: else the door's closing scene goes
// into a YMODEM receiver.
TEST_F(QuSendTest, CancelsTheTerminalsReceiveWhenTheSenderFails) {
  const std::string no_sb = tree.root.path() + "/no_sb";
  ASSERT_EQ(mkdir(no_sb.c_str(), 0755), 0);
  // Takes the receiver's first request, then fails.
  const std::string failing_sb = FakeSb("failing_sb", "head -c 1 >/dev/null\nexit 1\n");
  ASSERT_FALSE(failing_sb.empty());
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {no_sb, "sb not found on PATH: install lrzsz"},
      {failing_sb + ":/usr/bin:/bin", "sb ended with 1"},
  };
  for (const Case& c : cases) {
    std::remove(tree.door_stderr.c_str());
    // The terminal has started: it asks for the first block with CRC.
    ASSERT_EQ(write(ends[0], "C", 1), 1);
    Launch sender = Sender({"2", ListDosPath}, "fd:3");
    sender.env["PATH"] = c.path;
    const Ended ended = WaitFor(Start(sender), std::chrono::seconds(40));
    ASSERT_TRUE(ended.in_time) << c.path;
    EXPECT_NE(ended.exit_code, 0) << c.path;
    const std::string messages = ReadFile(tree.door_stderr);
    EXPECT_TRUE(Holds(messages, c.message)) << c.path << "\n" << messages;
    EXPECT_EQ(Visible(WaitingOnTheLine()), Visible(CancelSequence)) << c.path;
  }
}

// sb is on the relay's pipes alone: the caller's line (a socket here), and
// whatever else qu_send was handed, stay out of sb's process.
TEST_F(QuSendTest, SbHasItsPipesAndNothingOfTheLine) {
  const std::string listing = tree.root.path() + "/sb_descriptors";
  const std::string dir =
      FakeSb("listing_sb", "fds=$(ls -l /proc/$$/fd)\necho \"$fds\" >" + listing + "\nexit 1\n");
  ASSERT_FALSE(dir.empty());
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  int other[2];
  ASSERT_EQ(pipe2(other, O_CLOEXEC), 0);
  struct stat line_info {};
  struct stat other_info {};
  ASSERT_EQ(fstat(ends[1], &line_info), 0);
  ASSERT_EQ(fstat(other[0], &other_info), 0);
  Launch sender = Sender({"2", ListDosPath}, "fd:3");
  sender.env["PATH"] = dir + ":/usr/bin:/bin";
  sender.fds.push_back({other[0], 4});
  const Ended ended = WaitFor(Start(sender), std::chrono::seconds(40));
  close(other[0]);
  close(other[1]);
  ASSERT_TRUE(ended.in_time);
  EXPECT_EQ(ended.exit_code, 1);
  const std::string fds = ReadFile(listing);
  ASSERT_TRUE(Holds(fds, " 0 -> pipe:[")) << fds;
  EXPECT_TRUE(Holds(fds, " 1 -> pipe:[")) << fds;
  EXPECT_TRUE(Holds(fds, " 2 -> pipe:[")) << fds;
  EXPECT_FALSE(Holds(fds, "socket:[" + std::to_string(line_info.st_ino) + "]")) << fds;
  EXPECT_FALSE(Holds(fds, "pipe:[" + std::to_string(other_info.st_ino) + "]")) << fds;
  // The line is qu_send's still: the terminal is let out of its receive.
  EXPECT_EQ(Visible(WaitingOnTheLine()), Visible(CancelSequence));
}

// However qu_send handles its own signals, sb starts with none of them held
// back (the door stops it by its process group) and with a hang-up and a
// closed pipe ignored, as lrzsz has always been run here.
TEST_F(QuSendTest, SbStartsWithTheStopSignalsLetThroughAndHangUpsIgnored) {
  const std::string dir = tree.root.path() + "/state_sb";
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(symlink(BuildProgram("signal_state").c_str(), (dir + "/sb").c_str()), 0);
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  const std::string state = tree.root.path() + "/sb_signals";
  Launch sender = Sender({"2", ListDosPath}, "fd:3");
  sender.env["PATH"] = dir + ":/usr/bin:/bin";
  sender.env["SIGNAL_STATE_FILE"] = state;
  const Ended ended = WaitFor(Start(sender), std::chrono::seconds(40));
  ASSERT_TRUE(ended.in_time);
  EXPECT_EQ(ended.exit_code, 1);
  EXPECT_EQ(ReadFile(state),
            "SIGHUP let through, ignored\n"
            "SIGINT let through, default\n"
            "SIGPIPE let through, ignored\n"
            "SIGALRM let through, default\n"
            "SIGTERM let through, default\n"
            "SIGCHLD let through, default\n");
}

// An sb that has stopped reading must not make qu_send take in all that the
// caller sends: the line is left unread, so that the caller's end fills up
// and waits.
TEST_F(QuSendTest, AnSbThatStopsReadingLeavesTheLineUnread) {
  const std::string dir = FakeSb("deaf_sb", "exec sleep 60\n");
  ASSERT_FALSE(dir.empty());
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  Launch launch = Sender({"2", ListDosPath}, "fd:3");
  launch.env["PATH"] = dir + ":/usr/bin:/bin";
  const pid_t sender = Start(launch);
  close(ends[1]);
  ends[1] = -1;
  ASSERT_TRUE(WaitForText(tree.door_stderr, "sending 1 file", std::chrono::seconds(10)));
  ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
  // Far more than the socket's buffers, qu_send's and sb's pipe together.
  constexpr std::size_t FarTooMuchBytes = 16 * 1024 * 1024;
  const std::string noise(4096, 'x');
  std::size_t taken = 0;
  while (taken < FarTooMuchBytes) {
    const ssize_t count = send(ends[0], noise.data(), noise.size(), MSG_NOSIGNAL);
    if (count > 0) {
      taken += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno != EAGAIN) break;
    // Full: it stays full when qu_send reads no more.
    pollfd ready{ends[0], POLLOUT, 0};
    if (poll(&ready, 1, 2000) == 0) break;
  }
  EXPECT_LT(taken, FarTooMuchBytes);
  ASSERT_EQ(kill(sender, SIGTERM), 0);
  const Ended ended = WaitFor(sender, std::chrono::seconds(10));
  ASSERT_TRUE(ended.in_time);
  EXPECT_EQ(ended.exit_code, 128 + SIGTERM);
}

TEST_F(QuSendTest, GivesUpWhenTheTerminalDoesNotStartWithinTwentySeconds) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  // A line end left over from the caller's answer does not count as a start.
  ASSERT_EQ(write(ends[0], "\n", 1), 1);
  const Ended sender = RunSender({"2", ListDosPath});
  ASSERT_TRUE(sender.in_time);
  EXPECT_NE(sender.exit_code, 0);
  EXPECT_GT(sender.elapsed_s, 19.0);
  EXPECT_LT(sender.elapsed_s, 30.0);
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "did not start receiving within 20 seconds")) << messages;
  // Asked for the transfer, the terminal may be waiting in its receive
  // without a word: it is let out all the same, after whatever sb tried
  // while it waited.
  const std::string line = WaitingOnTheLine();
  ASSERT_GE(line.size(), 16u) << Visible(line);
  EXPECT_EQ(Visible(line.substr(line.size() - 16)), Visible(CancelSequence)) << Visible(line);
}

// Whoever can write into the icon directory must not make the sender hand a
// caller any file it can read.
TEST_F(QuSendTest, SendsOnlyTheIconDirectorysOwnFiles) {
  ASSERT_TRUE(tree.PlantIconLinks());
  ASSERT_EQ(mkfifo((tree.door_icons + "/PIPE.ICN").c_str(), 0644), 0);
  WriteFile(tree.ListFilePath(),
            "C:\\ICONS\\SHADOW.ICN\r\nC:\\ICONS\\A.ICN\r\nC:\\ICONS\\PIPE.ICN\r\n"
            "C:\\ICONS\\GOOD.ICN\r\nC:\\ICONS\\HARD.ICN\r\n");

  const auto [sender, received] = SendToReceiver();

  ASSERT_TRUE(sender.in_time);
  EXPECT_NE(sender.exit_code, 0) << "three listed files were refused";
  EXPECT_EQ(received.exit_code, 0);
  EXPECT_EQ(ListNames(tree.caller_icons), (std::vector<std::string>{"A.ICN", "GOOD.ICN"}));
  EXPECT_EQ(ReadFile(tree.caller_icons + "/GOOD.ICN"), "real");
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "C:\\ICONS\\SHADOW.ICN is a link to " + tree.root.path() +
                                  "/secret, outside the icon directory; skipped"))
      << messages;
  EXPECT_TRUE(Holds(messages, "C:\\ICONS\\PIPE.ICN is a FIFO; skipped")) << messages;
  EXPECT_TRUE(Holds(messages,
                    "C:\\ICONS\\HARD.ICN has 2 names; a hard link may be a file from elsewhere: "
                    "make it a copy; skipped"))
      << messages;
}

// The door stops its sender when the BBS ends the door: the sender ends at
// once, its YMODEM sender with it, and leaves no copies behind.
TEST_F(QuSendTest, EndsAtOnceAndRemovesItsCopiesWhenStopped) {
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  const std::string copies = tree.root.path() + "/tmp";
  ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
  for (int signal_number : {SIGTERM, SIGINT}) {
    std::remove(tree.door_stderr.c_str());
    Launch launch = Sender({"2", ListDosPath}, "fd:3");
    launch.env["TMPDIR"] = copies;
    const pid_t sender = Start(launch);
    // sb is running on the copies, waiting for a receiver that never starts.
    std::vector<pid_t> sb;
    for (int i = 0; i < 200 && sb.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      sb = ChildrenOf(sender);
    }
    ASSERT_EQ(sb.size(), 1u) << "sb did not start";
    ASSERT_EQ(ListNames(copies).size(), 1u);
    ASSERT_EQ(kill(sender, signal_number), 0);
    const Ended ended = WaitFor(sender, std::chrono::seconds(10));
    ASSERT_TRUE(ended.in_time) << signal_number;
    EXPECT_EQ(ended.exit_code, 128 + signal_number);
    EXPECT_FALSE(Alive(sb[0])) << "sb outlived qu_send";
    EXPECT_TRUE(ListNames(copies).empty()) << "the copies were left behind";
    const std::string messages = ReadFile(tree.door_stderr);
    EXPECT_TRUE(Holds(messages, "stopped by signal " + std::to_string(signal_number))) << messages;
    // sb's name is said once, and a line it had no time to finish not at all.
    EXPECT_FALSE(Holds(messages, "sb: sb:")) << messages;
    EXPECT_FALSE(Holds(messages, "qu_send: sb:\n")) << messages;
  }
}

TEST_F(QuSendTest, AStopMidTransferLetsTheTerminalOutOfItsReceive) {
  ExpectAStopMidTransferToLetTheTerminalOut();
}

// --- The built-in sender (QU_SENDER=builtin) ------------------------------------

TEST_F(QuSendTest, TheBuiltInSenderSendsWhatSbSends) {
  sender_kind = "builtin";
  const std::string button = AllByteValues(5, 7);
  const std::string kilo = AllByteValues(8, 3);  // 2048 bytes, two whole 1K blocks
  WriteFile(tree.door_icons + "/button.icn", button);
  SetModified(tree.door_icons + "/button.icn", 1718000003);
  WriteFile(tree.door_icons + "/DISK.ICN", "disk");
  SetModified(tree.door_icons + "/DISK.ICN", 1600000000);
  WriteFile(tree.door_icons + "/-Y.ICN", "dash");
  WriteFile(tree.door_icons + "/EMPTY.ICN", "");
  SetModified(tree.door_icons + "/EMPTY.ICN", 1600000002);
  WriteFile(tree.door_icons + "/KILO.ICN", kilo);
  SetModified(tree.door_icons + "/KILO.ICN", 1600000004);
  WriteFile(tree.ListFilePath(),
            "C:\\ICONS\\BUTTON.ICN\r\nC:\\ICONS\\GONE.ICN\r\nC:\\ICONS\\DISK.ICN\r\n"
            "C:\\ICONS\\-Y.ICN\r\nC:\\ICONS\\EMPTY.ICN\r\nC:\\ICONS\\KILO.ICN\r\n");

  const auto [sender, received] = SendToReceiver(std::chrono::seconds(20));

  ASSERT_TRUE(sender.in_time);
  EXPECT_EQ(sender.exit_code, 1) << "a listed file was missing";
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "C:\\ICONS\\GONE.ICN not found")) << messages;
  EXPECT_TRUE(Holds(messages, "sent 5 files")) << messages;
  EXPECT_EQ(received.exit_code, 0);
  EXPECT_EQ(
      ListNames(tree.caller_icons),
      (std::vector<std::string>{"-Y.ICN", "BUTTON.ICN", "DISK.ICN", "EMPTY.ICN", "KILO.ICN"}));
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/BUTTON.ICN") == button);
  EXPECT_EQ(Modified(tree.caller_icons + "/BUTTON.ICN"), 1718000002);
  EXPECT_EQ(ReadFile(tree.caller_icons + "/DISK.ICN"), "disk");
  EXPECT_EQ(Modified(tree.caller_icons + "/DISK.ICN"), 1600000000);
  EXPECT_EQ(ReadFile(tree.caller_icons + "/-Y.ICN"), "dash");
  EXPECT_EQ(ReadFile(tree.caller_icons + "/EMPTY.ICN"), "");
  EXPECT_EQ(Modified(tree.caller_icons + "/EMPTY.ICN"), 1600000002);
  EXPECT_TRUE(ReadFile(tree.caller_icons + "/KILO.ICN") == kilo);
  EXPECT_EQ(Modified(tree.caller_icons + "/KILO.ICN"), 1600000004);
}

TEST_F(QuSendTest, TheBuiltInSenderGivesUpWhenTheTerminalDoesNotStartWithinTwentySeconds) {
  sender_kind = "builtin";
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  ASSERT_EQ(write(ends[0], "\n", 1), 1);
  const Ended sender = RunSender({"2", ListDosPath});
  ASSERT_TRUE(sender.in_time);
  EXPECT_EQ(sender.exit_code, 1);
  EXPECT_GT(sender.elapsed_s, 19.0);
  EXPECT_LT(sender.elapsed_s, 30.0);
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages,
                    "the caller's terminal did not start receiving within 20 seconds; "
                    "nothing sent"))
      << messages;
  EXPECT_EQ(Visible(WaitingOnTheLine()), Visible(CancelSequence));
}

// Whatever ended the transfer, a terminal that has started receiving is let
// out of it again.
TEST_F(QuSendTest, TheBuiltInSenderLetsTheTerminalOutWhenTheTransferFails) {
  sender_kind = "builtin";
  std::string line;
  const pid_t sender = StartWithBlockZero(line);
  ASSERT_GT(sender, 0) << Visible(line);
  char buffer[256];
  EXPECT_EQ(Visible(line.substr(0, 9)), Visible(std::string("\x01\x00\xff"
                                                            "A.ICN",
                                                            9)));
  // The terminal cancels.
  ASSERT_EQ(write(ends[0], "\x18\x18", 2), 2);
  const Ended ended = WaitFor(sender, std::chrono::seconds(20));
  ASSERT_TRUE(ended.in_time);
  EXPECT_EQ(ended.exit_code, 1);
  while (true) {
    const ssize_t count = read(ends[0], buffer, sizeof buffer);
    if (count <= 0) break;
    line.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(Visible(line.substr(133)), Visible(CancelSequence));
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "the transfer failed (the receiver cancelled)")) << messages;
}

// sb reads past noise for ever: a receiver gone from a noisy line, after it
// acknowledged block 0, once held qu_send (and the node's turn at the icons)
// as long as the noise went on. Noise answers nothing: the relay gives the
// transfer up after 60 seconds without an answer and lets the terminal out.
TEST_F(QuSendTest, ANoisyLineWithoutAReceiverIsGivenUpAfterSixtySeconds) {
  std::string line;
  const pid_t sender = StartWithBlockZero(line);
  ASSERT_GT(sender, 0) << Visible(line);
  char buffer[256];
  ASSERT_EQ(write(ends[0], "\x06", 1), 1);
  // A byte of noise a second, until qu_send ends or far past its limit.
  int status = 0;
  pid_t ended = 0;
  for (int second = 0; second < 150 && ended == 0; ++second) {
    send(ends[0], "x", 1, MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ended = waitpid(sender, &status, WNOHANG);
  }
  if (ended == 0) {
    kill(sender, SIGKILL);
    waitpid(sender, &status, 0);
    FAIL() << "still sending after 150 s of noise";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  while (true) {
    pollfd ready{ends[0], POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) break;
    const ssize_t count = read(ends[0], buffer, sizeof buffer);
    if (count <= 0) break;
    line.append(buffer, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(Visible(line.substr(line.size() - 16)), Visible(CancelSequence));
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "the transfer stalled; given up")) << messages;
}

TEST_F(QuSendTest, TheBuiltInSenderStoppedMidTransferLetsTheTerminalOut) {
  sender_kind = "builtin";
  ExpectAStopMidTransferToLetTheTerminalOut();
}

TEST_F(QuSendTest, TheBuiltInSenderEndsAtOnceAndRemovesItsCopiesWhenStopped) {
  sender_kind = "builtin";
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  const std::string copies = tree.root.path() + "/tmp";
  ASSERT_EQ(mkdir(copies.c_str(), 0755), 0);
  Launch launch = Sender({"2", ListDosPath}, "fd:3");
  launch.env["TMPDIR"] = copies;
  const pid_t sender = Start(launch);
  // The sender waits for a receiver that never starts.
  ASSERT_TRUE(WaitForText(tree.door_stderr, "sending 1 file", std::chrono::seconds(10)));
  ASSERT_EQ(kill(sender, SIGTERM), 0);
  const Ended ended = WaitFor(sender, std::chrono::seconds(10));
  ASSERT_TRUE(ended.in_time);
  EXPECT_EQ(ended.exit_code, 128 + SIGTERM);
  EXPECT_TRUE(ListNames(copies).empty()) << "the copies were left behind";
}

// The terminal was asked for the transfer before qu_send started: refusing
// the sender it is set to lets the terminal out of its receive too.
TEST_F(QuSendTest, RefusesASenderItDoesNotHave) {
  sender_kind = "zmodem";
  WriteFile(tree.door_icons + "/A.ICN", "a");
  WriteFile(tree.ListFilePath(), "C:\\ICONS\\A.ICN\r\n");
  const Ended sender = RunSender({"2", ListDosPath});
  ASSERT_TRUE(sender.in_time);
  EXPECT_EQ(sender.exit_code, 2);
  const std::string messages = ReadFile(tree.door_stderr);
  EXPECT_TRUE(Holds(messages, "QU_SENDER=zmodem is no sender (sb or builtin); nothing sent"))
      << messages;
  EXPECT_EQ(Visible(WaitingOnTheLine()), Visible(CancelSequence));
}

}  // namespace
