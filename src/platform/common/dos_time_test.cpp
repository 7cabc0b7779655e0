/*
 * Checks PackTime and UnpackTime against one table of known stamps in both directions, then the
 * two edges the table leaves out: odd seconds and a stamp with all bits set. Values are compared
 * as text, so a failure prints a readable date or hex number.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/dos_files.h"

namespace {

std::string Show(const DateTime& t) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year},
                unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                unsigned{t.second});
  return text;
}

std::string Hex(std::uint32_t packed) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(packed));
  return text;
}

// Each field at its place: year-1980 in bits 25-31, month 21-24, day 16-20,
// hour 11-15, minute 5-10, seconds/2 in 0-4.
struct Packed {
  DateTime time;
  std::uint32_t packed;
};
// Seconds are even here, since only those survive the round trip. For 1995-02-03 14:05:36 the date
// is 15<<9 | 2<<5 | 3 = 0x1E43 and the time 14<<11 | 5<<5 | 18 = 0x70B2.
constexpr Packed EvenCases[] = {
    {{1980, 1, 1, 0, 0, 0}, 0x00210000},    {{1995, 2, 3, 14, 5, 36}, 0x1E4370B2},
    {{2024, 6, 15, 9, 30, 20}, 0x58CF4BCA}, {{1999, 12, 31, 23, 59, 58}, 0x279FBF7D},
    {{2000, 1, 1, 0, 0, 2}, 0x28210001},    {{2107, 12, 31, 23, 59, 58}, 0xFF9FBF7D},
};

TEST(PackTime, PutsEachFieldAtItsBits) {
  for (const Packed& c : EvenCases) {
    EXPECT_EQ(Hex(PackTime(c.time)), Hex(c.packed)) << Show(c.time);
  }
}

TEST(UnpackTime, GivesBackEachField) {
  for (const Packed& c : EvenCases) {
    EXPECT_EQ(Show(UnpackTime(c.packed)), Show(c.time)) << Hex(c.packed);
  }
}

TEST(PackTime, OddSecondsRoundDown) {
  const Packed cases[] = {
      {{1995, 2, 3, 14, 5, 37}, 0x1E4370B2},
      {{1980, 1, 1, 0, 0, 1}, 0x00210000},
      {{2107, 12, 31, 23, 59, 59}, 0xFF9FBF7D},
  };
  for (const Packed& c : cases) {
    EXPECT_EQ(Hex(PackTime(c.time)), Hex(c.packed)) << Show(c.time);
    DateTime even = c.time;
    // Each case has odd seconds, so taking one off never borrows from the minute.
    even.second = static_cast<std::uint16_t>(even.second - 1);
    EXPECT_EQ(Show(UnpackTime(c.packed)), Show(even)) << Hex(c.packed);
  }
}

// Each field reads as its largest value: year 1980 + 127, seconds 31 * 2 = 62.
TEST(UnpackTime, KeepsFieldsApartWhenAllBitsAreSet) {
  // Not a valid date, but no field may spill into another.
  EXPECT_EQ(Show(UnpackTime(0xFFFFFFFF)), "2107-15-31 31:63:62");
}

}  // namespace
