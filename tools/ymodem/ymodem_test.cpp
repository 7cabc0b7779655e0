// The wire format, and each end on its own against scripted bytes from the
// other.
#include "ymodem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ymodem_test_support.h"

namespace {

using namespace std::string_literals;

// Built with the count constructor, because a plain literal made of NULs would end at its first
// one and come out empty.
std::string Nuls(std::size_t count) {
  return std::string(count, '\0');
}

// The pad byte is spelled out here and not taken from PadByte, so a changed constant shows up as a
// failing frame in these tests.
std::string Pad(std::size_t count) {
  return std::string(count, '\x1a');
}

TEST(Crc16, MatchesTheKnownValues) {
  // A CRC that starts at 0 stays 0 over NUL bytes, which is why the end-of-batch block below ends
  // in two NULs. The last case is the 128 data bytes of the "hello" block: 0x7490 is the pair
  // \x74\x90 that the DataBlock test expects on the wire, high byte first.
  const std::pair<std::string, std::uint16_t> cases[] = {
      {"123456789", 0x31C3},        {"A", 0x58E5}, {"", 0x0000}, {Nuls(128), 0x0000},
      {"hello" + Pad(123), 0x7490},
  };
  for (const auto& [bytes, crc] : cases) EXPECT_EQ(Crc16(bytes), crc) << bytes;
}

TEST(Checksum8, IsTheSumModulo256) {
  // The characters '1' to '9' are 49 to 57 and add up to 477; less 256 that is 221, or 0xDD.
  EXPECT_EQ(Checksum8("123456789"), 0xDD);
  EXPECT_EQ(Checksum8("\xff\x01"s), 0x00);
  EXPECT_EQ(Checksum8(""), 0x00);
}

TEST(HeaderBlock, CarriesNameSizeOctalTimeModeAndWhatIsLeftAsSbWritesThem) {
  SendFile file;
  file.name = "HELLO.ICN";
  file.size = 5;
  file.mtime_s = 1600000000;
  file.mode = 0100644;
  // The text after the NUL is a literal of its own: written in one, "\0" and the "5" after it
  // would be read as the single octal escape \05. The time is in octal, so 13727410000 stands for
  // 1600000000, and the last two numbers are the files and bytes left.
  const std::string data = "HELLO.ICN\0"s + "5 13727410000 100644 0 2 5";
  // On the wire come SOH, block number 0, its complement 0xFF, 128 data bytes and the CRC with its
  // high byte first, 133 bytes in all.
  EXPECT_EQ(HeaderBlock(file, 5, 2, 5, true),
            "\x01\x00\xff"s + data + Nuls(128 - data.size()) + "\x20\x36");
  // With the 8-bit checksum, asked for with NAK.
  const std::string checksum_block = HeaderBlock(file, 5, 2, 5, false);
  // One check byte in place of the two CRC bytes: 3 + 128 + 1.
  ASSERT_EQ(checksum_block.size(), 132u);
  EXPECT_EQ(checksum_block.substr(0, 3 + data.size()), "\x01\x00\xff"s + data);
  // The sum is taken over the fields alone, since the NULs that pad the block add nothing to it.
  // The cast is needed because back() gives a char, which may be signed.
  EXPECT_EQ(static_cast<std::uint8_t>(checksum_block.back()), Checksum8(data));
}

TEST(HeaderBlock, TakesA1KBlockForANameThatDoesNotFit) {
  SendFile file;
  // With 200 characters the name alone is longer than the 128 data bytes of a short block, so
  // block 0 starts with STX and is 3 + 1024 + 2 = 1029 bytes long.
  file.name = std::string(200, 'N');
  const std::string block = HeaderBlock(file, 0, 1, 0, true);
  EXPECT_EQ(block.size(), 1029u);
  EXPECT_EQ(block.substr(0, 3), "\x02\x00\xff"s);
}

TEST(EndOfBatchBlock, IsAnEmptyBlockZero) {
  // The s suffix on the check bytes matters: without it the literal would be taken as an empty C
  // string, and the expected block would be two bytes short.
  EXPECT_EQ(EndOfBatchBlock(true), "\x01\x00\xff"s + Nuls(128) + "\x00\x00"s);
  EXPECT_EQ(EndOfBatchBlock(false), "\x01\x00\xff"s + Nuls(128) + "\x00"s);
}

TEST(DataBlock, IsNumberedPaddedWithCtrlZAndChecked) {
  EXPECT_EQ(DataBlock(1, "hello", 128, true), "\x01\x01\xfe"s + "hello" + Pad(123) + "\x74\x90");
  // 0xFF is the highest block number one byte can hold, and its complement is 0x00. The 1024 bytes
  // of data fill the block, so no padding is added.
  const std::string kilo = DataBlock(0xFF, std::string(1024, 'x'), 1024, true);
  EXPECT_EQ(kilo.size(), 1029u);
  EXPECT_EQ(kilo.substr(0, 3), "\x02\xff\x00"s);
  const std::string summed = DataBlock(2, "\x18\x18\xff"s, 128, false);
  EXPECT_EQ(summed.size(), 132u);
  // Three bytes of data leave 125 pad bytes: 24 + 24 + 255 + 125 * 26 = 3553, which is 225 (0xE1)
  // modulo 256. Bytes above 0x7F have to count as unsigned for this to hold.
  EXPECT_EQ(static_cast<std::uint8_t>(summed.back()),
            static_cast<std::uint8_t>(0x18 + 0x18 + 0xFF + 125 * 0x1A));
}

TEST(ReadHeader, ReadsWhatSendersWrite) {
  // The expected fields of one header. A size or time of -1 means that the block did not give a
  // usable one, which differs from a time of 0 that was sent as "0".
  struct Case {
    std::string data;
    std::string name;
    std::int64_t size;
    std::int64_t mtime_s;
    std::uint32_t mode;
  };
  // The time is read as octal, so "17" gives 15. A size that is no number, or that is too large
  // for 64 bits, counts as not given and the name is still kept; a block of NULs gives the empty
  // name that ends a batch.
  const Case cases[] = {
      {"HELLO.ICN\0"s + "5 13727410000 100644 0 2 5", "HELLO.ICN", 5, 1600000000, 0100644},
      {"A.ICN\0"s + "1234", "A.ICN", 1234, -1, 0},
      {"A.ICN\0"s + "1234 17", "A.ICN", 1234, 15, 0},
      {"A.ICN\0"s, "A.ICN", -1, -1, 0},
      {"A.ICN\0"s + "x12", "A.ICN", -1, -1, 0},
      {"A.ICN\0"s + "99999999999999999999999", "A.ICN", -1, -1, 0},
      {Nuls(128), "", -1, -1, 0},
      // The old IMP/KMD block count in the last bytes is no field.
      {"B.ICN\0"s + "5 0" + Nuls(117) + "\x00\x01"s, "B.ICN", 5, 0, 0},
  };
  for (const Case& c : cases) {
    std::string data = c.data;
    // The cases hold just the fields, and the NULs added here bring them to the 128 bytes of a
    // block. The last case is that long already: 6 + 3 + 117 + 2.
    data.resize(128, '\0');
    const ReceivedHeader header = ReadHeader(data);
    EXPECT_EQ(header.name, c.name) << c.data;
    EXPECT_EQ(header.size, c.size) << c.data;
    EXPECT_EQ(header.mtime_s, c.mtime_s) << c.data;
    EXPECT_EQ(header.mode, c.mode) << c.data;
  }
}

// --- The sender against scripted answers ---------------------------------------

struct ScriptedSender {
  // The time given to the files has to be the one Header uses below, or the expected block 0 would
  // differ. The source has to work on this object's own `memory`, because tests set faults in it
  // after construction and read its calls back. Nothing is sent yet: the sender waits for a
  // request.
  explicit ScriptedSender(const Files& named_files) {
    ListFiles(named_files, 1600000000, sender, memory.contents);
    sender.source = MemorySource(memory);
    StartSending(sender, now_ms);
  }
  // What the sender sends for `answer` (after the glue has sent it all).
  std::string Answer(const std::string& answer) {
    // The answer is handed over as one piece. That matters to the sender, which treats several
    // requests in one piece differently from the same requests in separate calls.
    SenderTake(sender, answer, now_ms);
    return Taken();
  }
  // Moves the virtual clock and lets the timers run, giving back what they sent. The clock stays
  // at the new time for the calls that follow.
  std::string WaitUntil(std::int64_t when_ms) {
    now_ms = when_ms;
    SenderWake(sender, now_ms);
    return Taken();
  }
  // Plays the glue that has put all of `output` on the line. The wake comes after the output is
  // emptied, because that is when the sender starts its wait for an answer and, when streaming,
  // makes its next block. What the wake produces stays in `output` for the next call, so a
  // streamed file comes out one block per call.
  std::string Taken() {
    std::string out = std::move(sender.output);
    // A string that was moved from may still hold something, and the sender takes an empty
    // `output` as the sign that the line took all of it.
    sender.output.clear();
    SenderWake(sender, now_ms);
    return out;
  }
  MemoryFiles memory;
  YmodemSender sender;
  std::int64_t now_ms = 0;
};

// The block 0 the sender should make for a file in these tests. The size goes to HeaderBlock as
// its own argument, so the one in SendFile stays 0, and the mode is the default 0100644.
std::string Header(const std::string& name, std::int64_t size, std::size_t files_left,
                   std::int64_t bytes_left, bool crc = true) {
  SendFile file;
  file.name = name;
  file.mtime_s = 1600000000;
  return HeaderBlock(file, size, files_left, bytes_left, crc);
}

TEST(Sender, SendsABatchTheWayReceiversExpectIt) {
  ScriptedSender s(Files{{"A.ICN", "hello"}, {"B.ICN", ""}});
  EXPECT_EQ(s.Answer("C"), Header("A.ICN", 5, 2, 5));
  // The acknowledgement of block 0 brings no data yet: the first data block waits for a request of
  // its own.
  EXPECT_EQ(s.Answer("\x06"), "");
  EXPECT_EQ(s.Answer("C"), DataBlock(1, "hello", 128, true));
  EXPECT_EQ(s.Answer("\x06"), "\x04");
  // lrzsz's rb refuses the first EOT.
  EXPECT_EQ(s.Answer("\x15"), "\x04");
  EXPECT_EQ(s.Answer("\x06"), "");
  EXPECT_EQ(s.Answer("C"), Header("B.ICN", 0, 1, 0));
  // An acknowledgement and the next request in one piece.
  EXPECT_EQ(s.Answer("\x06"
                     "C"),
            "\x04");
  // The two literals are kept apart because \x06C in one would be read as a single hex escape.
  EXPECT_EQ(s.Answer("\x06"
                     "C"),
            EndOfBatchBlock(true));
  // The end-of-batch block is out but not answered, so the batch is not over until the next ACK.
  EXPECT_EQ(s.sender.outcome, SendOutcome::Running);
  EXPECT_EQ(s.Answer("\x06"), "");
  EXPECT_EQ(s.sender.outcome, SendOutcome::Sent);
  // The clock stood still throughout, so the whole exchange was driven by answers and no timer
  // took part.
  EXPECT_EQ(s.now_ms, 0);
}

TEST(Sender, Sends1KBlocksAndOneShortBlockForATailOf128BytesOrLess) {
  struct Case {
    std::size_t size;
    std::vector<std::size_t> blocks;  // the wire length of each data block
  };
  // A short block is 133 bytes on the wire and a long one 1029. With 1025 bytes, 1024 go in a long
  // block and the 1 left in a short one; with 1153 bytes the 129 left are one too many for a short
  // block and take a second long one.
  const Case cases[] = {
      {1, {133}},           {128, {133}},         {129, {1029}},
      {1024, {1029}},       {1025, {1029, 133}},  {1152, {1029, 133}},
      {1153, {1029, 1029}}, {2048, {1029, 1029}}, {3 * 1024 + 1, {1029, 1029, 1029, 133}},
  };
  for (const Case& c : cases) {
    ScriptedSender s(Files{{"A.ICN", std::string(c.size, 'a')}});
    s.Answer("C");
    s.Answer("\x06");
    std::vector<std::size_t> blocks;
    std::string block = s.Answer("C");
    // The EOT marks the end of the data. The cap of 10 blocks keeps the loop finite should the EOT
    // not come; the longest case needs four.
    while (block != "\x04" && blocks.size() < 10) {
      blocks.push_back(block.size());
      block = s.Answer("\x06");
    }
    EXPECT_EQ(blocks, c.blocks) << c.size;
  }
}

TEST(Sender, StreamsWithoutWaitingForAcknowledgementsWhenAskedWithG) {
  const std::string content = std::string(1024, 'x') + "yz";
  ScriptedSender s(Files{{"A.ICN", content}});
  EXPECT_EQ(s.Answer("G"), Header("A.ICN", 1026, 1, 1026));
  // No acknowledgement of block 0 is waited for; one that comes is ignored.
  EXPECT_EQ(s.Answer("\x06"), "");
  // The second 'G' asks for the data, as the first asked for block 0. Answer gives back block 1,
  // and its wake has already put block 2 in `output`.
  std::string streamed = s.Answer("G");
  EXPECT_EQ(streamed, DataBlock(1, std::string(1024, 'x'), 1024, true));
  // Each block follows once the line has taken the one before.
  EXPECT_EQ(s.Taken(), DataBlock(2, "yz", 128, true));
  EXPECT_EQ(s.Taken(), "\x04");
  // After the EOT even a streaming sender waits: the end of a file has to be acknowledged before
  // the next request counts.
  EXPECT_EQ(s.Taken(), "");
  EXPECT_EQ(s.Answer("\x06"), "");
  EXPECT_EQ(s.Answer("G"), EndOfBatchBlock(true));
  // A streamed batch counts as sent once its last block has left, with no ACK for it, unlike the
  // 'C' batch above.
  EXPECT_EQ(s.sender.outcome, SendOutcome::Sent);
}

TEST(Sender, FallsBackToChecksumsWhenAskedWithNak) {
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  // As the first byte from the receiver, a NAK is a request and picks the 8-bit checksum for the
  // blocks that follow.
  EXPECT_EQ(s.Answer("\x15"), Header("A.ICN", 5, 1, 5, false));
  s.Answer("\x06");
  EXPECT_EQ(s.Answer("\x15"), DataBlock(1, "hello", 128, false));
  // Once a block is out, a NAK asks for it again.
  EXPECT_EQ(s.Answer("\x15"), DataBlock(1, "hello", 128, false));
}

TEST(Sender, AnswersEachRequestOnceWhenSeveralCameTogether) {
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  // The terminal asked three times while the sender was starting.
  EXPECT_EQ(s.Answer("CCC"), Header("A.ICN", 5, 1, 5));
  // The ACK settles block 0 and the first 'C' brings out block 1. The second 'C' comes in the same
  // piece, before the line has taken that block, so it must not bring out another copy.
  EXPECT_EQ(s.Answer("\x06"
                     "CC"),
            DataBlock(1, "hello", 128, true));
  // A NAK in another piece asks again.
  EXPECT_EQ(s.Answer("\x15"), DataBlock(1, "hello", 128, true));
}

TEST(Sender, SendsAgainWhatWasNotAnsweredWithinTenSeconds) {
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  s.Answer("C");
  s.Answer("\x06");
  s.Answer("C");
  // The block left at 0 ms, so retry_ms puts the deadline at 10000.
  EXPECT_EQ(s.sender.deadline_ms, 10000);
  EXPECT_EQ(s.WaitUntil(9999), "");
  EXPECT_EQ(s.WaitUntil(10000), DataBlock(1, "hello", 128, true));
  EXPECT_EQ(s.Answer("\x06"), "\x04");
  // The EOT went out at 10000, when the ACK came, so its own ten seconds end at 20000.
  EXPECT_EQ(s.WaitUntil(20000), "\x04");
}

TEST(Sender, GivesUpWhenTheReceiverDoesNotStartWithinTwentySeconds) {
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  // A line end left over from the caller's answer is no start.
  EXPECT_EQ(s.Answer("\r\n"), "");
  // Stray bytes do not move the deadline: it is still start_ms after the start at 0.
  EXPECT_EQ(s.sender.deadline_ms, 20000);
  s.WaitUntil(19999);
  EXPECT_EQ(s.sender.outcome, SendOutcome::Running);
  s.WaitUntil(20000);
  EXPECT_EQ(s.sender.outcome, SendOutcome::NoStart);
  // `started` tells the glue whether to send CancelSequence after a failure. Here no receiver
  // asked for anything, so there is none to cancel.
  EXPECT_FALSE(s.sender.started);
}

TEST(Sender, StallsSixtySecondsAfterTheReceiversLastByte) {
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  s.now_ms = 5000;
  s.Answer("C");
  s.Answer("\x06");
  // This is the last time the receiver is heard, so the stall is due at 7000 + 60000 = 67000.
  // Blocks sent again in between do not put it off.
  s.now_ms = 7000;
  s.Answer("C");
  // Sent again every ten seconds meanwhile.
  int resent = 0;
  // The block went out at 7000 and is due again at 17000, 27000, 37000, 47000 and 57000, five
  // times before the stall.
  for (std::int64_t t = 17000; t < 67000; t += 10000) {
    if (s.WaitUntil(t) == DataBlock(1, "hello", 128, true)) ++resent;
  }
  EXPECT_EQ(resent, 5);
  s.WaitUntil(66999);
  EXPECT_EQ(s.sender.outcome, SendOutcome::Running);
  s.WaitUntil(67000);
  EXPECT_EQ(s.sender.outcome, SendOutcome::Stalled);
}

// A receiver gone from a noisy line: bytes that answer nothing never hold
// the transfer up, and where only a request moves the batch on, answers that
// are no request do not either. Every state ends, on the virtual clock,
// within the limits: 20 s to start, 60 s without an answer, 100 s (ten
// retries of ten seconds) without the request awaited.
TEST(Sender, ANoisyLineEndsTheTransferInEveryState) {
  // One state and the noise heard in it. An "x" is no answer, so the 60 s without an answer run
  // out first. An ACK or a lone CAN is one and keeps resetting that time, which leaves the retry
  // limits to end the transfer.
  struct Case {
    const char* state;
    std::vector<std::string> answers;  // at 0 ms, bringing the sender there
    std::string noise;                 // then once a second
    SendOutcome outcome;
    std::int64_t ended_ms;
    std::string why;
  };
  // With single CANs the "x" after each breaks up the pair that would cancel. A block is then sent
  // again every 10 s, ten times up to 100000, and the timeout at 110000 is the eleventh. A wait
  // for a request has nothing to send again and ends at 10 * 10 s = 100000.
  const Case cases[] = {
      {"before the start", {}, "x", SendOutcome::NoStart, 20000, "the receiver did not start"},
      {"waiting for block 0's answer",
       {"C"},
       "x",
       SendOutcome::Stalled,
       60000,
       "nothing from the receiver"},
      {"waiting for the request for data",
       {"C", "\x06"},
       "x",
       SendOutcome::Stalled,
       60000,
       "nothing from the receiver"},
      {"waiting for the request for data, block 0 acknowledged again",
       {"C", "\x06"},
       "\x06",
       SendOutcome::TooManyErrors,
       100000,
       "no request for block 1 of A.ICN in 100 seconds"},
      {"streaming, waiting for the request for data",
       {"G"},
       "\x06",
       SendOutcome::TooManyErrors,
       100000,
       "no request for block 1 of A.ICN in 100 seconds"},
      {"waiting for a block's answer",
       {"C", "\x06", "C"},
       "x",
       SendOutcome::Stalled,
       60000,
       "nothing from the receiver"},
      {"waiting for a block's answer, single CANs",
       {"C", "\x06", "C"},
       "\x18x",
       SendOutcome::TooManyErrors,
       110000,
       "block 1 of A.ICN unanswered 11 times"},
      {"waiting for the end of file's answer",
       {"C", "\x06", "C", "\x06"},
       "x",
       SendOutcome::Stalled,
       60000,
       "nothing from the receiver"},
      {"waiting for the next file",
       {"C", "\x06", "C", "\x06", "\x06"},
       "x",
       SendOutcome::Stalled,
       60000,
       "nothing from the receiver"},
      {"waiting for the next file, the end acknowledged again",
       {"C", "\x06", "C", "\x06", "\x06"},
       "\x06",
       SendOutcome::TooManyErrors,
       100000,
       "no request for the header of B.ICN in 100 seconds"},
      {"waiting for the next file, single CANs",
       {"C", "\x06", "C", "\x06", "\x06"},
       "\x18x",
       SendOutcome::TooManyErrors,
       100000,
       "no request for the header of B.ICN in 100 seconds"},
      // Every file has been acknowledged: the batch's end, sent twice,
      // counts as sent.
      {"waiting for the batch end's answer",
       {"C", "\x06", "C", "\x06", "\x06", "C", "\x06", "C", "\x06", "\x06", "C"},
       "x",
       SendOutcome::Sent,
       20000,
       "sent"},
  };
  for (const Case& c : cases) {
    ScriptedSender s(Files{{"A.ICN", "hello"}, {"B.ICN", "world"}});
    for (const std::string& answer : c.answers) s.Answer(answer);
    ASSERT_EQ(s.sender.outcome, SendOutcome::Running) << c.state;
    // The cap of one hour on the virtual clock lets a state that does not end fail the checks
    // below, where the loop would otherwise run on for good.
    while (s.sender.outcome == SendOutcome::Running && s.now_ms < 3600000) {
      s.now_ms += 1000;
      s.Answer(c.noise);
      s.Taken();  // what a timer sent again leaves at once
    }
    EXPECT_EQ(s.sender.outcome, c.outcome) << c.state;
    EXPECT_EQ(s.now_ms, c.ended_ms) << c.state;
    EXPECT_EQ(SendOutcomeText(s.sender), c.why) << c.state;
  }
}

TEST(Sender, FailsAfterTenRefusalsOfOneBlock) {
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  s.Answer("C");
  s.Answer("\x06");
  s.Answer("C");
  // max_retries is 10, so ten NAKs each bring the block again and the eleventh ends the transfer.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.Answer("\x15"), DataBlock(1, "hello", 128, true)) << i;
  EXPECT_EQ(s.sender.outcome, SendOutcome::Running);
  // Nothing goes out with the failure, since the sender leaves cancelling to the glue.
  EXPECT_EQ(s.Answer("\x15"), "");
  EXPECT_EQ(s.sender.outcome, SendOutcome::TooManyErrors);
  EXPECT_EQ(SendOutcomeText(s.sender), "block 1 of A.ICN refused 11 times");
}

TEST(Sender, StopsWhenTheReceiverCancels) {
  // In the second answer the CANs come right behind a request in the same piece; they have to be
  // seen although that request has just brought out a block.
  const std::string answers[] = {"\x18\x18", "C\x18\x18"};
  for (const std::string& answer : answers) {
    ScriptedSender s(Files{{"A.ICN", "hello"}});
    s.Answer("C");
    s.Answer("\x06");
    s.Answer(answer);
    EXPECT_EQ(s.sender.outcome, SendOutcome::Cancelled) << answer;
  }
  // One CAN alone is line noise.
  ScriptedSender s(Files{{"A.ICN", "hello"}});
  s.Answer("C");
  // The ACK after the lone CAN still counts, so the next 'C' gets block 1.
  s.Answer("\x18\x06");
  EXPECT_EQ(s.Answer("C"), DataBlock(1, "hello", 128, true));
}

TEST(Sender, FailsOnAFileItCannotRead) {
  ScriptedSender s(Files{{"A.ICN", "a"}, {"B.ICN", "b"}});
  // File indices start at 0, so 1 is B.ICN and A.ICN goes through as usual.
  s.memory.fault_file = 1;
  s.memory.fault = MemoryFiles::Fault::NoOpen;
  s.Answer("C");
  s.Answer("\x06");
  s.Answer("C");
  s.Answer("\x06");
  s.Answer("\x06");
  // The file is opened before its block 0 is made, because that block announces the size of the
  // open file. When the open fails there is no block 0 to send.
  EXPECT_EQ(s.Answer("C"), "");
  EXPECT_EQ(s.sender.outcome, SendOutcome::Unreadable);
  EXPECT_EQ(SendOutcomeText(s.sender), "cannot read B.ICN");
}

// A whole one-file batch as a receiver asking with `request` ('C' or 'G')
// sees it, up to where the sender stops. `open_at_end` tells whether the
// file was still open when its EOT went out.
std::string SendOneFile(ScriptedSender& s, char request, bool* open_at_end = nullptr) {
  const std::string ask(1, request);
  const bool streaming = request == WantStreaming;
  std::string wire = s.Answer(ask);
  // In a streamed batch block 0 needs no acknowledgement, and the next request follows directly.
  if (!streaming) wire += s.Answer("\x06");
  std::string piece = s.Answer(ask);
  wire += piece;
  // For an empty file the first piece is already the EOT and the loop is skipped. A sender that
  // has failed ends the loop by its outcome, and the cap of 20 covers one that does neither.
  for (int i = 0; piece != "\x04" && s.sender.outcome == SendOutcome::Running && i < 20; ++i) {
    piece = streaming ? s.Taken() : s.Answer("\x06");
    wire += piece;
  }
  // Looked at before the EOT is acknowledged, because the file should be closed as soon as its
  // last block has been read and not when the receiver confirms its end.
  if (open_at_end != nullptr) *open_at_end = s.memory.is_open;
  // These answers are given after a failure too. They must then add nothing to `wire`, which lets
  // the fault tests compare all of it.
  wire += s.Answer("\x06");
  wire += s.Answer(ask);
  if (!streaming) wire += s.Answer("\x06");
  return wire;
}

TEST(Sender, ReadsEachBlockAsItSendsItAndClosesTheFileAtItsEnd) {
  struct Case {
    std::size_t size;
    char request;
    std::vector<std::string> blocks;  // the file's bytes in each data block
    std::vector<std::string> calls;
  };
  const std::string k = Pattern(1024, 1);
  // The calls show offset and length of each read. An empty file is opened for its size and closed
  // without a read, and 1025 bytes take a read of 1024 at 0 and one of 1 at 1024.
  const Case cases[] = {
      {0, 'C', {}, {"open 0", "close"}},
      {1, 'C', {k.substr(0, 1)}, {"open 0", "read 0 1", "close"}},
      {128, 'C', {k.substr(0, 128)}, {"open 0", "read 0 128", "close"}},
      {129, 'C', {k.substr(0, 129)}, {"open 0", "read 0 129", "close"}},
      {1024, 'C', {k}, {"open 0", "read 0 1024", "close"}},
      {1025, 'C', {k, "z"}, {"open 0", "read 0 1024", "read 1024 1", "close"}},
      {0, 'G', {}, {"open 0", "close"}},
      {1025, 'G', {k, "z"}, {"open 0", "read 0 1024", "read 1024 1", "close"}},
  };
  for (const Case& c : cases) {
    const std::string content = (k + "z").substr(0, c.size);
    ScriptedSender s(Files{{"A.ICN", content}});
    // Starts as true so that the check at the end passes only if SendOneFile has seen the file
    // closed.
    bool open_at_end = true;
    const std::string wire = SendOneFile(s, c.request, &open_at_end);
    const bool crc = true;
    std::string expected = Header("A.ICN", static_cast<std::int64_t>(c.size), 1,
                                  static_cast<std::int64_t>(c.size), crc);
    std::size_t left = c.size;
    std::uint8_t number = 0;
    for (const std::string& data : c.blocks) {
      ++number;
      // The block size depends on what was left before this block: over 128 bytes it is 1024, else
      // 128. So 129 bytes go in one long block, and the 1 byte left of 1025 in a short one.
      expected += DataBlock(number, data, left > 128 ? 1024 : 128, crc);
      left -= data.size();
    }
    expected += "\x04" + EndOfBatchBlock(crc);
    EXPECT_EQ(s.sender.outcome, SendOutcome::Sent) << c.size << c.request;
    // Compared inside EXPECT_TRUE so that a mismatch does not print kilobytes of binary data.
    EXPECT_TRUE(wire == expected) << c.size << c.request;
    EXPECT_EQ(s.memory.calls, c.calls) << c.size << c.request;
    EXPECT_FALSE(open_at_end) << c.size << c.request;
  }
}

// The 1025-byte file's frames in full, as they have always gone out.
TEST(Sender, KeepsTheBytesOfA1025ByteFile) {
  ScriptedSender s(Files{{"A.ICN", std::string(1024, 'a') + "b"}});
  const std::string wire = SendOneFile(s, 'C');
  const std::string header = "A.ICN\0"s + "1025 13727410000 100644 0 1 1025";
  // Block 0, one long block, one short block, the EOT and the end of the batch. The offsets below
  // are sums of these lengths.
  ASSERT_EQ(wire.size(), 133u + 1029u + 133u + 1u + 133u);
  EXPECT_EQ(wire.substr(0, 3 + header.size()), "\x01\x00\xff"s + header);
  EXPECT_EQ(wire.substr(133, 3 + 1024), "\x02\x01\xfe"s + std::string(1024, 'a'));
  // The "b" stands in its own literal because it is a hex digit and would be drawn into the escape
  // \xfd.
  EXPECT_EQ(wire.substr(133 + 1029, 131), "\x01\x02\xfd"s + "b" + Pad(127));
  EXPECT_EQ(wire.substr(133 + 1029 + 133, 1), "\x04");
  EXPECT_EQ(wire.substr(133 + 1029 + 133 + 1), "\x01\x00\xff"s + Nuls(128) + "\x00\x00"s);
}

// A file that changes or fails while it is sent: never a block of anything
// but the file's own bytes, the announced size and no more, and the file
// closed. The glue cancels a started transfer that fails.
TEST(Sender, FailsCleanlyOnAFileThatChangesOrFailsWhileItIsSent) {
  using Fault = MemoryFiles::Fault;
  struct Case {
    const char* what;
    char request;
    Fault fault;
    std::size_t fault_at;
    std::size_t sent_blocks;  // 1K blocks of the file's bytes that went out
    std::string why;
  };
  // For a file cut at 1500, block 1 carries 1024 bytes, then the second read finds 476 where 1024
  // were due; that partial block is not sent, and the text names 1500 of 3000. Cut at 2100, two
  // blocks pass and the third read finds 52 of the 952 due.
  const Case cases[] = {
      {"cut in the middle of a block", 'C', Fault::Shrinks, 1500, 1,
       "A.ICN got shorter while it was sent (1500 of 3000 bytes)"},
      {"cut at a block's end", 'C', Fault::Shrinks, 1024, 1,
       "A.ICN got shorter while it was sent (1024 of 3000 bytes)"},
      {"emptied before its first block", 'C', Fault::Shrinks, 0, 0,
       "A.ICN got shorter while it was sent (0 of 3000 bytes)"},
      {"cut while streamed", 'G', Fault::Shrinks, 2100, 2,
       "A.ICN got shorter while it was sent (2100 of 3000 bytes)"},
      {"a read that fails", 'C', Fault::ReadFails, 1024, 1, "cannot read A.ICN"},
      {"a read that fails while streamed", 'G', Fault::ReadFails, 0, 0, "cannot read A.ICN"},
      {"not to be opened", 'C', Fault::NoOpen, 0, 0, "cannot read A.ICN"},
  };
  const std::string content = Pattern(3000, 5);
  for (const Case& c : cases) {
    ScriptedSender s(Files{{"A.ICN", content}});
    s.memory.fault = c.fault;
    s.memory.fault_at = c.fault_at;
    const std::string wire = SendOneFile(s, c.request);
    std::string expected;
    // A file that cannot be opened has no size to announce, so nothing at all is expected on the
    // wire.
    if (c.fault != Fault::NoOpen) expected = Header("A.ICN", 3000, 1, 3000);
    for (std::size_t i = 0; i < c.sent_blocks; ++i) {
      expected +=
          DataBlock(static_cast<std::uint8_t>(i + 1), content.substr(1024 * i, 1024), 1024, true);
    }
    EXPECT_EQ(s.sender.outcome, SendOutcome::Unreadable) << c.what;
    EXPECT_EQ(SendOutcomeText(s.sender), c.why) << c.what;
    EXPECT_TRUE(wire == expected) << c.what << ": " << wire.size() << " bytes";
    // Holds for the file that could not be opened as well: the receiver's request is what counts
    // as the start, so the glue will cancel in all of these cases.
    EXPECT_TRUE(s.sender.started) << c.what;
    EXPECT_FALSE(s.memory.is_open) << c.what;
    // A close is due only for an open that succeeded.
    if (c.fault != Fault::NoOpen) {
      EXPECT_EQ(s.memory.calls.back(), "close") << c.what;
    }
  }
}

// The receiver cuts a file to the size in its block 0: bytes added since it
// was opened are not sent.
TEST(Sender, SendsAFileThatGrowsAsLongAsItsBlockZeroSaid) {
  const std::string content = Pattern(200, 6);
  ScriptedSender s(Files{{"A.ICN", content}});
  s.memory.fault = MemoryFiles::Fault::Grows;
  s.memory.fault_at = 5000;
  EXPECT_TRUE(SendOneFile(s, 'C') == Header("A.ICN", 200, 1, 200) +
                                         DataBlock(1, content, 1024, true) + "\x04" +
                                         EndOfBatchBlock(true));
  EXPECT_EQ(s.sender.outcome, SendOutcome::Sent);
  // The read asks for the 200 bytes announced although the block has room for 1024, so the added
  // bytes are not even fetched.
  EXPECT_EQ(s.memory.calls, (std::vector<std::string>{"open 0", "read 0 200", "close"}));
}

TEST(Sender, ClosesTheFileOnEveryWayOut) {
  struct Case {
    const char* what;
    std::function<void(ScriptedSender&)> end;
    SendOutcome outcome;
  };
  const Case cases[] = {
      {"the receiver cancels", [](ScriptedSender& s) { s.Answer("\x18\x18"); },
       SendOutcome::Cancelled},
      {"the block refused eleven times",
       [](ScriptedSender& s) {
         // Ten NAKs bring the block again and the eleventh ends the transfer with the file still
         // partly unread.
         for (int i = 0; i < 11; ++i) s.Answer("\x15");
       },
       SendOutcome::TooManyErrors},
      {"the receiver goes quiet", [](ScriptedSender& s) { s.WaitUntil(60000); },
       SendOutcome::Stalled},
      {"a new batch started", [](ScriptedSender& s) { StartSending(s.sender, s.now_ms); },
       SendOutcome::Running},
  };
  for (const Case& c : cases) {
    ScriptedSender s(Files{{"A.ICN", Pattern(3000, 7)}});
    s.Answer("C");
    s.Answer("\x06");
    s.Answer("C");
    // Of 3000 bytes just the first 1024 have been read, so the file must still be open here;
    // otherwise the way out under test would have nothing to close.
    ASSERT_TRUE(s.memory.is_open) << c.what;
    c.end(s);
    EXPECT_EQ(s.sender.outcome, c.outcome) << c.what;
    // Exactly one close, and no read after the first, whichever way the transfer ended. Starting a
    // new batch has to close the old file too.
    EXPECT_EQ(s.memory.calls, (std::vector<std::string>{"open 0", "read 0 1024", "close"}))
        << c.what;
  }
}

TEST(Sender, ReportsProgressFileByFile) {
  ScriptedSender s(Files{{"A.ICN", std::string(1500, 'a')}, {"B.ICN", ""}});
  std::vector<std::string> reports;
  s.sender.on_progress = [&](const SendProgress& p) {
    reports.push_back(std::to_string(p.file_number) + "/" + std::to_string(p.file_count) + " " +
                      std::string(p.name) + " " + std::to_string(p.bytes_sent) + "/" +
                      std::to_string(p.file_size));
  };
  // The ACK of block 1 brings the count to 1024 and that of block 2 adds the remaining 476. The
  // empty B.ICN has no data blocks, so its single report is the one at its start.
  for (const char* answer : {"C", "\x06", "C", "\x06", "\x06", "\x06", "C", "\x06", "C", "\x06"}) {
    s.Answer(answer);
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"1/2 A.ICN 0/1500", "1/2 A.ICN 1024/1500",
                                               "1/2 A.ICN 1500/1500", "2/2 B.ICN 0/0"}));
}

// A file reached the receiver whole when it acknowledged the file's end,
// streamed or not; one whose end was refused, or never acknowledged, did not.
TEST(Sender, SaysEachFileTheReceiverTookWhole) {
  const struct {
    const char* how;
    // In the first case A.ICN's end is refused with a NAK and then acknowledged, which must report
    // the file once. In the last the ACK after the refusal is missing, so the file is not reported
    // although all its data was acknowledged.
    std::vector<std::string> answers;
    std::vector<std::string> taken;
  } cases[] = {
      {"acknowledged",
       {"C", "\x06", "C", "\x06", "\x15", "\x06", "C", "\x06", "C", "\x06", "C", "\x06"},
       {"1 A.ICN", "2 B.ICN"}},
      {"streamed", {"G", "G", "\x06", "G", "G", "\x06", "G"}, {"1 A.ICN", "2 B.ICN"}},
      {"cancelled in the second file", {"G", "G", "\x06", "G", "\x18\x18"}, {"1 A.ICN"}},
      {"the first end refused and then silence", {"C", "\x06", "C", "\x06", "\x15"}, {}},
  };
  for (const auto& c : cases) {
    ScriptedSender s(Files{{"A.ICN", "hello"}, {"B.ICN", std::string(200, 'b')}});
    std::vector<std::string> taken;
    s.sender.on_file_taken = [&taken](std::size_t file_number, std::string_view name) {
      // The name comes as a view, so it is copied into a string that outlives the call.
      taken.push_back(std::to_string(file_number) + " " + std::string(name));
    };
    for (const std::string& answer : c.answers) {
      s.Answer(answer);
      // A streamed batch goes on as the line takes it.
      for (int i = 0; i < 4; ++i) s.Taken();
    }
    EXPECT_EQ(taken, c.taken) << c.how;
  }
}

// --- The receiver against scripted blocks --------------------------------------

struct ScriptedReceiver {
  // The sink's functions hold `this`, so an object of this type must stay where it was made: a
  // copy would still write to the events of the first one.
  explicit ScriptedReceiver(bool streaming = false) {
    receiver.streaming = streaming;
    receiver.sink.begin = [this](const ReceivedHeader& header) {
      // Read when a file begins and not at construction, so a test can set it after the first
      // request has gone out.
      if (refuse) return false;
      events.push_back("begin " + header.name + " " + std::to_string(header.size));
      return true;
    };
    receiver.sink.write = [this](std::string_view data) {
      events.push_back("write " + std::string(data));
      return true;
    };
    receiver.sink.finish = [this] {
      events.push_back("finish");
      return true;
    };
    receiver.sink.abandon = [this] { events.push_back("abandon"); };
    StartReceiving(receiver, now_ms);
    first_request = Taken();
  }
  // Drops the count of bytes used; the test about the bytes after the batch calls ReceiverTake
  // itself to see it.
  std::string Take(const std::string& bytes) {
    ReceiverTake(receiver, bytes, now_ms);
    return Taken();
  }
  std::string WaitUntil(std::int64_t when_ms) {
    now_ms = when_ms;
    ReceiverWake(receiver, now_ms);
    return Taken();
  }
  // Unlike the sender's, this needs no wake afterwards: the receiver's waits run from its last
  // byte or request, not from when `output` was emptied.
  std::string Taken() {
    std::string out = std::move(receiver.output);
    receiver.output.clear();
    return out;
  }
  YmodemReceiver receiver;
  std::string first_request;
  std::vector<std::string> events;
  bool refuse = false;
  std::int64_t now_ms = 0;
};

TEST(Receiver, AsksAtOnceAndAnswersEachBlockAsItCompletes) {
  ScriptedReceiver r;
  EXPECT_EQ(r.first_request, "C");
  // Block 0 in two pieces.
  const std::string header = Header("A.ICN", 5, 1, 5);
  // Part of a block gets no answer; it is kept until the rest has come.
  EXPECT_EQ(r.Take(header.substr(0, 40)), "");
  EXPECT_EQ(r.Take(header.substr(40)),
            "\x06"
            "C");
  EXPECT_EQ(r.Take(DataBlock(1, "hello", 128, true)), "\x06");
  // The file is whole: its first EOT is enough.
  EXPECT_EQ(r.Take("\x04"),
            "\x06"
            "C");
  EXPECT_EQ(r.Take(EndOfBatchBlock(true)), "\x06");
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::Received);
  // The write has 5 bytes, not 128: the size in block 0 cuts off the padding.
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin A.ICN 5", "write hello", "finish"}));
  EXPECT_EQ(r.receiver.received, std::vector<std::string>{"A.ICN"});
}

TEST(Receiver, WantsASecondEotWhenTheFileIsNotWholeOrItsSizeUnknown) {
  ScriptedReceiver r;
  // HeaderBlock writes a size, so a block 0 without one is put together by hand, with the CRC's
  // high byte first.
  std::string data = "A.ICN\0"s;
  data.resize(128, '\0');
  std::string block = "\x01\x00\xff"s + data;
  const std::uint16_t crc = Crc16(data);
  block += static_cast<char>(crc >> 8);
  block += static_cast<char>(crc & 0xFF);
  EXPECT_EQ(r.Take(block),
            "\x06"
            "C");
  EXPECT_EQ(r.Take(DataBlock(1, "abc", 128, true)), "\x06");
  // With no size to compare against, the receiver cannot tell a real end from a stray byte and
  // answers the first EOT with NAK.
  EXPECT_EQ(r.Take("\x04"), "\x15");
  EXPECT_EQ(r.Take("\x04"),
            "\x06"
            "C");
  // Without a size, the padding is the file's.
  EXPECT_EQ(r.events[1], "write abc" + Pad(125));
}

TEST(Receiver, StoresEveryByteValueAndCutsThePadding) {
  std::string content;
  // 300 bytes run through all 256 values and start again. The 11 bytes added next put three CANs
  // in a row, an EOT and block starts inside the data, where they must not act as controls.
  for (int i = 0; i < 300; ++i) content += static_cast<char>(i % 256);
  content += "\x18\x18\x18\x11\x13\r\n\xff\x04\x01\x02"s;
  ScriptedReceiver r;
  r.Take(Header("ALL.ICN", static_cast<std::int64_t>(content.size()), 1, 0));
  // All 311 bytes fit in this one block, so 713 bytes of padding have to be cut off.
  EXPECT_EQ(r.Take(DataBlock(1, content.substr(0, 1024), 1024, true)), "\x06");
  r.Take("\x04");
  ASSERT_EQ(r.events.size(), 3u);
  EXPECT_TRUE(r.events[1] == "write " + content);
}

TEST(Receiver, AcknowledgesAgainABlockItHasWithoutStoringItTwice) {
  ScriptedReceiver r;
  r.Take(Header("A.ICN", 5, 1, 5));
  // Block 0 again: the sender missed the acknowledgement.
  EXPECT_EQ(r.Take(Header("A.ICN", 5, 1, 5)),
            "\x06"
            "C");
  EXPECT_EQ(r.Take(DataBlock(1, "hello", 128, true)), "\x06");
  // The repeat is acknowledged as if new, or the sender would go on sending it, but the events
  // below show a single write.
  EXPECT_EQ(r.Take(DataBlock(1, "hello", 128, true)), "\x06");
  EXPECT_EQ(r.Take("\x04"),
            "\x06"
            "C");
  // The EOT again: the sender missed that acknowledgement too.
  EXPECT_EQ(r.Take("\x04"),
            "\x06"
            "C");
  EXPECT_EQ(r.events, (std::vector<std::string>{"begin A.ICN 5", "write hello", "finish"}));
}

// A sender that never hears the acknowledgement sends the same again for
// ever: ten times it is acknowledged again, the eleventh ends the transfer
// (and what was begun of the file is dropped).
TEST(Receiver, GivesUpOnTheSameBlockComingAgainAndAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> before;
    std::string again;
    std::string answer;  // to each of the first ten
    std::string why;
    std::vector<std::string> events;
  };
  // Each repeat gets the answer the original got. The third case has no "abandon", because the
  // file was finished before its EOT started to repeat and stays stored.
  const Case cases[] = {
      {"a data block",
       {Header("A.ICN", 5, 1, 5), DataBlock(1, "hello", 128, true)},
       DataBlock(1, "hello", 128, true),
       "\x06",
       "block 1 of A.ICN came again 11 times",
       {"begin A.ICN 5", "write hello", "abandon"}},
      {"block 0",
       {Header("A.ICN", 5, 1, 5)},
       Header("A.ICN", 5, 1, 5),
       "\x06"
       "C",
       "block 0 of A.ICN came again 11 times",
       {"begin A.ICN 5", "abandon"}},
      {"a file's end",
       {Header("A.ICN", 5, 1, 5), DataBlock(1, "hello", 128, true), "\x04"},
       "\x04",
       "\x06"
       "C",
       "the end of A.ICN came again 11 times",
       {"begin A.ICN 5", "write hello", "finish"}},
  };
  for (const Case& c : cases) {
    ScriptedReceiver r;
    for (const std::string& bytes : c.before) r.Take(bytes);
    // Ten repeats are within max_retries; the one after the loop is the eleventh.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(r.Take(c.again), c.answer) << c.name << " " << i;
    EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::Running) << c.name;
    EXPECT_EQ(r.Take(c.again), std::string(CancelSequence)) << c.name;
    EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::TooManyErrors) << c.name;
    EXPECT_EQ(ReceiveOutcomeText(r.receiver), c.why) << c.name;
    EXPECT_EQ(r.events, c.events) << c.name;
  }
}

TEST(Receiver, AsksAgainForABrokenBlockOnceTheLineIsQuiet) {
  ScriptedReceiver r;
  r.Take(Header("A.ICN", 5, 1, 5));
  r.Take(DataBlock(1, "hello", 128, true));
  std::string broken = DataBlock(2, "world", 128, true);
  // Flips one bit in the data, which starts at offset 3, so the block's frame is intact and its
  // CRC no longer fits.
  broken[10] ^= 0x01;
  // The rest of a block that got longer by a byte is not a new block.
  EXPECT_EQ(r.Take(broken + "\x01\x02"), "");
  // More bytes at 500 ms start the silence anew, so the NAK is due at 500 + quiet_ms = 1500 and
  // not at 1000.
  r.now_ms = 500;
  EXPECT_EQ(r.Take("\x02\x01"), "");
  EXPECT_EQ(r.WaitUntil(1499), "");
  EXPECT_EQ(r.WaitUntil(1500), "\x15");
  EXPECT_EQ(r.Take(DataBlock(2, "world", 128, true)), "\x06");
}

TEST(Receiver, AsksAgainWhenNothingComes) {
  ScriptedReceiver r;
  EXPECT_EQ(r.first_request, "C");
  EXPECT_EQ(r.WaitUntil(2999), "");
  // retry_ms after the first request. The times below build on each other: the header is taken at
  // 3000, block 1 at 6000.
  EXPECT_EQ(r.WaitUntil(3000), "C");
  r.Take(Header("A.ICN", 2000, 1, 2000));
  // Until the file's first block has come, a request is still a 'C'.
  EXPECT_EQ(r.WaitUntil(6000), "C");
  r.Take(DataBlock(1, std::string(1024, 'a'), 1024, true));
  // Block 1 has come, so the request is now a NAK, 3000 ms after that block.
  EXPECT_EQ(r.WaitUntil(9000), "\x15");
  // A block cut short is asked for after a second of quiet.
  r.Take(DataBlock(2, std::string(976, 'a'), 1024, true).substr(0, 600));
  // 600 of the block's 1029 bytes came at 9000. An unfinished block waits for quiet_ms and not for
  // the longer retry_ms, which makes the NAK due at 10000.
  EXPECT_EQ(r.WaitUntil(9999), "");
  EXPECT_EQ(r.WaitUntil(10000), "\x15");
}

TEST(Receiver, GivesUpAfterElevenRequestsWithoutAnswer) {
  ScriptedReceiver r;
  // The request at the start and the ten here make eleven, the last at 30000. The next deadline,
  // 33000, ends the transfer.
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(r.WaitUntil(3000 * i), "C") << i;
  EXPECT_EQ(r.WaitUntil(33000), std::string(CancelSequence));
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::TooManyErrors);
}

TEST(Receiver, StopsWhenTheSenderCancelsAndDropsTheFileBegun) {
  ScriptedReceiver r;
  r.Take(Header("A.ICN", 2000, 1, 2000));
  r.Take(DataBlock(1, std::string(1024, 'a'), 1024, true));
  // The sender has already given up, so no CANs go back to it.
  EXPECT_EQ(r.Take(std::string(CancelSequence)), "");
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::Cancelled);
  EXPECT_EQ(r.events.back(), "abandon");
  EXPECT_TRUE(r.receiver.received.empty());
}

TEST(Receiver, StoppedFromOutsideDropsTheFileBegunAndSendsNothing) {
  ScriptedReceiver r;
  r.Take(Header("A.ICN", 2000, 1, 2000));
  r.Take(DataBlock(1, std::string(1024, 'a'), 1024, true));
  StopReceiving(r.receiver, "the line closed");
  EXPECT_EQ(r.Taken(), "");
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::Stopped);
  EXPECT_EQ(ReceiveOutcomeText(r.receiver), "the line closed");
  EXPECT_EQ(r.events.back(), "abandon");
  // A second stop changes nothing: the first reason stays, and the file is not abandoned twice.
  StopReceiving(r.receiver, "again");
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "abandon"), 1);
  EXPECT_EQ(ReceiveOutcomeText(r.receiver), "the line closed");
}

TEST(Receiver, CancelsABlockOutOfSequence) {
  ScriptedReceiver r;
  r.Take(Header("A.ICN", 5000, 1, 5000));
  r.Take(DataBlock(1, std::string(1024, 'a'), 1024, true));
  // Block 1 would be a repeat and block 2 the next in turn. Block 3 means that block 2 is lost,
  // and a NAK could not bring it back.
  EXPECT_EQ(r.Take(DataBlock(3, std::string(1024, 'a'), 1024, true)), std::string(CancelSequence));
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::OutOfStep);
  EXPECT_EQ(ReceiveOutcomeText(r.receiver), "block 3 of A.ICN came when block 2 was due");
  EXPECT_EQ(r.events.back(), "abandon");
}

TEST(Receiver, CancelsAFileItCannotStore) {
  ScriptedReceiver r;
  r.refuse = true;
  // Block 0 itself is sound, but the sink refuses the file, so the answer is the cancel sequence
  // in place of ACK and 'C'.
  EXPECT_EQ(r.Take(Header("A.ICN", 5, 1, 5)), std::string(CancelSequence));
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::SinkFailed);
}

TEST(Receiver, LeavesTheBytesAfterTheBatchToTheCaller) {
  ScriptedReceiver r;
  const std::string after = "\r\nThanks for calling\r\n";
  const std::string bytes = EndOfBatchBlock(true) + after;
  // The count covers the 133 bytes of the end-of-batch block and stops there, so the caller can
  // pass the text behind it on.
  EXPECT_EQ(ReceiverTake(r.receiver, bytes, 0), bytes.size() - after.size());
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::Received);
}

TEST(Receiver, StreamingAcknowledgesOnlyHeadersAndEnds) {
  ScriptedReceiver r(true);
  EXPECT_EQ(r.first_request, "G");
  EXPECT_EQ(r.Take(Header("A.ICN", 1100, 1, 1100)),
            "\x06"
            "G");
  EXPECT_EQ(r.Take(DataBlock(1, std::string(1024, 'a'), 1024, true)), "");
  // 1100 - 1024 leaves 76 bytes for block 2, and like block 1 it is stored without an answer.
  EXPECT_EQ(r.Take(DataBlock(2, std::string(76, 'b'), 128, true)), "");
  EXPECT_EQ(r.Take("\x04"),
            "\x06"
            "G");
  // A broken block cannot be sent again.
  r.Take(Header("B.ICN", 5, 1, 5));
  std::string broken = DataBlock(1, "hello", 128, true);
  broken[5] ^= 0x40;
  // The first broken block ends a streamed transfer at once, without the wait for silence and the
  // NAK of the other mode.
  EXPECT_EQ(r.Take(broken), std::string(CancelSequence));
  EXPECT_EQ(r.receiver.outcome, ReceiveOutcome::TooManyErrors);
}

}  // namespace
