#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "control/door_state_test_support.h"
#include "link/link_test_support.h"
#include "link/serial_link.h"
#include "platform/sim/sim_host.h"
#include "rip/rip.h"
#include "rip/rip_bytes_test_support.h"

using namespace std::string_literals;

namespace {

using rip_test::DetectionBytes;

class DetectRipTest : public SimLineTest {
 protected:
  // A terminal that answers once the query's line end has gone out; `more`
  // follows `gap_ms` after the answer.
  void AnswerQueryWith(std::string answer, std::string more = "", std::uint64_t gap_ms = 0) {
    answered_ = false;
    sim::Line().on_sent = [this, answer, more, gap_ms](std::uint8_t) {
      if (!sim::Line().sent.ends_with("RIP?\x1b[!\r\n")) return;
      answered_ = true;
      sim::Receive(answer);
      if (!more.empty()) sim::ReceiveAt(sim::ClockMs() + gap_ms, more);
    };
  }

  bool answered_ = false;
};

TEST_F(DetectRipTest, SendsFourLinesBeforeListening) {
  EXPECT_FALSE(DetectRip());
  EXPECT_EQ(sim::Line().sent, DetectionBytes);
  // The query as it leaves the port.
  const std::string query_bytes = "\x52\x49\x50\x3F\x1B\x5B\x21\x0D\x0A";
  ASSERT_GE(sim::Line().sent.size(), query_bytes.size());
  EXPECT_EQ(sim::Line().sent.substr(sim::Line().sent.size() - query_bytes.size()), query_bytes);
}

struct DetectCase {
  const char* what;
  std::string waiting;  // already waiting on the line before the query goes out
  std::string answer;   // the terminal's reply to the query, sent as it arrives
  bool detected;
  const char* logged = nullptr;  // what the log says of the bytes passed over
};

TEST_F(DetectRipTest, JudgesTheAnswer) {
  const DetectCase cases[] = {
      {"plain answer", "", "RIPSCRIP", true},
      {"version digits, no line end", "", "RIPSCRIP015410", true},
      {"version digits and line end", "", "RIPSCRIP015400\r\n", true},
      {"lower case", "", "ripscrip015400", false},
      {"leading CR", "", "\rRIPSCRIP015400", false},
      {"echo of the query first", "", "RIP?\x1b[!RIPSCRIP015400", false},
      {"one letter short", "", "RIPSCRI", false},
      {"zero byte inside", "", "RIPS\0CRIP"s, true},
      {"zero bytes first", "", "\0\0RIPSCRIP015400"s, true},
      // Typed before the query went out: passed over, not the answer's start
      // (a BBS's menu leaves the caller's Enter on the line).
      {"keystroke before the query", "x", "RIPSCRIP015400", true,
       "detection: 1 byte typed before the query passed over"},
      {"CR before the query", "\r", "RIPSCRIP015410", true,
       "detection: 1 byte typed before the query passed over"},
      {"CR LF before the query", "\r\n", "RIPSCRIP015410", true,
       "detection: 2 bytes typed before the query passed over"},
      {"a digit and CR before the query", "3\r", "RIPSCRIP015410", true,
       "detection: 2 bytes typed before the query passed over"},
      {"typed ahead and a CR after the query", "3\r", "\rRIPSCRIP015410", false,
       "detection: 2 bytes typed before the query passed over"},
      {"more than 255 characters", "", "RIPSCRIP" + std::string(400, '7'), true},
      {"more than 255, not RIP", "", std::string(300, 'R') + "RIPSCRIP", false},
      {"silence", "", "", false},
  };
  for (const DetectCase& c : cases) {
    SetUp();
    if (!c.waiting.empty()) sim::Receive(c.waiting);
    AnswerQueryWith(c.answer);
    const std::uint32_t start_ticks = sim::Ticks();
    EXPECT_EQ(DetectRip(), c.detected) << c.what;
    EXPECT_TRUE(answered_) << c.what;
    EXPECT_EQ(sim::Line().sent, DetectionBytes) << c.what;
    // Every byte was read, the ones past the 255th too.
    EXPECT_TRUE(sim::Line().incoming.empty()) << c.what;
    // The answer arrives at once, so the reply always ends after one gap.
    EXPECT_EQ(sim::Ticks() - start_ticks, static_cast<std::uint32_t>(RipReplyGapTicks)) << c.what;
    const std::vector<std::string> logged =
        c.logged == nullptr ? std::vector<std::string>{} : std::vector<std::string>{c.logged};
    EXPECT_EQ(sim::LogEntries(), logged) << c.what;
  }
}

TEST_F(DetectRipTest, ShortGapsKeepTheReplyOpen) {
  // 900 ms is under 18 ticks (about 989 ms): "CRIP" still belongs to the reply.
  AnswerQueryWith("RIPS", "CRIP", 900);
  EXPECT_TRUE(DetectRip());
  EXPECT_TRUE(answered_);
}

TEST_F(DetectRipTest, LongGapEndsTheReply) {
  // 1100 ms is over 18 ticks: the reply is "RIPS" alone and "CRIP" is left.
  AnswerQueryWith("RIPS", "CRIP", 1100);
  EXPECT_FALSE(DetectRip());
  EXPECT_TRUE(answered_);
  EXPECT_EQ(sim::Line().incoming.size(), 4u);
}

TEST_F(DetectRipTest, SilenceCostsOneGap) {
  const std::uint64_t start_ms = sim::ClockMs();
  EXPECT_FALSE(DetectRip());
  const std::uint64_t waited_ms = sim::ClockMs() - start_ms;
  // 18 ticks of 54.9 ms: a little under a second.
  EXPECT_GT(waited_ms, 930u);
  EXPECT_LE(waited_ms, 990u);
}

TEST_F(DetectRipTest, LocalModeIsRefusedAtOnce) {
  ResetDoorState();
  sim::Receive("RIPSCRIP");
  const std::uint64_t start_ms = sim::ClockMs();
  EXPECT_FALSE(DetectRip());
  EXPECT_EQ(sim::ClockMs(), start_ms);
  EXPECT_TRUE(sim::Line().sent.empty());
}

TEST(IsRipAnswer, ComparesTheFirstEightCharacters) {
  const struct {
    std::string_view reply;
    bool expected;
  } cases[] = {
      {"", false},         {"RIPSCRI", false},   {"RIPSCRIP", true}, {"RIPSCRIP015400", true},
      {"RIPScrip", false}, {" RIPSCRIP", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsRipAnswer(c.reply), c.expected) << c.reply;
}

}  // namespace
