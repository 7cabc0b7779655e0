#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "rip/rip.h"

namespace {

struct MegaNumCase {
  std::uint16_t value;
  std::uint16_t width;
  std::string_view expected;
};

TEST(MegaNum, EncodesEachValueAtItsWidth) {
  const MegaNumCase cases[] = {
      // Width 0 is empty whatever the value.
      {0, 0, ""},
      {35, 0, ""},
      {65535, 0, ""},
      // Plain base-36 numerals with leading zeros.
      {0, 2, "00"},
      {0, 4, "0000"},
      {1, 1, "1"},
      {9, 1, "9"},
      {10, 1, "A"},
      {35, 1, "Z"},
      {36, 2, "10"},
      {8, 2, "08"},
      {639, 2, "HR"},
      {119, 2, "3B"},
      {1798, 4, "01DY"},
      {1295, 2, "ZZ"},
      {46655, 3, "ZZZ"},
      {46656, 4, "1000"},
      {65535, 4, "1EKF"},
      // Values the door's own commands carry.
      {624, 2, "HC"},
      {366, 2, "A6"},
      {194, 2, "5E"},
      {85, 2, "2D"},
      {83, 2, "2B"},
      // Too large for the width: the excess lands in the first digit, whose
      // character code is taken modulo 256; later digits stay exact.
      {36, 1, "["},
      {1296, 2, "[0"},
      {46656, 3, "[00"},
      {255, 1, "6"},
      {65535, 2, "SF"},
      // Beyond four places a 16-bit value has only leading zeros.
      {65535, 6, "001EKF"},
      {0, 5, "00000"},
      {46656, 5, "01000"},
  };
  for (const MegaNumCase& c : cases) {
    EXPECT_EQ(MegaNum(c.value, c.width).View(), c.expected)
        << "MegaNum(" << c.value << ", " << c.width << ")";
  }
}

TEST(MegaNum, VeryWideFieldStopsAtTheTextLimit) {
  EXPECT_EQ(MegaNum(65535, 255).View(), std::string(251, '0') + "1EKF");
  // Wider than a ShortString holds: only the leading zeros fit.
  EXPECT_EQ(MegaNum(65535, 300).View(), std::string(255, '0'));
  EXPECT_EQ(MegaNum(65535, 65535).View(), std::string(255, '0'));
}

}  // namespace
