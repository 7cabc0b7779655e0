/*
 * Takes the heap from full to exhausted in one test, checking the free figure after each request.
 */
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Memory, HeapHoldsThreeHundredThousandBytesAndShrinksByEachBlock) {
  EXPECT_EQ(MaxAvail(), 300000);
  void* block = GetMem(63800);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAA, 63800);
  EXPECT_EQ(MaxAvail(), 300000 - 63800);

  // One byte over the 236200 left: refused whole, with nothing taken.
  EXPECT_EQ(GetMem(300000 - 63800 + 1), nullptr);
  EXPECT_EQ(MaxAvail(), 300000 - 63800);

  EXPECT_NE(GetMem(300000 - 63800), nullptr);
  EXPECT_EQ(MaxAvail(), 0);
  EXPECT_EQ(GetMem(1), nullptr);
}

}  // namespace
