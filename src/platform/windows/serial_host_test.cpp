// The serial port service on a Windows host, over a socket handed to it as
// a BBS hands one down (QU_COM1=socket:N): the far end is a loopback TCP
// connection in this very process.
#include <gtest/gtest.h>
#include <windows.h>
#include <winsock2.h>

#include <string>

#include "platform/serial_port.h"
#include "platform/windows/socket_pair_test_support.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_host.h"
#include "tests/support/exit_code.h"

namespace {

using windows_test::SocketPair;

std::uint8_t ring[128];

class WindowsSerialHost : public ::testing::Test {
 protected:
  void SetUp() override {
    StartStopHandling();
    SetEnvValue("QU_COM1", "socket:" + std::to_string(static_cast<unsigned long long>(pair.bbs)));
    ASSERT_EQ(SioRxBuf(0, ring, 4), 0);
    ASSERT_EQ(SioReset(0, KeepPortSettings), 0);
  }
  void TearDown() override {
    SioReleaseAll();
    ClearEnvValue("QU_COM1");
    StartStopHandling();
  }
  SocketPair pair;
};

TEST_F(WindowsSerialHost, BytesGoBothWaysAndTheBbsKeepsItsSocket) {
  for (char c : std::string("RIP?\r\n")) ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(c)), 0);
  ASSERT_EQ(SioFlush(0), 0);
  EXPECT_EQ(pair.Receive(6), "RIP?\r\n");
  const std::string answer =
      "\x00\xff"
      "RIPSCRIP015410\r";
  send(pair.caller, answer.data(), static_cast<int>(answer.size()), 0);
  std::string got;
  for (std::size_t i = 0; i < answer.size(); ++i) {
    const std::int16_t byte = SioGetByte(0, 36);
    ASSERT_GE(byte, 0) << i;
    got += static_cast<char>(byte);
  }
  EXPECT_EQ(got, answer);
  EXPECT_EQ(SioGetByte(0, 1), SioCode::Timeout);
  EXPECT_GT(SioCarrier(0), 0);
  ASSERT_EQ(SioClose(0), 0);
  // The door closed only a socket of its own: the BBS's still works.
  const char after[] = "back at the BBS";
  EXPECT_EQ(send(pair.bbs, after, sizeof after - 1, 0), static_cast<int>(sizeof after - 1));
  EXPECT_EQ(pair.Receive(sizeof after - 1), after);
}

TEST_F(WindowsSerialHost, TheCallerHangingUpTakesTheCarrierAndLaterBytesAreDropped) {
  send(pair.caller, "ab", 2, 0);
  shutdown(pair.caller, SD_BOTH);
  closesocket(pair.caller);
  pair.caller = INVALID_SOCKET;
  // What the caller sent before leaving is still there to read.
  EXPECT_EQ(SioGetByte(0, 36), 'a');
  EXPECT_GT(SioCarrier(0), 0);
  EXPECT_EQ(SioGetByte(0, 36), 'b');
  EXPECT_EQ(SioGetByte(0, 36), SioCode::Timeout);
  EXPECT_EQ(SioCarrier(0), 0);
  EXPECT_EQ(SioPutByte(0, 'x'), 0);
  EXPECT_EQ(SioFlush(0), 0);
}

// "u" CR LF, read up to its CR: the LF left behind must not hide the
// caller's hang-up from a door that only asks for the carrier (as while
// another node sends), and is still read.
TEST_F(WindowsSerialHost, AHangUpBehindALineFeedTheDoorHasNotTakenIsSeen) {
  send(pair.caller, "u\r\n", 3, 0);
  EXPECT_EQ(SioGetByte(0, 36), 'u');
  EXPECT_EQ(SioGetByte(0, 36), '\r');
  shutdown(pair.caller, SD_BOTH);
  closesocket(pair.caller);
  pair.caller = INVALID_SOCKET;
  SioCarrier(0);  // may still count the bytes the door was taking
  int carrier = 1;
  // The hang-up reaches the door's end of the loopback connection soon.
  for (int i = 0; i < 250 && carrier != 0; ++i) {
    carrier = SioCarrier(0);
    if (carrier != 0) Sleep(20);
  }
  EXPECT_EQ(carrier, 0);
  EXPECT_EQ(SioGetByte(0, 36), '\n');
  EXPECT_EQ(SioGetByte(0, 1), SioCode::Timeout);
}

// What waits on the line is passed over without a byte of the door's going
// out first; what comes after the door's next flush is read as ever.
TEST_F(WindowsSerialHost, WhatWaitsIsPassedOverBeforeTheCollectedBytesGo) {
  send(pair.caller, "3\r", 2, 0);
  Sleep(50);  // arrived, as keys typed before the door started
  for (char c : std::string("RIP?")) ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(c)), 0);
  EXPECT_EQ(SioRxClear(0), 2);
  EXPECT_EQ(SioRxClear(0), 0);
  ASSERT_EQ(SioFlush(0), 0);
  EXPECT_EQ(pair.Receive(4), "RIP?");
  send(pair.caller, "R", 1, 0);
  EXPECT_EQ(SioGetByte(0, 36), 'R');
}

TEST_F(WindowsSerialHost, DroppingDtrEndsTheCall) {
  ASSERT_EQ(SioSetDtr(0, 'C'), 0);
  EXPECT_EQ(SioSetDtr(0, 'R'), 0);
  EXPECT_EQ(SioCarrier(0), 0);
  EXPECT_EQ(pair.Receive(1), "");  // the far end sees the end of the stream
}

// A Ctrl-C, or the console closing, ends the run from the wait it comes in,
// with SIGINT's exit code, and the line is given back on the door's thread.
TEST_F(WindowsSerialHost, AStopEndsTheRunFromTheWaitItComesIn) {
  RequestStop();
  EXPECT_EQ(ExitCodeOf([] { SioGetByte(0, 18); }), 130);
  // Once the run is ending, giving the line back is not cut short again.
  EXPECT_EQ(SioClose(0), 0);
}

// Standard input and output on pipes, as Synchronet's standard I/O mode
// starts a door (QU_COM1=stdio).
class WindowsStdioPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    StartStopHandling();
    ASSERT_TRUE(CreatePipe(&to_door_read, &to_door, nullptr, 0));
    ASSERT_TRUE(CreatePipe(&from_door, &from_door_write, nullptr, 0));
    saved_input = GetStdHandle(STD_INPUT_HANDLE);
    saved_output = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, to_door_read);
    SetStdHandle(STD_OUTPUT_HANDLE, from_door_write);
    SetEnvValue("QU_COM1", "stdio");
    ASSERT_EQ(SioRxBuf(0, ring, 4), 0);
    ASSERT_EQ(SioReset(0, KeepPortSettings), 0);
  }
  void TearDown() override {
    SioReleaseAll();
    ClearEnvValue("QU_COM1");
    SetStdHandle(STD_INPUT_HANDLE, saved_input);
    SetStdHandle(STD_OUTPUT_HANDLE, saved_output);
    for (HANDLE handle : {to_door_read, to_door, from_door, from_door_write}) {
      if (handle != nullptr) CloseHandle(handle);
    }
  }
  std::string Receive(DWORD count) const {
    std::string got(count, '\0');
    DWORD n = 0;
    ReadFile(from_door, got.data(), count, &n, nullptr);
    got.resize(n);
    return got;
  }
  HANDLE to_door_read = nullptr;
  HANDLE to_door = nullptr;
  HANDLE from_door = nullptr;
  HANDLE from_door_write = nullptr;
  HANDLE saved_input = nullptr;
  HANDLE saved_output = nullptr;
};

TEST_F(WindowsStdioPipes, BytesGoBothWaysAndTheBbsClosingThePipeTakesTheCarrier) {
  for (char c : std::string("RIP?\r\n")) ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(c)), 0);
  ASSERT_EQ(SioFlush(0), 0);
  EXPECT_EQ(Receive(6), "RIP?\r\n");
  // Nothing has come yet: that is no hang-up.
  EXPECT_EQ(SioGetByte(0, 1), SioCode::Timeout);
  EXPECT_GT(SioCarrier(0), 0);
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(to_door, "a\xff", 2, &put, nullptr));
  CloseHandle(to_door);
  to_door = nullptr;
  // What the caller sent before leaving is still there to read.
  EXPECT_EQ(SioGetByte(0, 36), 'a');
  EXPECT_GT(SioCarrier(0), 0);
  EXPECT_EQ(SioGetByte(0, 36), 0xff);
  EXPECT_EQ(SioGetByte(0, 36), SioCode::Timeout);
  EXPECT_EQ(SioCarrier(0), 0);
  EXPECT_EQ(SioPutByte(0, 'x'), 0);
}

// One handle both ways (handle:N of a duplex pipe): asked how much it holds,
// since a thread waiting to read would hold the door's writes back.
TEST(WindowsDuplexPipe, BytesGoBothWaysAndTheFarEndClosingTakesTheCarrier) {
  StartStopHandling();
  const std::wstring name = L"\\\\.\\pipe\\vyse_test_" + std::to_wstring(GetCurrentProcessId());
  HANDLE bbs = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                4096, 4096, 0, nullptr);
  ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
  const HANDLE door = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(door, INVALID_HANDLE_VALUE);
  SetEnvValue("QU_COM1", "handle:" + std::to_string(HandleToULong(door)));
  ASSERT_EQ(SioRxBuf(0, ring, 4), 0);
  ASSERT_EQ(SioReset(0, KeepPortSettings), 0);
  for (char c : std::string("RIP?")) ASSERT_EQ(SioPutByte(0, static_cast<std::uint8_t>(c)), 0);
  ASSERT_EQ(SioFlush(0), 0);
  char got[4] = {};
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(bbs, got, 4, &n, nullptr));
  EXPECT_EQ(std::string(got, n), "RIP?");
  EXPECT_EQ(SioGetByte(0, 1), SioCode::Timeout);
  EXPECT_GT(SioCarrier(0), 0);
  ASSERT_TRUE(WriteFile(bbs, "y", 1, &n, nullptr));
  EXPECT_EQ(SioGetByte(0, 36), 'y');
  CloseHandle(bbs);
  EXPECT_EQ(SioGetByte(0, 36), SioCode::Timeout);
  EXPECT_EQ(SioCarrier(0), 0);
  SioReleaseAll();
  ClearEnvValue("QU_COM1");
  // An inherited handle is the BBS's: the door never closes it.
  EXPECT_NE(GetFileType(door), static_cast<DWORD>(FILE_TYPE_UNKNOWN));
  CloseHandle(door);
}

}  // namespace
