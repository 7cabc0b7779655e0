// The sender and the receiver against each other over a wire in memory, with
// a virtual clock: a lossless batch takes no time at all, and each kind of
// loss costs the one timeout that notices it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ymodem.h"
#include "ymodem_test_support.h"

namespace {

using namespace std::string_literals;

struct StoredFile {
  std::string content;
  std::int64_t mtime_s = -1;
};

struct Wire {
  explicit Wire(const Files& named_files) {
    ListFiles(named_files, 1718000002, sender, memory.contents);
    sender.source = MemorySource(memory);
    receiver.sink.begin = [this](const ReceivedHeader& header) {
      current = header.name;
      partial = StoredFile{"", header.mtime_s};
      return true;
    };
    receiver.sink.write = [this](std::string_view data) {
      partial.content += data;
      return true;
    };
    receiver.sink.finish = [this] {
      stored[current] = partial;
      return true;
    };
    receiver.sink.abandon = [this] { ++abandoned; };
  }

  bool Running() const {
    return sender.outcome == SendOutcome::Running || receiver.outcome == ReceiveOutcome::Running;
  }

  // Moves bytes both ways until both ends are done; the clock jumps to the
  // next deadline whenever the wire is idle.
  void Run(std::int64_t limit_ms = 600000) {
    StartSending(sender, now_ms);
    StartReceiving(receiver, now_ms);
    while (Running() && now_ms <= limit_ms) {
      bool moved = false;
      if (!sender.output.empty()) {
        std::string bytes = std::move(sender.output);
        sender.output.clear();
        from_sender += bytes;
        if (to_receiver) bytes = to_receiver(bytes);
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
          ReceiverTake(receiver, std::string_view(bytes).substr(at, piece), now_ms);
        }
        moved = true;
      }
      SenderWake(sender, now_ms);
      if (!receiver.output.empty()) {
        std::string bytes = std::move(receiver.output);
        receiver.output.clear();
        from_receiver += bytes;
        if (to_sender) bytes = to_sender(bytes);
        SenderTake(sender, bytes, now_ms);
        moved = true;
      }
      ReceiverWake(receiver, now_ms);
      if (moved || !sender.output.empty() || !receiver.output.empty()) continue;
      const std::int64_t next = std::min(sender.deadline_ms, receiver.deadline_ms);
      if (next == NoDeadline) break;
      now_ms = std::max(now_ms, next);
    }
  }

  void ExpectAllStored() const {
    EXPECT_EQ(sender.outcome, SendOutcome::Sent) << SendOutcomeText(sender);
    EXPECT_EQ(receiver.outcome, ReceiveOutcome::Received) << ReceiveOutcomeText(receiver);
    ASSERT_EQ(stored.size(), contents.size());
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const auto found = stored.find(sender.files[i].name);
      ASSERT_NE(found, stored.end()) << sender.files[i].name;
      EXPECT_TRUE(found->second.content == contents[i])
          << sender.files[i].name << ": " << found->second.content.size() << " bytes of "
          << contents[i].size();
      EXPECT_EQ(found->second.mtime_s, 1718000002);
    }
  }

  MemoryFiles memory;
  const std::vector<std::string>& contents = memory.contents;
  YmodemSender sender;
  YmodemReceiver receiver;
  std::map<std::string, StoredFile> stored;
  std::string current;
  StoredFile partial;
  int abandoned = 0;
  std::int64_t now_ms = 0;
  std::size_t piece = 1 << 20;  // the receiver is handed bytes in pieces this long
  std::function<std::string(const std::string&)> to_receiver;
  std::function<std::string(const std::string&)> to_sender;
  std::string from_sender;
  std::string from_receiver;
};

TEST(Transfer, ABatchArrivesWholeWithoutATimerFiring) {
  // Bytes the protocol itself uses, flow control and line ends inside data.
  const std::string awkward = "\x18\x18\x18\xff\xff\x11\x13\r\n\r\x04\x01\x02\x06\x15\x1a"s;
  struct Case {
    const char* what;
    Files files;
    bool streaming;
  };
  const Case cases[] = {
      {"an empty file", {{"EMPTY.ICN", ""}}, false},
      {"one byte", {{"ONE.ICN", "x"}}, false},
      {"exact 1K multiples",
       {{"K1.ICN", Pattern(1024, 1)}, {"K2.ICN", Pattern(2048, 2)}, {"K3.ICN", Pattern(3072, 3)}},
       false},
      {"tails around 128",
       {{"T128.ICN", Pattern(1024 + 128, 4)}, {"T129.ICN", Pattern(1024 + 129, 5)}},
       false},
      {"awkward bytes", {{"AWK.ICN", awkward + Pattern(2000, 6) + awkward}}, false},
      {"more than 255 blocks", {{"BIG.DAT", Pattern(300 * 1024 + 7, 7)}}, false},
      {"six icons",
       {{"A.ICN", Pattern(700, 8)},
        {"B.ICN", Pattern(1500, 9)},
        {"C.ICN", ""},
        {"D.ICN", Pattern(4096, 10)},
        {"E.ICN", awkward},
        {"F.ICN", Pattern(8000, 11)}},
       false},
      {"streamed", {{"A.ICN", Pattern(5000, 12)}, {"B.ICN", ""}, {"C.ICN", awkward}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wire wire(c.files);
    wire.receiver.streaming = c.streaming;
    wire.Run();
    wire.ExpectAllStored();
    EXPECT_EQ(wire.now_ms, 0);
    if (c.streaming) {
      // Acknowledged: each header, each file's end and the batch's end.
      EXPECT_EQ(std::count(wire.from_receiver.begin(), wire.from_receiver.end(), Ack),
                static_cast<long>(2 * c.files.size() + 1));
    }
  }
}

TEST(Transfer, BytesArrivingOneByOneMakeNoDifference) {
  Wire wire(Files{{"A.ICN", Pattern(3000, 1)}, {"B.ICN", "\x18\x18\x04"s}});
  wire.piece = 1;
  wire.Run();
  wire.ExpectAllStored();
  EXPECT_EQ(wire.now_ms, 0);
}

TEST(Transfer, EachLossCostsTheTimeoutThatNoticesIt) {
  struct Case {
    const char* what;
    bool to_receiver;  // else the loss is on the way back
    int which;         // the piece to damage, counted from 1
    bool drop;         // else one byte of it is changed
    std::int64_t time_ms;
  };
  const Case cases[] = {
      // The receiver asks again after 3 s of nothing.
      {"a data block lost", true, 3, true, 3000},
      {"block 0 lost", true, 1, true, 3000},
      {"an EOT lost", true, 4, true, 3000},
      // A broken block is asked for again once the line is quiet for 1 s.
      {"a data block damaged", true, 3, false, 1000},
      {"block 0 damaged", true, 1, false, 1000},
      // The sender sends again after 10 s without an answer.
      {"an acknowledgement lost", false, 3, true, 3000},
      {"the request for data lost", false, 2, true, 3000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Wire wire(Files{{"A.ICN", Pattern(2000, 1)}, {"B.ICN", "b"}});
    int count = 0;
    auto damage = [&](const std::string& bytes) {
      if (++count != c.which) return bytes;
      if (c.drop) return std::string();
      std::string changed = bytes;
      changed[changed.size() / 2] ^= 0x20;
      return changed;
    };
    if (c.to_receiver) {
      wire.to_receiver = damage;
    } else {
      wire.to_sender = damage;
    }
    wire.Run();
    wire.ExpectAllStored();
    EXPECT_EQ(wire.now_ms, c.time_ms);
  }
}

// Once the batch's end has gone out, the receiver is done and answers no more.
TEST(Transfer, ALostAcknowledgementOfTheBatchsEndStillEndsInSuccess) {
  Wire wire(Files{{"A.ICN", "a"}});
  int count = 0;
  // The receiver's answers: "C", ACK "C", ACK, ACK "C", ACK (the batch's end).
  wire.to_sender = [&](const std::string& bytes) { return ++count == 5 ? ""s : bytes; };
  wire.Run();
  wire.ExpectAllStored();
  // Sent once more after 10 s, given up after 10 s more.
  EXPECT_EQ(std::count(wire.from_sender.begin(), wire.from_sender.end(), Eot), 1);
  EXPECT_EQ(wire.from_sender.substr(wire.from_sender.size() - 266),
            EndOfBatchBlock(true) + EndOfBatchBlock(true));
  EXPECT_EQ(wire.now_ms, 20000);
}

TEST(Transfer, TheReceiverStopsWhenTheSenderFailsAndKeepsNoPartOfAFile) {
  Wire wire(Files{{"A.ICN", Pattern(5000, 1)}});
  int count = 0;
  // Every data block after the first is refused by a broken line.
  wire.to_receiver = [&](const std::string& bytes) {
    if (++count <= 2) return bytes;
    std::string changed = bytes;
    if (changed.size() > 100) changed[50] ^= 1;
    return changed;
  };
  wire.Run();
  EXPECT_NE(wire.sender.outcome, SendOutcome::Sent);
  EXPECT_NE(wire.receiver.outcome, ReceiveOutcome::Received);
  EXPECT_TRUE(wire.stored.empty());
  EXPECT_EQ(wire.abandoned, 1);
}

// A noisy line both ways, many times over: whatever gets through, no file
// is ever stored other than whole and unchanged, and a sender that reports
// success has every file stored. A light noise costs retries, not batches.
TEST(Transfer, ANoisyLineNeverStoresADamagedFile) {
  struct Case {
    unsigned percent;  // of the pieces on the line that are lost, damaged or echoed
    int least_sent;    // of 60 batches
  };
  for (const Case c : {Case{15, 55}, Case{60, 0}}) {
    int sent = 0;
    for (unsigned run = 1; run <= 60; ++run) {
      SCOPED_TRACE(std::to_string(c.percent) + "% noise, run " + std::to_string(run));
      Wire wire(Files{{"A.ICN", Pattern(3000, run)},
                      {"B.ICN", ""},
                      {"C.ICN", Pattern(1024, run + 1)},
                      {"D.ICN", Pattern(100, run + 2)}});
      unsigned noise = run;
      auto noisy = [&noise, &c](const std::string& bytes) {
        noise = noise * 1103515245 + 12345;
        const unsigned roll = (noise >> 16) % 100;
        if (roll >= c.percent) return bytes;
        if (roll % 3 == 0) return std::string();  // lost
        std::string changed = bytes;
        if (roll % 3 == 1) {
          changed[(noise >> 8) % changed.size()] ^= 0x10;  // damaged
        } else {
          changed += changed.substr(0, changed.size() / 2 + 1);  // echoed in part
        }
        return changed;
      };
      wire.to_receiver = noisy;
      wire.to_sender = noisy;
      wire.Run(3600000);
      EXPECT_FALSE(wire.Running());
      for (const auto& [name, file] : wire.stored) {
        std::size_t index = 0;
        while (wire.sender.files[index].name != name) ++index;
        EXPECT_TRUE(file.content == wire.contents[index]) << name;
      }
      if (wire.sender.outcome == SendOutcome::Sent) {
        ++sent;
        EXPECT_EQ(wire.stored.size(), 4u);
      }
    }
    EXPECT_GE(sent, c.least_sent) << c.percent << "% noise";
  }
}

TEST(Transfer, TheSenderStopsWhenTheReceiverCancels) {
  Wire wire(Files{{"A.ICN", Pattern(5000, 1)}});
  int count = 0;
  // The receiver's third answer comes back as a cancel.
  wire.to_sender = [&](const std::string& bytes) {
    return ++count == 3 ? std::string(CancelSequence) : bytes;
  };
  wire.Run();
  EXPECT_EQ(wire.sender.outcome, SendOutcome::Cancelled);
}

}  // namespace
