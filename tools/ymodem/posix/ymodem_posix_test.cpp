// Both ends as whole transfers over sockets against lrzsz's sb and rb, and
// the receiver's files on a real directory.
#include "ymodem/posix/ymodem_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/pty_test_support.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/waits.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "ymodem/ymodem_test_support.h"

namespace {

using namespace std::string_literals;

void WriteFile(const std::string& path, const std::string& content, std::int64_t mtime_s) {
  std::ofstream(path, std::ios::binary) << content;
  const timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
  utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// An lrzsz program in `dir` with `line` as its standard input and output.
pid_t StartLrzsz(const std::vector<std::string>& args, const std::string& dir, int line) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(line, 0);
    dup2(line, 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code, or -1 when it did not end within 30 s (it is then killed).
int WaitExit(pid_t pid) {
  for (int i = 0; i < 3000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

struct Line {
  Line() { socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends); }
  ~Line() {
    for (int end : ends) {
      if (end >= 0) close(end);
    }
  }
  void CloseFar() {
    close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};  // ours, the far end's
};

const std::string Awkward = "\x18\x18\x18\xff\xff\x11\x13\r\n\r\x04\x01\x02\x06\x15\x1a"s;

struct Named {
  std::string name;
  std::string content;
  std::int64_t mtime_s;
};

const std::vector<Named>& SomeIcons() {
  static const std::vector<Named> icons = {
      {"EMPTY.ICN", "", 1600000000},
      {"ONE.ICN", "x", 1600000002},
      {"KILO.ICN", Pattern(2048, 1), 1718000002},
      {"AWK.ICN", Awkward + Pattern(1500, 2) + Awkward, 1718000004},
      {"TAIL.ICN", Pattern(1024 + 100, 3), 946684800},
  };
  return icons;
}

void ExpectReceived(const std::string& dir, const std::vector<Named>& files) {
  std::vector<std::string> names;
  for (const Named& file : files) {
    names.push_back(file.name);
    EXPECT_TRUE(ReadFile(dir + "/" + file.name) == file.content) << file.name;
    EXPECT_EQ(Modified(dir + "/" + file.name), file.mtime_s) << file.name;
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(ListNames(dir), names);
}

TEST(YmodemOverSockets, OurSenderToLrzszRb) {
  TempDir from;
  TempDir to;
  std::vector<std::string> names;
  for (const Named& file : SomeIcons()) {
    WriteFile(from.path() + "/" + file.name, file.content, file.mtime_s);
    names.push_back(file.name);
  }
  YmodemSender sender;
  std::string error;
  ASSERT_TRUE(SendFilesFromDirectory(from.path(), names, sender, error)) << error;
  Line line;
  const pid_t rb = StartLrzsz({"rb", "-u", "-y", "-q"}, to.path(), line.ends[1]);
  line.CloseFar();
  EXPECT_EQ(RunSender(sender, DescriptorLine(line.ends[0], DescriptorWriter(line.ends[0], 10000))),
            LineEnd::Finished);
  EXPECT_EQ(sender.outcome, SendOutcome::Sent) << SendOutcomeText(sender);
  EXPECT_EQ(WaitExit(rb), 0);
  ExpectReceived(to.path(), SomeIcons());
}

TEST(YmodemOverSockets, LrzszSbToOurReceiver) {
  TempDir from;
  TempDir to;
  std::vector<std::string> args = {"sb", "-k", "-q", "--"};
  for (const Named& file : SomeIcons()) {
    WriteFile(from.path() + "/" + file.name, file.content, file.mtime_s);
    args.push_back(file.name);
  }
  // An icon the terminal has already, older: it is replaced.
  WriteFile(to.path() + "/KILO.ICN", "old", 1500000000);
  Line line;
  const pid_t sb = StartLrzsz(args, from.path(), line.ends[1]);
  line.CloseFar();
  YmodemReceiver receiver;
  receiver.sink = DirectorySink(to.path());
  EXPECT_EQ(
      RunReceiver(receiver, DescriptorLine(line.ends[0], DescriptorWriter(line.ends[0], 10000))),
      LineEnd::Finished);
  EXPECT_EQ(receiver.outcome, ReceiveOutcome::Received) << ReceiveOutcomeText(receiver);
  EXPECT_EQ(WaitExit(sb), 0);
  ExpectReceived(to.path(), SomeIcons());
  EXPECT_EQ(receiver.received.size(), SomeIcons().size());
}

TEST(YmodemOverSockets, ACallerWhoHangsUpMidFileKeepsNoPartOfIt) {
  TempDir to;
  Line line;
  YmodemReceiver receiver;
  receiver.sink = DirectorySink(to.path());
  SendFile file;
  file.name = "HALF.ICN";
  std::string bytes =
      HeaderBlock(file, 3000, 1, 3000, true) + DataBlock(1, Pattern(1024, 1), 1024, true);
  ASSERT_EQ(write(line.ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  line.CloseFar();
  EXPECT_EQ(
      RunReceiver(receiver, DescriptorLine(line.ends[0], DescriptorWriter(line.ends[0], 10000))),
      LineEnd::HungUp);
  EXPECT_EQ(receiver.outcome, ReceiveOutcome::Stopped);
  EXPECT_TRUE(ListNames(to.path()).empty());
}

// Descriptors this process has open now.
std::size_t OpenDescriptors() {
  return ListNames("/proc/self/fd").size();
}

// A sparse file of nothing but NULs, as large as the file system takes: 4 GiB
// where it can, at least 64 MiB. Its size, or 0 when it could not be made.
std::int64_t MakeSparseFile(const std::string& path) {
  std::ofstream(path, std::ios::binary).close();
  for (const std::uintmax_t size : {4ull << 30, 1ull << 30, 256ull << 20, 64ull << 20}) {
    std::error_code failed;
    std::filesystem::resize_file(path, size, failed);
    if (!failed) return static_cast<std::int64_t>(size);
  }
  return 0;
}

// Data block `number` of 1024 NULs, whose CRC is 0.
std::string NulBlock(std::uint8_t number) {
  return "\x02"s + static_cast<char>(number) + static_cast<char>(~number) +
         std::string(1024, '\0') + "\x00\x00"s;
}

struct BigFileSend {
  BigFileSend() {
    size = MakeSparseFile(dir.path() + "/BIG.ICN");
    descriptors_before = OpenDescriptors();
    std::string error;
    sent = SendFilesFromDirectory(dir.path(), {"BIG.ICN"}, sender, error);
    StartSending(sender, 0);
  }
  std::string Answer(std::string_view bytes) {
    SenderTake(sender, bytes, 0);
    std::string out = std::move(sender.output);
    sender.output.clear();
    SenderWake(sender, 0);
    return out;
  }
  TempDir dir;
  std::int64_t size = 0;
  std::size_t descriptors_before = 0;
  bool sent = false;
  YmodemSender sender;
};

// The sender holds a block of a file, never the file: an icon of gigabytes
// goes out with the same few kilobytes as one of a hundred bytes.
// A stop that came after the transfer last looked at the record, before it
// went to sleep for its receiver: held back outside the host's waits, it
// ends that sleep at once. Without that both ends wait out a limit a minute
// long. Each end runs in a child of its own, which the stop ends for good.
TEST(YmodemOverSockets, AStopBeforeTheSleepEndsItAtOnce) {
  const std::function<int()> ends[] = {
      [] {
        Line line;
        YmodemSender sender;
        sender.limits.start_ms = 60000;
        sender.files = {SendFile{"A.ICN", 1, 0}};
        return RunSender(sender,
                         DescriptorLine(line.ends[0], DescriptorWriter(line.ends[0], 1000))) ==
                       LineEnd::Stopped
                   ? 0
                   : 1;
      },
      [] {
        Line line;
        YmodemReceiver receiver;
        receiver.limits.retry_ms = 60000;
        return RunReceiver(receiver,
                           DescriptorLine(line.ends[0], DescriptorWriter(line.ends[0], 1000))) ==
                       LineEnd::Stopped
                   ? 0
                   : 1;
      },
  };
  for (const auto& end : ends) {
    const pid_t child = posix_test::StartChild([&end] {
      StartStopSignals();
      HoldWakingSignals();
      raise(SIGTERM);
      return end();
    });
    // Far inside the minute either would otherwise have waited.
    EXPECT_EQ(posix_test::WaitChildWithin(child, 30000), 0);
  }
}

TEST(SendFilesFromDirectory, SendsAHugeFileABlockAtATimeAndClosesIt) {
  BigFileSend big;
  ASSERT_GE(big.size, 64 << 20);
  ASSERT_TRUE(big.sent);
  const std::string header = big.Answer("C");
  const std::string announced = "BIG.ICN\0"s + std::to_string(big.size) + " ";
  EXPECT_EQ(header.substr(0, 3), "\x01\x00\xff"s);
  EXPECT_EQ(header.substr(3, announced.size()), announced);
  EXPECT_EQ(big.Answer("\x06"), "");
  EXPECT_EQ(OpenDescriptors(), big.descriptors_before + 1);
  EXPECT_TRUE(big.Answer("C") == NulBlock(1));
  for (int number = 2; number <= 8; ++number) {
    EXPECT_TRUE(big.Answer("\x06") == NulBlock(static_cast<std::uint8_t>(number))) << number;
  }
  EXPECT_LE(big.sender.output.capacity(), 4096u);
  EXPECT_LE(big.sender.last_sent.capacity(), 4096u);
  EXPECT_LE(big.sender.block_data.capacity(), 4096u);
  big.Answer("\x18\x18");
  EXPECT_EQ(big.sender.outcome, SendOutcome::Cancelled);
  EXPECT_EQ(OpenDescriptors(), big.descriptors_before);
}

TEST(SendFilesFromDirectory, ClosesTheFileWhenTheSenderGoesMidFile) {
  std::size_t before = 0;
  {
    BigFileSend big;
    ASSERT_TRUE(big.sent);
    before = big.descriptors_before;
    big.Answer("C");
    big.Answer("\x06");
    EXPECT_TRUE(big.Answer("C") == NulBlock(1));
    EXPECT_EQ(OpenDescriptors(), before + 1);
  }
  EXPECT_EQ(OpenDescriptors(), before);
}

// A file cut short on the disk while it is sent ends the transfer as
// unreadable (the glue then cancels it) instead of sending what is not there.
TEST(SendFilesFromDirectory, FailsOnAFileCutShortWhileItIsSent) {
  BigFileSend big;
  ASSERT_TRUE(big.sent);
  big.Answer("C");
  big.Answer("\x06");
  EXPECT_TRUE(big.Answer("C") == NulBlock(1));
  std::filesystem::resize_file(big.dir.path() + "/BIG.ICN", 1500);
  EXPECT_EQ(big.Answer("\x06"), "");
  EXPECT_EQ(big.sender.outcome, SendOutcome::Unreadable);
  EXPECT_EQ(SendOutcomeText(big.sender), "BIG.ICN got shorter while it was sent (1500 of " +
                                             std::to_string(big.size) + " bytes)");
  EXPECT_EQ(OpenDescriptors(), big.descriptors_before);
}

// Block 0's size is the opened file's: one changed after it was listed is
// sent as it is now.
TEST(SendFilesFromDirectory, AnnouncesTheSizeOfTheFileItOpensAndClosesItAtItsEnd) {
  TempDir dir;
  WriteFile(dir.path() + "/A.ICN", "listed", 1600000000);
  YmodemSender sender;
  std::string error;
  ASSERT_TRUE(SendFilesFromDirectory(dir.path(), {"A.ICN"}, sender, error)) << error;
  WriteFile(dir.path() + "/A.ICN", "now", 1600000000);
  const std::size_t before = OpenDescriptors();
  StartSending(sender, 0);
  std::string wire;
  for (const char* answer : {"C", "\x06", "C", "\x06", "\x06", "C", "\x06"}) {
    SenderTake(sender, answer, 0);
    wire += sender.output;
    sender.output.clear();
    SenderWake(sender, 0);
  }
  const std::string header = "A.ICN\0"s + "3 13727410000 ";
  EXPECT_EQ(wire.substr(0, 3 + header.size()), "\x01\x00\xff"s + header);
  EXPECT_EQ(wire.substr(133, 8), "\x01\x01\xfe"s + "now" + "\x1a\x1a");
  EXPECT_EQ(sender.outcome, SendOutcome::Sent);
  EXPECT_EQ(OpenDescriptors(), before);
}

TEST(DirectorySink, StoresWholeFilesOnlyUnderTheirLastNameComponent) {
  TempDir dir;
  WriteFile(dir.path() + "/OLD.ICN", "old", 1500000000);
  ReceiveSink sink = DirectorySink(dir.path());
  struct Case {
    std::string sent;
    bool accepted;
    std::string stored;
  };
  const Case cases[] = {
      {"NEW.ICN", true, "NEW.ICN"},
      {"OLD.ICN", true, "OLD.ICN"},
      {"../../OUT.ICN", true, "OUT.ICN"},
      {"C:\\ICONS\\DOS.ICN", true, "DOS.ICN"},
      {"..", false, ""},
      {"sub/.", false, ""},
  };
  for (const Case& c : cases) {
    ReceivedHeader header;
    header.name = c.sent;
    header.mtime_s = 1718000002;
    ASSERT_EQ(sink.begin(header), c.accepted) << c.sent;
    if (!c.accepted) continue;
    ASSERT_TRUE(sink.write("new ")) << c.sent;
    ASSERT_TRUE(sink.write(c.sent)) << c.sent;
    // Until it is whole, nothing shows under its name.
    EXPECT_NE(ReadFile(dir.path() + "/" + c.stored), "new " + c.sent) << c.sent;
    ASSERT_TRUE(sink.finish()) << c.sent;
    EXPECT_EQ(ReadFile(dir.path() + "/" + c.stored), "new " + c.sent) << c.sent;
    EXPECT_EQ(Modified(dir.path() + "/" + c.stored), 1718000002) << c.sent;
  }
  // A file abandoned halfway leaves nothing, and the one it would replace stays.
  ReceivedHeader header;
  header.name = "OLD.ICN";
  ASSERT_TRUE(sink.begin(header));
  ASSERT_TRUE(sink.write("half"));
  sink.abandon();
  EXPECT_EQ(ReadFile(dir.path() + "/OLD.ICN"), "new OLD.ICN");
  EXPECT_EQ(ListNames(dir.path()),
            (std::vector<std::string>{"DOS.ICN", "NEW.ICN", "OLD.ICN", "OUT.ICN"}));
}

}  // namespace
