// Standard input on a pipe, read by a thread: what the BBS writes arrives in
// order, the pipe's end is a hang-up only once all before it is taken, and a
// child run in the middle gets the bytes meant for it and gives back the
// rest. The pipes are made here as a BBS makes them (CreatePipe).
#include "platform/windows/pipe_reader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>

namespace {

// An upper bound only: every wait here ends as soon as its bytes are there.
constexpr DWORD ArrivalLimitMs = 10000;

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  Pipe() { CreatePipe(&read, &write, nullptr, 0); }
  ~Pipe() {
    if (read != nullptr) CloseHandle(read);
    CloseWrite();
  }
  void Write(const std::string& bytes) const {
    DWORD put = 0;
    ASSERT_TRUE(WriteFile(write, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  }
  void CloseWrite() {
    if (write != nullptr) CloseHandle(write);
    write = nullptr;
  }
};

// `count` bytes from the reader, or fewer if it reports anything but data.
std::string TakeBytes(PipeReader& reader, std::size_t count) {
  std::string got;
  while (got.size() < count) {
    std::uint8_t buffer[64];
    std::size_t n = 0;
    if (reader.Take(buffer, sizeof buffer, ArrivalLimitMs, n) != PipeReader::Result::Data) break;
    got.append(reinterpret_cast<const char*>(buffer), n);
  }
  return got;
}

std::string ReadChild(HANDLE child, DWORD count) {
  std::string got(count, '\0');
  DWORD n = 0;
  if (!ReadFile(child, got.data(), count, &n, nullptr)) return "(failed)";
  got.resize(n);
  return got;
}

TEST(PipeReader, BytesArriveInOrderAndTheEndOfThePipeIsAHangUpAfterThem) {
  Pipe bbs;
  PipeReader reader;
  ASSERT_TRUE(reader.Start(bbs.read));
  bbs.Write(std::string("RIP\x00\xff\r", 6));
  EXPECT_EQ(TakeBytes(reader, 6), std::string("RIP\x00\xff\r", 6));
  bbs.Write("yz");
  bbs.CloseWrite();
  // What the caller sent before leaving is still there to read.
  EXPECT_EQ(TakeBytes(reader, 2), "yz");
  std::uint8_t byte = 0;
  std::size_t n = 0;
  EXPECT_EQ(reader.Take(&byte, 1, ArrivalLimitMs, n), PipeReader::Result::Gone);
  EXPECT_EQ(n, 0u);
  reader.Stop();
}

// A look that waits for nothing (the carrier test) must not read an open pipe
// as a hang-up.
TEST(PipeReader, AnOpenPipeWithNothingInItIsNoHangUp) {
  Pipe bbs;
  PipeReader reader;
  ASSERT_TRUE(reader.Start(bbs.read));
  std::uint8_t byte = 0;
  std::size_t n = 0;
  EXPECT_EQ(reader.Take(&byte, 1, 0, n), PipeReader::Result::Nothing);
  reader.Stop();
}

// The child reads its own pipe: it gets what the door had not taken and
// what comes while it runs; what it leaves unread is the door's again, in
// the order it came.
TEST(PipeReader, AChildGetsItsBytesAndWhatItLeavesComesBack) {
  Pipe bbs;
  PipeReader reader;
  ASSERT_TRUE(reader.Start(bbs.read));
  bbs.Write("Cx");
  const HANDLE child = reader.StartRelay();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ReadChild(child, 1), "C");
  bbs.Write("yz");
  reader.EndRelay();
  EXPECT_EQ(TakeBytes(reader, 3), "xyz");
  // The door's line goes on as before.
  bbs.Write("k");
  EXPECT_EQ(TakeBytes(reader, 1), "k");
  reader.Stop();
}

TEST(PipeReader, TheCallerHangingUpWhileAChildRunsEndsTheChildsInput) {
  Pipe bbs;
  PipeReader reader;
  ASSERT_TRUE(reader.Start(bbs.read));
  const HANDLE child = reader.StartRelay();
  ASSERT_NE(child, nullptr);
  bbs.Write("G");
  EXPECT_EQ(ReadChild(child, 1), "G");
  bbs.CloseWrite();
  EXPECT_EQ(ReadChild(child, 1), "(failed)");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
  reader.EndRelay();
  std::uint8_t byte = 0;
  std::size_t n = 0;
  EXPECT_EQ(reader.Take(&byte, 1, ArrivalLimitMs, n), PipeReader::Result::Gone);
  reader.Stop();
}

// A caller who has already gone when the child starts: the child's input
// ends at once, rather than waiting for bytes that never come.
TEST(PipeReader, AChildStartedAfterTheHangUpSeesTheEndAtOnce) {
  Pipe bbs;
  PipeReader reader;
  ASSERT_TRUE(reader.Start(bbs.read));
  bbs.Write("a");
  bbs.CloseWrite();
  EXPECT_EQ(TakeBytes(reader, 2), "a");
  std::uint8_t byte = 0;
  std::size_t n = 0;
  ASSERT_EQ(reader.Take(&byte, 1, ArrivalLimitMs, n), PipeReader::Result::Gone);
  const HANDLE child = reader.StartRelay();
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ReadChild(child, 1), "(failed)");
  reader.EndRelay();
  EXPECT_EQ(reader.Take(&byte, 1, 0, n), PipeReader::Result::Gone);
  reader.Stop();
}

}  // namespace
