// The POSIX serial host through the port service, over real pseudo-terminals
// and socket pairs, with QU_COM1 naming the line.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/common/telnet.h"
#include "platform/posix/line_setting.h"
#include "platform/posix/loopback_test_support.h"
#include "platform/posix/posix_host.h"
#include "platform/posix/pty_test_support.h"
#include "platform/serial_port.h"
#include "tests/e2e/visible_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// Up to `count` bytes, as many as come within `timeout_ms`.
std::string ReadFor(int fd, std::size_t count, int timeout_ms) {
  std::string got;
  const auto start = Clock::now();
  while (got.size() < count) {
    const int left_ms = timeout_ms - static_cast<int>(MsSince(start));
    pollfd wanted{fd, POLLIN, 0};
    if (left_ms <= 0 || poll(&wanted, 1, left_ms) <= 0) break;
    char chunk[512];
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    ASSERT_GT(n, 0) << std::strerror(errno);
    done += static_cast<std::size_t>(n);
  }
}

// Whatever comes in, until nothing did for `ticks` or `count` bytes came.
std::string GetBytes(std::size_t count, std::int16_t ticks) {
  std::string got;
  while (got.size() < count) {
    const std::int16_t byte = SioGetByte(0, ticks);
    if (byte < 0) break;
    got.push_back(static_cast<char>(byte));
  }
  return got;
}

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

long long CpuMs() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000LL + t.tv_usec / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

void ExpectSameSettings(const termios& expected, const termios& actual) {
  EXPECT_EQ(actual.c_iflag, expected.c_iflag);
  EXPECT_EQ(actual.c_oflag, expected.c_oflag);
  EXPECT_EQ(actual.c_cflag, expected.c_cflag);
  EXPECT_EQ(actual.c_lflag, expected.c_lflag);
  EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
  EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
  EXPECT_EQ(std::memcmp(actual.c_cc, expected.c_cc, sizeof actual.c_cc), 0);
}

void ExpectRaw(const termios& settings) {
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
  EXPECT_EQ(
      settings.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | IXANY | ISTRIP | INPCK | PARMRK),
      0u);
  EXPECT_EQ(settings.c_oflag & OPOST, 0u);
  EXPECT_EQ(settings.c_cc[VMIN], 1);
  EXPECT_EQ(settings.c_cc[VTIME], 0);
}

class SerialLine : public ::testing::Test {
 protected:
  void SetUp() override { StartSerialHost(); }
  void TearDown() override {
    SioReleaseAll();
    unsetenv("QU_COM1");
  }

  // Enables port 0 (COM1) on `setting`, keeping the host's speed.
  std::int16_t Enable(const std::string& setting) {
    setenv("QU_COM1", setting.c_str(), 1);
    EXPECT_EQ(SioRxBuf(0, receive_buffer_, 4), 0);
    return SioReset(0, KeepPortSettings);
  }

 private:
  std::uint8_t receive_buffer_[128] = {};
};

// The door on the slave's path, the caller's terminal on the master.
class PtyLine : public SerialLine {
 protected:
  void SetUp() override {
    SerialLine::SetUp();
    char name[256] = {};
    ASSERT_EQ(openpty(&master_, &slave_, name, nullptr, nullptr), 0);
    slave_path_ = name;
    // A speed and stop bits of the host's choosing, which the door must keep.
    termios host{};
    ASSERT_EQ(tcgetattr(slave_, &host), 0);
    host.c_cflag |= CSTOPB;
    host.c_cflag &= ~HUPCL;
    cfsetispeed(&host, B2400);
    cfsetospeed(&host, B2400);
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &host), 0);
    ASSERT_EQ(tcgetattr(slave_, &host_settings_), 0);
  }
  void TearDown() override {
    SerialLine::TearDown();
    CloseMaster();
    close(slave_);
  }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  // Every later wait for a byte ends at once, and sending drops the bytes.
  void ExpectCallerGone() {
    for (int attempt = 0; attempt < 2; ++attempt) {
      const auto start = Clock::now();
      EXPECT_EQ(SioGetByte(0, 36), SioCode::Timeout);
      EXPECT_LT(MsSince(start), 500) << "waited although the caller had gone";
    }
    EXPECT_EQ(SioPutByte(0, 'x'), 0) << "a byte into a dead line is dropped, not failed";
  }
  termios SlaveSettings() {
    termios now{};
    EXPECT_EQ(tcgetattr(slave_, &now), 0);
    return now;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
  termios host_settings_{};
};

// The door on one end of a socket pair handed down as fd:N, the caller on
// the other.
class SocketLine : public SerialLine {
 protected:
  void SetUp() override {
    SerialLine::SetUp();
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    door_ = pair[0];
    caller_ = pair[1];
  }
  void TearDown() override {
    SerialLine::TearDown();
    close(door_);
    CloseCaller();
  }
  void CloseCaller() {
    if (caller_ >= 0) close(caller_);
    caller_ = -1;
  }
  std::int16_t EnableDoorEnd() { return Enable("fd:" + std::to_string(door_)); }

  int door_ = -1;
  int caller_ = -1;
};

// --- Pseudo-terminal ---------------------------------------------------------

TEST_F(PtyLine, EveryByteValueCrossesBothWaysUnchanged) {
  const std::string all = AllByteValues();
  // Opened by its path, or inherited as the BBS's own (blocking) descriptor.
  for (const std::string& setting : {slave_path_, "fd:" + std::to_string(slave_)}) {
    ASSERT_EQ(Enable(setting), 0) << setting;
    for (int value = 0; value < 256; ++value) {
      ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(value)), 0) << setting << " " << value;
    }
    ASSERT_EQ(SioFlush(0), 0) << setting;
    EXPECT_EQ(ReadFor(master_, 256, 300), all) << setting;

    WriteAll(master_, all);
    EXPECT_EQ(GetBytes(256, 9), all) << setting;
    EXPECT_EQ(SioGetByte(0, 0), SioCode::Timeout) << setting << ": more came than was sent";
    EXPECT_EQ(ReadFor(master_, 1, 50), "") << setting << ": echoed back to the caller";
    ASSERT_EQ(SioClose(0), 0);
  }
}

TEST_F(PtyLine, EnablingMakesTheLineRawButKeepsTheHostsControlFlags) {
  ASSERT_EQ(Enable(slave_path_), 0);
  const termios during = SlaveSettings();
  ExpectRaw(during);
  EXPECT_EQ(during.c_cflag, host_settings_.c_cflag);
  EXPECT_EQ(cfgetospeed(&during), B2400);
  EXPECT_EQ(cfgetispeed(&during), B2400);
}

TEST_F(PtyLine, ClosingGivesBackTheSettingsTheLineHad) {
  ASSERT_EQ(Enable(slave_path_), 0);
  ASSERT_EQ(SioPutByte(0, 'x'), 0);
  ASSERT_EQ(SioClose(0), 0);
  ExpectSameSettings(host_settings_, SlaveSettings());
  EXPECT_EQ(ReadFor(master_, 1, 300), "x") << "output lost at release";
}

TEST_F(PtyLine, ADeviceTheDoorOpenedIsClosedWithHupclOffAnInheritedOneKeepsIt) {
  termios with_hupcl = host_settings_;
  with_hupcl.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &with_hupcl), 0);
  const struct {
    std::string setting;
    bool hupcl_after;
  } cases[] = {{slave_path_, false}, {"fd:" + std::to_string(slave_), true}};
  for (const auto& c : cases) {
    ASSERT_EQ(Enable(c.setting), 0) << c.setting;
    ASSERT_EQ(SioClose(0), 0) << c.setting;
    EXPECT_EQ((SlaveSettings().c_cflag & HUPCL) != 0, c.hupcl_after) << c.setting;
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &with_hupcl), 0);
  }
  EXPECT_TRUE(IsOpen(slave_)) << "an inherited descriptor was closed";
}

TEST_F(PtyLine, AChildGetsTheRawLineAndTheDoorItsOwnSettingsAfterwards) {
  ASSERT_EQ(Enable(slave_path_), 0);
  SioSuspendAll();
  // The sender needs the line 8-bit clean, as the door had it.
  ExpectRaw(SlaveSettings());
  // As lrzsz does, the child leaves XON/XOFF on.
  termios child = host_settings_;
  child.c_iflag |= IXON | IXOFF;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &child), 0);
  SioResumeAll();
  ExpectRaw(SlaveSettings());
  WriteAll(master_, "\x11\x13\r\n");
  EXPECT_EQ(GetBytes(4, 9), "\x11\x13\r\n");
}

TEST_F(PtyLine, AnEmergencyRestorePutsBackTheSettingsAtOnce) {
  termios with_hupcl = host_settings_;
  with_hupcl.c_cflag |= HUPCL;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &with_hupcl), 0);
  ASSERT_EQ(Enable(slave_path_), 0);
  ExpectRaw(SlaveSettings());
  SerialEmergencyRestore();
  ExpectSameSettings(host_settings_, SlaveSettings());  // HUPCL off: DTR stays up
}

TEST_F(PtyLine, FarEndClosingDropsCarrierAndEndsWaitsAtOnce) {
  ASSERT_EQ(Enable(slave_path_), 0);
  EXPECT_GT(SioCarrier(0), 0);
  CloseMaster();
  EXPECT_EQ(SioCarrier(0), 0);
  ExpectCallerGone();
}

TEST_F(PtyLine, FarEndClosingIsFoundByReadingToo) {
  ASSERT_EQ(Enable(slave_path_), 0);
  CloseMaster();
  ExpectCallerGone();
  EXPECT_EQ(SioCarrier(0), 0);
}

TEST_F(PtyLine, FarEndClosingEndsAWaitInProgress) {
  ASSERT_EQ(Enable(slave_path_), 0);
  std::thread hang_up([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CloseMaster();
  });
  const auto start = Clock::now();
  const std::int16_t got = SioGetByte(0, 36);  // about two seconds
  const long long waited_ms = MsSince(start);
  hang_up.join();
  EXPECT_EQ(got, SioCode::Timeout);
  EXPECT_LT(waited_ms, 600);
  EXPECT_EQ(SioCarrier(0), 0);
}

// The sysop's terminal closing sends SIGHUP; a pty line that is not the
// controlling terminal still has its caller.
TEST_F(PtyLine, AHangUpSignalFromAnotherTerminalLeavesTheCallerConnected) {
  for (const std::string& setting : {slave_path_, "fd:" + std::to_string(slave_)}) {
    ASSERT_EQ(Enable(setting), 0) << setting;
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(SioCarrier(0), 1) << setting;
    const auto start = Clock::now();
    EXPECT_EQ(SioGetByte(0, 2), SioCode::Timeout) << setting;
    EXPECT_GE(MsSince(start), 105) << setting << ": the wait ended as if the caller had gone";
    EXPECT_EQ(SioPutByte(0, 'x'), 0) << setting;
    EXPECT_EQ(SioFlush(0), 0) << setting;
    EXPECT_EQ(ReadFor(master_, 1, 300), "x") << setting;
    ASSERT_EQ(SioClose(0), 0);
  }
}

// On the controlling terminal SIGHUP is the caller hanging up, whether the
// line is named by its path or is standard input and output.
TEST_F(PtyLine, AHangUpSignalOnTheControllingTerminalDropsCarrier) {
  for (const bool on_stdio : {false, true}) {
    const pid_t child = posix_test::StartChild([&] {
      if (setsid() < 0) return 2;
      // Without O_NOCTTY the pty becomes this session's controlling terminal.
      const int terminal = open(slave_path_.c_str(), O_RDWR);
      if (terminal < 0 || tcgetsid(terminal) != getsid(0)) return 3;
      if (on_stdio) {
        dup2(terminal, STDIN_FILENO);
        dup2(terminal, STDOUT_FILENO);
        unsetenv("QU_COM1");
      } else {
        setenv("QU_COM1", slave_path_.c_str(), 1);
      }
      StartSerialHost();
      std::uint8_t buffer[128];
      if (SioRxBuf(0, buffer, 4) != 0 || SioReset(0, KeepPortSettings) != 0) return 4;
      if (SioCarrier(0) != 1) return 5;
      raise(SIGHUP);
      if (SioCarrier(0) != 0) return 6;
      if (SioGetByte(0, 36) != SioCode::Timeout) return 7;
      SioReleaseAll();
      return 0;
    });
    EXPECT_EQ(posix_test::WaitChild(child), 0) << (on_stdio ? "stdio" : slave_path_);
  }
}

// --- A hang-up behind bytes the door has not taken -----------------------------

// A line without DCD, the caller's end of it, and its hang-up.
struct HangUpCase {
  const char* line;
  std::function<std::int16_t()> enable;
  std::function<void(const std::string&)> send;
  std::function<void()> hang_up;
};

// On a pty the caller's end is the master; on a socket its peer.
void ForEachLineWithoutDcd(const std::function<void(const HangUpCase&)>& test) {
  {
    int master = -1;
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string path = name;
    test({"pty",
          [&] {
            setenv("QU_COM1", path.c_str(), 1);
            static std::uint8_t buffer[128];
            return SioRxBuf(0, buffer, 4) == 0 ? SioReset(0, KeepPortSettings) : std::int16_t{-1};
          },
          [&](const std::string& bytes) { WriteAll(master, bytes); },
          [&] {
            close(master);
            master = -1;
          }});
    SioReleaseAll();
    if (master >= 0) close(master);
    close(slave);
  }
  {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    test({"socket",
          [&] {
            setenv("QU_COM1", ("fd:" + std::to_string(pair[0])).c_str(), 1);
            static std::uint8_t buffer[128];
            return SioRxBuf(0, buffer, 4) == 0 ? SioReset(0, KeepPortSettings) : std::int16_t{-1};
          },
          [&](const std::string& bytes) { WriteAll(pair[1], bytes); },
          [&] {
            close(pair[1]);
            pair[1] = -1;
          }});
    SioReleaseAll();
    close(pair[0]);
    if (pair[1] >= 0) close(pair[1]);
  }
  unsetenv("QU_COM1");
}

// "u" CR LF: the door reads the answer up to its CR and then waits without
// reading, asking only whether the caller is there (as while another node
// sends). The LF left behind must not hide the hang-up, and is still read.
TEST(HangUpBehindBytes, ADoorThatStoppedReadingLearnsOfTheHangUp) {
  StartSerialHost();
  ForEachLineWithoutDcd([](const HangUpCase& c) {
    ASSERT_EQ(c.enable(), 0) << c.line;
    c.send("u\r\n");
    EXPECT_EQ(GetBytes(2, 18), "u\r") << c.line;
    EXPECT_EQ(SioCarrier(0), 1) << c.line;
    c.hang_up();
    SioCarrier(0);  // may still count the bytes the door was taking
    EXPECT_EQ(SioCarrier(0), 0) << c.line << ": the LF in the read-ahead hid the hang-up";
    EXPECT_EQ(SioGetByte(0, 18), '\n') << c.line << ": a byte sent before the hang-up was lost";
    EXPECT_EQ(SioGetByte(0, 18), SioCode::Timeout) << c.line;
    EXPECT_EQ(SioCarrier(0), 0) << c.line;
  });
}

// A line typed just before the hang-up, read as the door reads a line (the
// carrier asked before every byte), arrives whole: the hang-up comes once
// the door has begun to take it.
TEST(HangUpBehindBytes, ALineSentJustBeforeTheHangUpIsReadWhole) {
  StartSerialHost();
  ForEachLineWithoutDcd([](const HangUpCase& c) {
    ASSERT_EQ(c.enable(), 0) << c.line;
    c.send("abc\r");
    std::string line;
    bool hung_up = false;
    while (SioCarrier(0) > 0) {
      const std::int16_t got = SioGetByte(0, 18);
      if (!hung_up) {
        c.hang_up();
        hung_up = true;
      }
      if (got == '\r') break;
      if (got >= 0) line.push_back(static_cast<char>(got));
    }
    EXPECT_EQ(line, "abc") << c.line;
    EXPECT_EQ(SioCarrier(0), 0) << c.line;
  });
}

// --- Socket handed down ------------------------------------------------------

TEST_F(SocketLine, EveryByteValueCrossesBothWaysUnchanged) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  const std::string all = AllByteValues();
  for (int value = 0; value < 256; ++value) {
    ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(value)), 0) << value;
  }
  ASSERT_EQ(SioFlush(0), 0);
  EXPECT_EQ(ReadFor(caller_, 256, 300), all);
  WriteAll(caller_, all);
  EXPECT_EQ(GetBytes(256, 9), all);
  EXPECT_EQ(SioGetByte(0, 0), SioCode::Timeout) << "more came than was sent";
}

// What waits on the line is passed over without a byte of the door's going
// out first; what comes after the door's next flush is read as ever.
TEST_F(SocketLine, WhatWaitsIsPassedOverBeforeTheCollectedBytesGo) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  WriteAll(caller_, "3\r");
  for (const char c : std::string("RIP?"))
    ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(c)), 0);
  // Given time to arrive, as keys typed before the door started.
  ReadFor(caller_, 1, 50);
  EXPECT_EQ(SioRxClear(0), 2);
  EXPECT_EQ(ReadFor(caller_, 1, 50), "") << "the collected bytes went before the clear";
  EXPECT_EQ(SioRxClear(0), 0);
  ASSERT_EQ(SioFlush(0), 0);
  EXPECT_EQ(ReadFor(caller_, 4, 300), "RIP?");
  WriteAll(caller_, "R");
  EXPECT_EQ(GetBytes(1, 9), "R");
  EXPECT_EQ(SioRxClear(1), SioCode::NotEnabled);
}

TEST_F(SocketLine, ClosingLeavesTheInheritedDescriptorOpen) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  ASSERT_EQ(SioClose(0), 0);
  EXPECT_TRUE(IsOpen(door_));
  WriteAll(door_, "still");
  EXPECT_EQ(ReadFor(caller_, 5, 300), "still");
}

TEST_F(SocketLine, PeerClosingDropsCarrierOnceWhatItSentIsRead) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  WriteAll(caller_, "ab\r");
  CloseCaller();
  EXPECT_GT(SioCarrier(0), 0) << "bytes sent before hanging up still count";
  EXPECT_EQ(GetBytes(4, 9), "ab\r");
  EXPECT_EQ(SioCarrier(0), 0);
  const auto start = Clock::now();
  EXPECT_EQ(SioGetByte(0, 36), SioCode::Timeout);
  EXPECT_LT(MsSince(start), 500);
}

TEST_F(SocketLine, PeerClosingDropsCarrier) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  EXPECT_GT(SioCarrier(0), 0);
  CloseCaller();
  EXPECT_EQ(SioCarrier(0), 0);
  EXPECT_EQ(SioPutByte(0, 'x'), 0) << "a byte into a dead line is dropped, not failed";
}

TEST_F(SocketLine, BytesSentAfterThePeerLeftAreDroppedWithoutSigpipe) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  CloseCaller();
  for (const char c : std::string("goodbye")) EXPECT_EQ(SioPutByte(0, c), 0);
}

TEST_F(SocketLine, DroppingDtrShutsTheSocketDown) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  EXPECT_EQ(SioSetDtr(0, 'R'), 1);
  ASSERT_EQ(SioSetDtr(0, 'C'), 0);
  pollfd wanted{caller_, POLLIN, 0};
  ASSERT_EQ(poll(&wanted, 1, 300), 1);
  char byte;
  EXPECT_EQ(read(caller_, &byte, 1), 0) << "the caller's end sees no hang-up";
  EXPECT_EQ(SioCarrier(0), 0);
  EXPECT_EQ(SioSetDtr(0, 'r'), 0);
}

// A socket never raises SIGHUP for itself: the signal came from elsewhere.
TEST_F(SocketLine, AHangUpSignalLeavesTheCallerConnected) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(SioCarrier(0), 1);
  WriteAll(caller_, "u");
  EXPECT_EQ(SioGetByte(0, 9), 'u');
}

TEST_F(SocketLine, NothingToReadWaitsTheTicksGiven) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  const auto start = Clock::now();
  EXPECT_EQ(SioGetByte(0, 2), SioCode::Timeout);
  const long long waited_ms = MsSince(start);
  EXPECT_GE(waited_ms, 105);  // 2 ticks are 109.9 ms
  EXPECT_LT(waited_ms, 5000) << "a wait far past its ticks";
  EXPECT_GT(SioCarrier(0), 0);
}

TEST_F(SocketLine, WaitingForABytesBurnsNoCpu) {
  ASSERT_EQ(EnableDoorEnd(), 0);
  const long long cpu_before_ms = CpuMs();
  const auto start = Clock::now();
  EXPECT_EQ(SioGetByte(0, 18), SioCode::Timeout);
  EXPECT_GE(MsSince(start), 980);  // 18 ticks are 988.7 ms
  EXPECT_LT(CpuMs() - cpu_before_ms, 50);
}

TEST_F(SocketLine, AByteTheLineCannotTakeInTimeAnswersTimeout) {
  const int small_bytes = 4096;
  ASSERT_EQ(setsockopt(door_, SOL_SOCKET, SO_SNDBUF, &small_bytes, sizeof small_bytes), 0);
  ASSERT_EQ(EnableDoorEnd(), 0);
  ASSERT_EQ(SioFlow(0, 2), 0);
  const std::string chunk(1024, 'f');
  while (send(door_, chunk.data(), chunk.size(), MSG_DONTWAIT) > 0) {
  }
  ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << std::strerror(errno);
  EXPECT_EQ(SioPutByte(0, 'x'), 0) << "collected";
  const auto start = Clock::now();
  EXPECT_EQ(SioFlush(0), SioCode::Timeout);
  const long long waited_ms = MsSince(start);
  EXPECT_GE(waited_ms, 105);
  EXPECT_LT(waited_ms, 5000) << "a wait far past its ticks";
  EXPECT_GT(SioCarrier(0), 0);
}

// --- Bursts that the line takes in parts --------------------------------------

// Bytes that tell where they stood: any loss, repeat or swap shows.
std::string Numbered(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < count; ++i) bytes += std::to_string(i) + ",";
  bytes.resize(count);
  return bytes;
}

// Sends `bytes` on port 0 and flushes; true when every call answered 0.
bool SendAllThenFlush(const std::string& bytes) {
  for (const char byte : bytes) {
    if (SioPutByte(0, static_cast<std::uint8_t>(byte)) != 0) return false;
  }
  return SioFlush(0) == 0;
}

// The door sends far more than the line holds while the far end reads
// slowly: every burst goes out in the parts the line takes, nothing fails,
// and the far end gets every byte in order. By path (our own non-blocking
// descriptor), inherited (the BBS's blocking one, never made non-blocking)
// and as a socket.
TEST_F(PtyLine, ABurstTheLineTakesInPartsArrivesWhole) {
  const std::string bytes = Numbered(300 * 1024);
  for (const std::string& setting : {slave_path_, "fd:" + std::to_string(slave_)}) {
    ASSERT_EQ(Enable(setting), 0) << setting;
    const int flags_before = fcntl(slave_, F_GETFL);
    std::string got;
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      got = ReadFor(master_, bytes.size(), 20000);
    });
    const bool all_taken = SendAllThenFlush(bytes);
    reader.join();
    EXPECT_TRUE(all_taken) << setting;
    EXPECT_TRUE(got == bytes) << setting << ": " << got.size() << " of " << bytes.size();
    EXPECT_EQ(fcntl(slave_, F_GETFL), flags_before) << setting << ": the BBS's descriptor changed";
    ASSERT_EQ(SioClose(0), 0);
  }
}

TEST_F(SocketLine, ABurstTheLineTakesInPartsArrivesWhole) {
  const int small_bytes = 4096;
  ASSERT_EQ(setsockopt(door_, SOL_SOCKET, SO_SNDBUF, &small_bytes, sizeof small_bytes), 0);
  ASSERT_EQ(setsockopt(caller_, SOL_SOCKET, SO_RCVBUF, &small_bytes, sizeof small_bytes), 0);
  ASSERT_EQ(EnableDoorEnd(), 0);
  const int flags_before = fcntl(door_, F_GETFL);
  const std::string bytes = Numbered(64 * 1024);
  std::string got;
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    got = ReadFor(caller_, bytes.size(), 20000);
  });
  const bool all_taken = SendAllThenFlush(bytes);
  reader.join();
  EXPECT_TRUE(all_taken);
  EXPECT_TRUE(got == bytes) << got.size() << " of " << bytes.size();
  EXPECT_EQ(fcntl(door_, F_GETFL), flags_before) << "the BBS's descriptor changed";
}

// A caller that stops reading stalls the line: an inherited pty, whose
// blocking write would wait for good, still answers -1 after the wait.
TEST_F(PtyLine, AStalledLineAnswersTimeoutOnAnInheritedDescriptorToo) {
  for (const std::string& setting : {slave_path_, "fd:" + std::to_string(slave_)}) {
    ASSERT_EQ(Enable(setting), 0) << setting;
    ASSERT_EQ(SioFlow(0, 2), 0);
    std::int16_t result = 0;
    // Nothing reads the master: the pty fills, then the burst stalls.
    for (int i = 0; i < 4 * 1024 * 1024 && result == 0; ++i) result = SioPutByte(0, 's');
    if (result == 0) result = SioFlush(0);
    EXPECT_EQ(result, SioCode::Timeout) << setting;
    EXPECT_GT(SioCarrier(0), 0) << setting;
    // The far end drains what the line held, and the line works again.
    while (!ReadFor(master_, 64 * 1024, 100).empty()) {
    }
    EXPECT_EQ(SioPutByte(0, 'k'), 0) << setting;
    EXPECT_EQ(SioFlush(0), 0) << setting;
    EXPECT_EQ(ReadFor(master_, 1, 1000), "k") << setting;
    ASSERT_EQ(SioClose(0), 0);
  }
}

// --- A door held up just after arming its write alarm -------------------------

// While `hold_up_after_arming` is set, every timer armed is followed by a
// pause longer than the write alarm, which then goes off before the write
// it was armed for has begun: as on a loaded machine, under a tracer, or
// when the door is stopped and continued. The host's own calls come here:
// the program's definition comes before the C library's.
bool hold_up_after_arming = false;
int held_up_arms = 0;
constexpr long HoldUpNs = 30 * 1000000L;

}  // namespace

extern "C" int setitimer(int which, const itimerval* value, itimerval* old_value) noexcept {
  using Setitimer = int (*)(int, const itimerval*, itimerval*);
  static const auto library_setitimer = reinterpret_cast<Setitimer>(dlsym(RTLD_NEXT, "setitimer"));
  const int result = library_setitimer(which, value, old_value);
  const bool arming =
      value != nullptr && (value->it_value.tv_sec != 0 || value->it_value.tv_usec != 0);
  if (result == 0 && arming && hold_up_after_arming) {
    ++held_up_arms;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += HoldUpNs;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
  }
  return result;
}

namespace {

// Why the child below did not see the flush answer -1 in time.
enum HeldUpOutcome : int {
  TimedOut = 0,
  NotEnabled = 10,
  NotFilled = 11,
  AlarmUnexpected = 12,
  FlushAnswered = 13,
};

// Writes into the pipe's write end until it is full, then leaves it blocking.
bool FillPipe(int write_end) {
  const int flags = fcntl(write_end, F_GETFL);
  if (flags == -1 || fcntl(write_end, F_SETFL, flags | O_NONBLOCK) != 0) return false;
  const std::string chunk(1024, 'p');
  while (write(write_end, chunk.data(), chunk.size()) > 0) {
  }
  const bool full = errno == EAGAIN || errno == EWOULDBLOCK;
  return fcntl(write_end, F_SETFL, flags) == 0 && full;
}

// A stalled caller, and a door held up between arming the alarm and its
// write: the flush still answers -1 after the flow wait rather than block in
// the write until the caller reads again. In a child process, which may
// take over standard input and output, and which a blocked write would
// leave hanging instead of the suite.
TEST_F(PtyLine, AStalledLineAnswersTimeoutWhenTheDoorIsHeldUpBeforeItsWrite) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // Without the tests' own checks: a failure's report would go to the full
  // pipe that may stand in for standard output.
  const auto enable = [](const std::string& setting) {
    static std::uint8_t receive_buffer[128];
    setenv("QU_COM1", setting.c_str(), 1);
    return SioRxBuf(0, receive_buffer, 4) == 0 && SioReset(0, KeepPortSettings) == 0;
  };
  const struct {
    const char* line;
    std::function<bool()> enable_and_fill;
    bool alarmed;  // written through the BBS's own blocking descriptor
  } cases[] = {
      {"a pty by path",
       [&] { return enable(slave_path_) && posix_test::FillTerminal(slave_path_); }, false},
      {"a pty inherited as fd:N",
       [&] {
         return enable("fd:" + std::to_string(slave_)) && posix_test::FillTerminal(slave_path_);
       },
       true},
      {"standard output a pipe",
       [&] {
         dup2(slave_, STDIN_FILENO);
         dup2(pipe_ends[1], STDOUT_FILENO);
         return enable("") && FillPipe(STDOUT_FILENO);
       },
       true},
  };
  for (const auto& c : cases) {
    std::fflush(stdout);
    const pid_t child = posix_test::StartChild([&]() -> int {
      if (!c.enable_and_fill()) return NotFilled;
      if (SioFlow(0, 2) != 0 || SioPutByte(0, 'x') != 0) return NotEnabled;
      hold_up_after_arming = true;
      const std::int16_t result = SioFlush(0);
      hold_up_after_arming = false;
      if (result != SioCode::Timeout) return FlushAnswered;
      return (held_up_arms > 0) == c.alarmed ? TimedOut : AlarmUnexpected;
    });
    const int outcome = posix_test::WaitChildWithin(child, 15000);
    EXPECT_EQ(outcome, TimedOut) << c.line
                                 << (outcome == -2 ? ": the write blocked until killed" : "");
  }
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// --- Standard input and output ------------------------------------------------

TEST_F(SocketLine, UnsetMeansStandardInputAndOutput) {
  std::fflush(stdout);
  const int saved_in = dup(STDIN_FILENO);
  const int saved_out = dup(STDOUT_FILENO);
  ASSERT_GE(saved_in, 0);
  ASSERT_GE(saved_out, 0);
  dup2(door_, STDIN_FILENO);
  dup2(door_, STDOUT_FILENO);
  // Nothing may be reported until standard output is back.
  std::uint8_t buffer[128];
  unsetenv("QU_COM1");
  const std::int16_t rx = SioRxBuf(0, buffer, 4);
  const std::int16_t reset = SioReset(0, KeepPortSettings);
  const std::int16_t put = SioPutByte(0, 'A') == 0 ? SioFlush(0) : -99;
  const std::string sent = ReadFor(caller_, 1, 300);
  const ssize_t answered = write(caller_, "B", 1);
  const std::int16_t got = SioGetByte(0, 9);
  const std::int16_t closed = SioClose(0);
  const bool still_open = IsOpen(STDIN_FILENO) && IsOpen(STDOUT_FILENO);
  dup2(saved_in, STDIN_FILENO);
  dup2(saved_out, STDOUT_FILENO);
  close(saved_in);
  close(saved_out);

  EXPECT_EQ(rx, 0);
  EXPECT_EQ(reset, 0);
  EXPECT_EQ(put, 0);
  EXPECT_EQ(sent, "A");
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(got, 'B');
  EXPECT_EQ(closed, 0);
  EXPECT_TRUE(still_open);
}

// --- Lines that cannot be had ---------------------------------------------------

TEST_F(SerialLine, ALineThatCannotBeOpenedIsABadOrMissingUart) {
  char file_path[] = "/tmp/qu_serial_XXXXXX";
  const int file = mkstemp(file_path);
  ASSERT_GE(file, 0);
  close(file);
  const std::string cases[] = {"/nonexistent/ttyQU0", "fd:abc",    "fd:",    "fd:-3",
                               "fd:987654",           "/dev/null", file_path};
  for (const std::string& setting : cases) {
    EXPECT_EQ(Enable(setting), SioCode::NoUart) << setting;
    EXPECT_EQ(SioPutByte(0, 'x'), SioCode::NotEnabled) << setting;
  }
  struct stat info {};
  ASSERT_EQ(stat(file_path, &info), 0);
  EXPECT_EQ(info.st_size, 0) << "a file named as the line was written";
  unlink(file_path);
}

TEST_F(SerialLine, PortFourIsABadPort) {
  std::uint8_t buffer[128];
  EXPECT_EQ(SioRxBuf(4, buffer, 4), SioCode::BadPort);
  EXPECT_EQ(SioReset(4, KeepPortSettings), SioCode::BadPort);
}

// --- Clock -------------------------------------------------------------------

TEST(SerialTicks, CountEighteenPointTwoASecondSinceLocalMidnight) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const double seconds_of_day = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
  const std::uint32_t start = SioTicks();
  if (seconds_of_day > 86390) GTEST_SKIP() << "too close to midnight";
  EXPECT_NEAR(static_cast<double>(start), seconds_of_day * 18.2065, 20.0);

  std::this_thread::sleep_for(std::chrono::milliseconds(550));  // 10.0 ticks
  const std::uint32_t later = SioTicks();
  EXPECT_GE(later - start, 9u);
  EXPECT_LE(later - start, 11u);
}

}  // namespace

// --- Telnet on the line, and connect-back lines --------------------------------

namespace {

using namespace std::string_literals;

const std::string DoorRequests = "\xFF\xFB\x00\xFF\xFD\x00"s;   // WILL BINARY, DO BINARY
const std::string CallerAgrees = "\xFF\xFD\x00\xFF\xFB\x00"s;   // DO BINARY, WILL BINARY
const std::string CallerRefuses = "\xFF\xFE\x00\xFF\xFC\x00"s;  // DONT BINARY, WONT BINARY

class TelnetSocketLine : public SocketLine {
 protected:
  std::int16_t EnableTelnet(const std::string& option = ",telnet") {
    return Enable("fd:" + std::to_string(door_) + option);
  }
  void Put(const std::string& bytes) {
    for (const char c : bytes) ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(c)), 0);
    ASSERT_EQ(SioFlush(0), 0);
  }
};

TEST_F(TelnetSocketLine, TheDoorAsksForBinaryAndEveryByteValueCrossesBothWays) {
  ASSERT_EQ(EnableTelnet(), 0);
  EXPECT_EQ(ReadFor(caller_, 6, 300), DoorRequests);
  WriteAll(caller_, CallerAgrees);
  EXPECT_EQ(SioGetByte(0, 9), SioCode::Timeout) << "an answer read as data";
  EXPECT_EQ(ReadFor(caller_, 1, 100), "") << "the caller's answers were answered";
  Put(AllByteValues() + "\r\n");
  std::string doubled = AllByteValues();
  doubled.insert(255, 1, '\xFF');
  EXPECT_EQ(ReadFor(caller_, 259, 300), doubled + "\r\n");
  WriteAll(caller_, doubled + "\r\x00"s);
  EXPECT_EQ(GetBytes(258, 9), AllByteValues() + "\r\x00"s);
}

TEST_F(TelnetSocketLine, CommandsAmongTheCallersBytesAreAnsweredAndLeftOut) {
  ASSERT_EQ(EnableTelnet(), 0);
  ReadFor(caller_, 6, 300);
  WriteAll(caller_, "1.12\xFF"s);
  WriteAll(caller_,
           "\xF1"
           "3\xFF\xFD"s);  // NOP, then DO split from its option
  EXPECT_EQ(GetBytes(4, 9), "1.12");
  WriteAll(caller_, "\x01\xFF\xFA\x18\x01\xFF\xF0\r"s);  // ECHO, a subnegotiation
  EXPECT_EQ(GetBytes(3, 9), "3\r");
  EXPECT_EQ(ReadFor(caller_, 3, 300), "\xFF\xFC\x01"s) << "DO ECHO not refused";
}

// Commands among keys passed over are answered as ever; only data counts.
TEST_F(TelnetSocketLine, PassingOverWhatWaitsStillAnswersItsCommands) {
  ASSERT_EQ(EnableTelnet(), 0);
  ReadFor(caller_, 6, 300);
  WriteAll(caller_, "3\xFF\xFD\x01\r"s);  // DO ECHO among the keys
  ReadFor(caller_, 1, 50);
  EXPECT_EQ(SioRxClear(0), 2);
  EXPECT_EQ(ReadFor(caller_, 3, 300), "\xFF\xFC\x01"s) << "DO ECHO not refused";
}

TEST_F(TelnetSocketLine, ACallerWithoutBinaryGetsAndSendsCrNul) {
  ASSERT_EQ(EnableTelnet(), 0);
  ReadFor(caller_, 6, 300);
  WriteAll(caller_, CallerRefuses);
  EXPECT_EQ(SioGetByte(0, 9), SioCode::Timeout);
  Put("!|*\r\n\r\xFF");
  EXPECT_EQ(ReadFor(caller_, 10, 300), "!|*\r\x00\n\r\x00\xFF\xFF"s);
  WriteAll(caller_, "s\r\x00u\r\n"s);
  EXPECT_EQ(GetBytes(5, 9), "s\ru\r\n");
}

TEST_F(TelnetSocketLine, AHandedOverSessionGoesOnWithoutAsking) {
  ASSERT_EQ(EnableTelnet(",telnet=nnnn"), 0);
  Put("\r");
  EXPECT_EQ(ReadFor(caller_, 3, 300), "\r\x00"s) << "asked again, or BINARY taken as on";
  ASSERT_EQ(SioClose(0), 0);
  ASSERT_EQ(EnableTelnet(",telnet=yyyy"), 0);
  Put("\r");
  EXPECT_EQ(ReadFor(caller_, 2, 300), "\r");
}

TEST_F(TelnetSocketLine, AChildIsToldTheSessionAsItStands) {
  ASSERT_EQ(EnableTelnet(), 0);
  ReadFor(caller_, 6, 300);
  WriteAll(caller_, "\xFF\xFD\x00"s);  // DO BINARY only: the other request stays asked
  EXPECT_EQ(SioGetByte(0, 9), SioCode::Timeout);
  SioSuspendAll();
  EXPECT_STREQ(std::getenv("QU_COM1"), ("fd:" + std::to_string(door_) + ",telnet=yann").c_str());
  SioResumeAll();
  EXPECT_STREQ(std::getenv("QU_COM1"), ("fd:" + std::to_string(door_) + ",telnet").c_str());
  EXPECT_EQ(ReadFor(caller_, 1, 100), "") << "the session was started again";
}

// The door read up to a CR from an NVT and an IAC when it handed the line
// over: the child's session goes on from there, so the NUL that belongs to
// the CR and the command's rest reach it as no data.
TEST_F(TelnetSocketLine, AChildGoesOnFromTheByteWhereTheDoorStoppedReading) {
  ASSERT_EQ(EnableTelnet(), 0);
  ReadFor(caller_, 6, 300);
  WriteAll(caller_, CallerRefuses);
  EXPECT_EQ(SioGetByte(0, 9), SioCode::Timeout);
  WriteAll(caller_, "u\r\xFF"s);
  EXPECT_EQ(GetBytes(2, 9), "u\r");
  SioSuspendAll();
  const std::string handed = std::getenv("QU_COM1");
  SioResumeAll();
  EXPECT_EQ(handed, "fd:" + std::to_string(door_) + ",telnet=nnnnrc");
  LineSetting setting;
  std::string error;
  ASSERT_TRUE(ParseLineSetting(handed.c_str(), setting, error)) << error;
  TelnetSession child;
  ASSERT_TRUE(ReadTelnetSessionText(setting.telnet_session, child));
  std::string rest =
      "\xFB\x01\x00"
      "C"s;  // WILL ECHO, the CR's NUL, the receiver's start
  std::string replies;
  rest.resize(
      TelnetReceive(child, reinterpret_cast<std::uint8_t*>(rest.data()), rest.size(), replies));
  EXPECT_EQ(Visible(rest), "C");
  EXPECT_EQ(Visible(replies), Visible("\xFF\xFE\x01"s));
}

// A subnegotiation that never ends does not swallow the caller's answers:
// past its limit they are data again, and the sysop's log says why.
TEST_F(TelnetSocketLine, ASubnegotiationWithoutItsEndSwallowsNoAnswer) {
  TempDir logs;
  const std::string log = logs.File("log");
  setenv("QU_LOG", log.c_str(), 1);
  unsetenv("QU_CONSOLE");
  StartConsoleHost();
  ASSERT_EQ(EnableTelnet(",telnet=yyyy"), 0);
  WriteAll(caller_, "\xFF\xFA\x1F\x00\x50\x00\x18"s + std::string(2000, '\0'));
  WriteAll(caller_, "u\r");
  // The option, its four bytes and 1019 NULs are the 1024 taken out.
  EXPECT_EQ(Visible(GetBytes(983, 18)), Visible(std::string(981, '\0') + "u\r"));
  EXPECT_EQ(SioGetByte(0, 1), SioCode::Timeout);
  EXPECT_NE(ReadFile(log).find("note: telnet: a subnegotiation of option 31 from the caller ran "
                               "past 1024 bytes without its end"),
            std::string::npos)
      << ReadFile(log);
  unsetenv("QU_LOG");
  StartConsoleHost();
}

// A BBS listening for its door on a loopback port.
class ConnectBackLine : public SerialLine {
 protected:
  void SetUp() override {
    SerialLine::SetUp();
    ASSERT_FALSE(listener_.port.empty());
    port_ = listener_.port;
  }
  void TearDown() override {
    SerialLine::TearDown();
    if (bbs_ >= 0) close(bbs_);
  }
  void Accept() {
    bbs_ = accept(listener_.fd, nullptr, nullptr);
    ASSERT_GE(bbs_, 0);
  }
  posix_test::LoopbackListener listener_;
  int bbs_ = -1;
  std::string port_;
};

TEST_F(ConnectBackLine, TheDoorConnectsAndHandsItsConnectionToAChild) {
  ASSERT_EQ(Enable("tcp:127.0.0.1:" + port_), 0);
  Accept();
  WriteAll(bbs_, AllByteValues());
  EXPECT_EQ(GetBytes(256, 9), AllByteValues());
  for (int value = 0; value < 256; ++value) {
    ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(value)), 0);
  }
  ASSERT_EQ(SioFlush(0), 0);
  EXPECT_EQ(ReadFor(bbs_, 256, 300), AllByteValues());

  SioSuspendAll();
  const std::string child = std::getenv("QU_COM1");
  ASSERT_TRUE(child.starts_with("fd:")) << child;
  const int fd = std::atoi(child.c_str() + 3);
  EXPECT_EQ(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "the child would not inherit it";
  WriteAll(fd, "sender");
  EXPECT_EQ(ReadFor(bbs_, 6, 300), "sender");
  SioResumeAll();
  EXPECT_STREQ(std::getenv("QU_COM1"), ("tcp:127.0.0.1:" + port_).c_str());
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);

  ASSERT_EQ(SioSetDtr(0, 'C'), 0);
  EXPECT_EQ(ReadFor(bbs_, 1, 300), "") << "dropping DTR left the connection up";
  EXPECT_EQ(SioCarrier(0), 0);
}

TEST_F(ConnectBackLine, ClosingEndsTheConnection) {
  ASSERT_EQ(Enable("tcp:127.0.0.1:" + port_ + ",telnet"), 0);
  Accept();
  EXPECT_EQ(ReadFor(bbs_, 6, 300), DoorRequests);
  ASSERT_EQ(SioClose(0), 0);
  pollfd wanted{bbs_, POLLIN, 0};
  ASSERT_EQ(poll(&wanted, 1, 2000), 1);
  char byte;
  EXPECT_EQ(read(bbs_, &byte, 1), 0);
}

TEST_F(ConnectBackLine, ARefusedConnectionIsABadOrMissingUart) {
  listener_.Close();
  EXPECT_EQ(Enable("tcp:127.0.0.1:" + port_), SioCode::NoUart);
}

}  // namespace
