/*
 * Pins the two conversions to known values, then checks that they fit together: MsAtTicks must
 * name the exact millisecond at which TicksAtMsOfDay changes.
 */
#include "platform/common/pc_ticks.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The count rounds down: 54 ms is 0.98 ticks and reads 0, 55 ms is 1.001 and reads 1.
TEST(PcTicks, TheCountAtAMomentOfTheDay) {
  const struct {
    std::int64_t ms_of_day;
    std::uint32_t ticks;
  } cases[] = {
      {0, 0},
      {54, 0},
      {55, 1},
      {1000, 18},
      {28800000, 524347},   // 08:00
      {43200000, 786520},   // noon
      {86399999, 1573041},  // the day's last millisecond
  };
  for (const auto& c : cases) EXPECT_EQ(TicksAtMsOfDay(c.ms_of_day), c.ticks) << c.ms_of_day;
}

TEST(PcTicks, TheFirstMomentOfACountRoundsUp) {
  const struct {
    std::int64_t ticks;
    std::int64_t ms;
  } cases[] = {
      {0, 0},
      {1, 55},
      {18, 989},
      {240, 13183},    // CtsWait
      {4320, 237278},  // IdleLimit
      {524347, 28799990},
      {1573041, 86399968},
  };
  for (const auto& c : cases) EXPECT_EQ(MsAtTicks(c.ticks), c.ms) << c.ticks;
}

TEST(PcTicks, EachCountBeginsAtItsFirstMoment) {
  // Starts at 1 because count 0 has no earlier millisecond in the day. The step of 997 samples the
  // day instead of trying all 1.5 million counts.
  for (std::int64_t ticks = 1; ticks <= 1573041; ticks += 997) {
    ASSERT_EQ(TicksAtMsOfDay(MsAtTicks(ticks)), ticks) << ticks;
    ASSERT_EQ(TicksAtMsOfDay(MsAtTicks(ticks) - 1), ticks - 1) << ticks;
  }
  EXPECT_EQ(MsPerDay, 24 * 60 * 60 * 1000);
}

}  // namespace
