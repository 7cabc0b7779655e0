/*
 * Feeds hand-built YMODEM packets to a BlockWatch and checks what it makes of them. Header and
 * Data frame their bytes through Packet, and ExpectSeen compares the watch's account of the batch
 * with a Seen. Each test gives the receiver's start byte before the sender's packets, since that
 * byte settles whether two check bytes or one close a packet; the packets must be built with the
 * same choice.
 */
#include "block_watch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr char Soh = 0x01;
constexpr char Stx = 0x02;
constexpr char Eot = 0x04;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

// A packet as the sender puts it on the line; the check bytes are not
// looked at, only counted.
std::string Packet(char kind, std::uint8_t block, const std::string& data, bool crc = true) {
  const std::size_t length = kind == Soh ? 128 : 1024;
  std::string packet;
  packet += kind;
  packet += static_cast<char>(block);
  // The watch takes a packet only if the block number and this byte add up to 0xFF: block 5 goes
  // with 0xFA.
  packet += static_cast<char>(0xFF - block);
  std::string padded = data;
  padded.resize(length, '\x1a');
  packet += padded;
  packet += crc ? std::string("\x12\x34") : std::string("\x56");
  return packet;
}

std::string Header(const std::string& name, long long size, bool crc = true) {
  std::string data = name;
  // The NUL ends the name and the size's digits follow at once. With an empty name it is the first
  // byte, which the watch reads as the end of the batch.
  data += '\0';
  // The space after the size stops its parsing, so the other numbers never reach it.
  if (!name.empty()) data += std::to_string(size) + " 14532435106 100644";
  return Packet(Soh, 0, data, crc);
}

std::string Data(std::uint8_t block, std::size_t bytes = 1024, bool crc = true) {
  return Packet(bytes > 128 ? Stx : Soh, block, std::string(bytes, 'x'), crc);
}

// `whole` is left out, as it moves on the receiver's bytes and has a test of its own.
struct Seen {
  int file;
  std::string name;
  std::int64_t size;
  std::int64_t sent;
  bool file_done;
  bool batch_done;
};

void ExpectSeen(const BlockWatch& w, const Seen& seen, const std::string& when) {
  EXPECT_EQ(w.file, seen.file) << when;
  EXPECT_EQ(w.name, seen.name) << when;
  EXPECT_EQ(w.size, seen.size) << when;
  EXPECT_EQ(w.sent, seen.sent) << when;
  EXPECT_EQ(w.file_done, seen.file_done) << when;
  EXPECT_EQ(w.batch_done, seen.batch_done) << when;
}

TEST(BlockWatch, FollowsABatchOfTwoFiles) {
  BlockWatch w;
  WatchReceiverByte(w, 'C');
  struct Step {
    std::string bytes;
    Seen seen;
  };
  // The rows build on one watch, so each gives the state after all rows up to it. The closing
  // empty header sets only batch_done: the last file's name and counts stay.
  const Step steps[] = {
      {Header("BUTTON.ICN", 1200), {1, "BUTTON.ICN", 1200, 0, false, false}},
      {Data(1), {1, "BUTTON.ICN", 1200, 1024, false, false}},
      // The padded tail counts only up to the size.
      {Data(2, 1024), {1, "BUTTON.ICN", 1200, 1200, false, false}},
      {std::string(1, Eot), {1, "BUTTON.ICN", 1200, 1200, true, false}},
      // The receiver NAKs the first EOT; the second changes nothing.
      {std::string(1, Eot), {1, "BUTTON.ICN", 1200, 1200, true, false}},
      {Header("ARROW.ICN", 100), {2, "ARROW.ICN", 100, 0, false, false}},
      {Data(1, 128), {2, "ARROW.ICN", 100, 100, false, false}},
      {std::string(1, Eot), {2, "ARROW.ICN", 100, 100, true, false}},
      {Header("", 0), {2, "ARROW.ICN", 100, 100, true, true}},
  };
  int step = 0;
  for (const Step& s : steps) {
    WatchSenderBytes(w, s.bytes);
    ExpectSeen(w, s.seen, "step " + std::to_string(++step));
  }
}

TEST(BlockWatch, APacketSentAgainCountsOnce) {
  BlockWatch w;
  WatchReceiverByte(w, 'C');
  WatchSenderBytes(w, Header("A.ICN", 5000));
  WatchSenderBytes(w, Header("A.ICN", 5000));  // the header again
  // The second block 1 matches last_data_block and adds nothing, which leaves 2 x 1024 = 2048.
  WatchSenderBytes(w, Data(1) + Data(1) + Data(2));
  ExpectSeen(w, {1, "A.ICN", 5000, 2048, false, false}, "after a repeat");
}

TEST(BlockWatch, BytesBetweenPacketsAndBrokenHeadersArePassedOver) {
  BlockWatch w;
  WatchReceiverByte(w, 'C');
  // A block number whose complement does not match is no packet.
  const std::string broken = std::string(1, Stx) + "\x05\x05";
  // 5 + 5 is not 0xFF, so the watch drops back to looking for a packet start, and the real header
  // is read from its first byte.
  WatchSenderBytes(w, "noise" + broken + Header("A.ICN", 3000) + "\r\n" + Data(1));
  ExpectSeen(w, {1, "A.ICN", 3000, 1024, false, false}, "after noise");
}

TEST(BlockWatch, ReadsPacketsSplitAtEveryByte) {
  BlockWatch w;
  WatchReceiverByte(w, 'C');
  const std::string stream = Header("A.ICN", 2048) + Data(1) + Data(2) + Eot + Header("", 0);
  for (const char c : stream) WatchSenderBytes(w, std::string(1, c));
  ExpectSeen(w, {1, "A.ICN", 2048, 2048, true, true}, "byte by byte");
}

TEST(BlockWatch, ChecksumPacketsWhenTheReceiverStartedWithNak) {
  BlockWatch w;
  WatchReceiverByte(w, Nak);
  // Were this to switch to CRC, the watch would wait for a second check byte and swallow the next
  // packet's SOH.
  WatchReceiverByte(w, 'C');  // only the first start chooses
  WatchSenderBytes(w, Header("A.ICN", 300, false) + Data(1, 128, false) + Data(2, 128, false));
  ExpectSeen(w, {1, "A.ICN", 300, 256, false, false}, "checksum mode");
}

// A file reached the receiver whole when it acknowledged the file's end:
// not the ACKs of its header or blocks before the EOT, not a NAK of the EOT.
TEST(BlockWatch, TheAckOfAFilesEndSaysItCameWhole) {
  struct Step {
    const char* what;
    std::string from_sender;
    std::string from_receiver;
    int whole;
  };
  const struct {
    const char* batch;
    char start;
    std::vector<Step> steps;
  } batches[] = {
      {"acknowledged",
       'C',
       {{"header", Header("A.ICN", 1500), std::string(1, Ack) + "C", 0},
        {"blocks", Data(1) + Data(2, 1024), std::string(2, Ack), 0},
        {"first EOT", std::string(1, Eot), std::string(1, Nak), 0},
        {"second EOT", std::string(1, Eot), std::string(1, Ack) + "C", 1},
        {"next header", Header("B.ICN", 100), std::string(1, Ack) + "C", 1},
        {"its block", Data(1, 128), std::string(1, Ack), 1},
        {"its EOT", std::string(1, Eot), std::string(1, Ack) + "C", 2},
        {"end of batch", Header("", 0), std::string(1, Ack), 2}}},
      {"streamed",
       'G',
       {{"header and blocks", Header("A.ICN", 3000) + Data(1) + Data(2) + Data(3), "G", 0},
        {"EOT", std::string(1, Eot), std::string(1, Ack) + "G", 1},
        {"next file", Header("B.ICN", 2000) + Data(1) + Data(2), "G", 1},
        // The batch broke off: the second file's end never came.
        {"cancelled", "", "\x18\x18", 1}}},
  };
  for (const auto& batch : batches) {
    BlockWatch w;
    WatchReceiverByte(w, static_cast<std::uint8_t>(batch.start));
    for (const Step& step : batch.steps) {
      // The sender goes first: an ACK counts only once the EOT has set file_done.
      WatchSenderBytes(w, step.from_sender);
      for (const char c : step.from_receiver) WatchReceiverByte(w, static_cast<std::uint8_t>(c));
      EXPECT_EQ(w.whole, step.whole) << batch.batch << ", " << step.what;
    }
  }
}

// Block numbers wrap from 255 to 0; block 0 in the middle of a file is data.
TEST(BlockWatch, BlockNumbersWrapInALargeFile) {
  BlockWatch w;
  WatchReceiverByte(w, 'C');
  constexpr int Blocks = 300;
  std::string stream = Header("BIG.ICN", Blocks * 1024LL);
  // i = 256 goes out as block 0. It counts as data because no header is expected and
  // last_data_block is 255, so all 300 blocks add up to 307200 bytes.
  for (int i = 1; i <= Blocks; ++i) stream += Data(static_cast<std::uint8_t>(i % 256));
  WatchSenderBytes(w, stream);
  ExpectSeen(w, {1, "BIG.ICN", Blocks * 1024LL, Blocks * 1024LL, false, false}, "wrapped");
}

}  // namespace
