#include "platform/posix/day_ticks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/serial_port.h"

namespace {

TEST(DayTicks, CountFromTheTimeOfDayOnward) {
  struct Case {
    std::int64_t start_ms_of_day;
    std::int64_t elapsed_ms;
    std::uint32_t ticks;
  };
  const Case cases[] = {
      {0, 0, 0},
      {0, 55, 1},
      {0, 1000, 18},
      {28800000, 0, 524347},            // 08:00
      {0, 28800000, 524347},            // 08:00 reached by waiting
      {28000000, 800000, 524347},       // the same moment from 07:46:40
      {43200000, 0, 786520},            // noon
      {86399999, 0, 1573041},           // the day's last millisecond
      {86399000, 1000, 0},              // midnight: the count starts again
      {86399000, 2000, 18},             // and goes on from there
      {28800000, 86400000, 524347},     // a whole day later
      {28800000, 3 * 86400000, 524347}  // days later still
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DayTicks(c.start_ms_of_day, c.elapsed_ms), c.ticks)
        << "start " << c.start_ms_of_day << " ms, " << c.elapsed_ms << " ms later";
  }
}

TEST(DayTicks, NeverFallExceptAtMidnight) {
  const std::int64_t start_ms = 86000000;
  std::uint32_t previous = DayTicks(start_ms, 0);
  int midnights = 0;
  for (std::int64_t elapsed_ms = 1; elapsed_ms <= 2 * MsPerDay; elapsed_ms += 997) {
    const std::uint32_t now = DayTicks(start_ms, elapsed_ms);
    if (now < previous) {
      ++midnights;
      EXPECT_LT(now, 19u) << elapsed_ms;
      EXPECT_GT(previous, 1573000u) << elapsed_ms;
    }
    previous = now;
  }
  EXPECT_EQ(midnights, 2);
}

TEST(DayTicks, ThePortServiceCountGoesOnEvenly) {
  std::uint32_t previous = SioTicks();
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const std::uint32_t now = SioTicks();
    // Only the day's wrap may bring the count down, and then to its start.
    if (now < previous) {
      EXPECT_GT(previous, 1573000u);
      EXPECT_LT(now, 19u);
    }
    previous = now;
  }
}

}  // namespace
