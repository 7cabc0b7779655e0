#include "relay_watch.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The receiver's bytes and how far sb's batch has come, once a second on a
// virtual clock, until a limit passes (or an hour has gone).
struct Line {
  std::string start;          // from the receiver at 0 ms
  std::string each_second;    // from the receiver every second after
  int new_block_every_s = 0;  // sb's batch moving on; 0: never
  RelayLimit limit;           // the limit that passes
  std::int64_t passed_ms;     // and when; an hour: none did
};

TEST(RelayWatch, HoldsTheBuiltInSendersLimitsWhateverTheLineCarries) {
  const struct {
    const char* name;
    Line line;
  } cases[] = {
      {"a line end left over, then noise", {"\r\n", "x", 0, RelayLimit::NoStart, 20000}},
      // sb reads past noise for ever: only answers hold the limit off.
      {"started, then noise", {"C", "x", 0, RelayLimit::Stalled, 60000}},
      {"started, then noise with a block every 5 s", {"C", "x", 5, RelayLimit::Stalled, 60000}},
      // Answers that never move the batch on (a terminal acknowledging block
      // 0 again and again, while sb waits for its request).
      {"started, then ACKs", {"C", "\x06", 0, RelayLimit::Stalled, 100000}},
      {"started, then single CANs", {"C", "\x18x", 0, RelayLimit::Stalled, 100000}},
      // The receiver's cancel ends it at once, in one piece or two.
      {"started, then the cancel", {"C", "\x18\x18\b\b", 0, RelayLimit::Cancelled, 1000}},
      {"the cancel split between pieces", {"C\x18", "\x18", 0, RelayLimit::Cancelled, 1000}},
      {"a cancel before the start", {"", "\x18\x18", 0, RelayLimit::Cancelled, 1000}},
      // A transfer going on: answered and moving on, however long it takes.
      {"acknowledged blocks", {"C", "\x06", 5, RelayLimit::None, 3600000}},
      {"a slow line: a block every 90 s", {"C", "\x06", 90, RelayLimit::None, 3600000}},
  };
  for (const auto& c : cases) {
    SenderLimits limits;
    limits.start_ms = 20000;
    limits.stall_ms = 60000;
    RelayWatch watch;
    StartRelayWatch(watch, limits, 0);
    BlockWatch batch;
    WatchFromReceiver(watch, c.line.start, 0);
    std::int64_t now_ms = 0;
    RelayLimit limit = RelayLimit::None;
    while (limit == RelayLimit::None && now_ms < 3600000) {
      now_ms += 1000;
      WatchFromReceiver(watch, c.line.each_second, now_ms);
      if (c.line.new_block_every_s > 0 && now_ms % (c.line.new_block_every_s * 1000) == 0) {
        batch.file = 1;
        batch.sent += 1024;
        WatchToReceiver(watch, batch, now_ms);
      }
      EXPECT_GE(RelayDeadlineMs(watch), now_ms) << c.name << " at " << now_ms;
      limit = RelayLimitReached(watch, now_ms);
    }
    EXPECT_EQ(limit, c.line.limit) << c.name;
    EXPECT_EQ(now_ms, c.line.passed_ms) << c.name;
  }
}

// A block sent again counts once in the batch's place: no progress.
TEST(RelayWatch, ABlockSentAgainIsNoProgress) {
  RelayWatch watch;
  StartRelayWatch(watch, SenderLimits{}, 0);
  WatchFromReceiver(watch, "C", 0);
  BlockWatch batch;
  batch.file = 1;
  batch.sent = 1024;
  WatchToReceiver(watch, batch, 5000);
  for (std::int64_t at = 15000; at < 105000; at += 10000) {
    WatchFromReceiver(watch, "\x15", at);
    WatchToReceiver(watch, batch, at);  // the same block once more
  }
  EXPECT_EQ(RelayDeadlineMs(watch), 105000);
  EXPECT_EQ(RelayLimitReached(watch, 104999), RelayLimit::None);
  EXPECT_EQ(RelayLimitReached(watch, 105000), RelayLimit::Stalled);
}

}  // namespace
