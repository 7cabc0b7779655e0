#include "local/local.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "control/door_state_test_support.h"
#include "platform/sim/temp_drive.h"

namespace {

class LocalTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDoorState(); }
  sim::TempDrive drive;
};

TEST_F(LocalTest, FileExistsNeedsAFileThatOpensForWriting) {
  EXPECT_FALSE(FileExists(ConfigPath));
  drive.WriteConfig("x\r\n");
  EXPECT_TRUE(FileExists(ConfigPath));
  EXPECT_TRUE(FileExists("C:\\SLBBS\\DOORS\\VYSE\\qu_vyse.cfg"));
  EXPECT_FALSE(FileExists("c:\\slbbs\\doors\\vyse\\OTHER.CFG"));
  EXPECT_FALSE(FileExists("c:\\nowhere\\QU_VYSE.CFG"));
  EXPECT_FALSE(FileExists(""));
}

TEST_F(LocalTest, ReadOnlyFileCountsAsAbsent) {
  sim::TempDrive::MakeReadOnly(drive.WriteConfig("a\r\nb\r\nc\r\nd\r\ne\r\n"));
  EXPECT_FALSE(FileExists(ConfigPath));
}

TEST_F(LocalTest, FileExistsLeavesNoHandleOpen) {
  drive.WriteConfig("x\r\n");
  const auto open_handles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  const auto before = open_handles();
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(FileExists(ConfigPath)) << i;
  EXPECT_EQ(open_handles(), before);
}

TEST_F(LocalTest, WithBackslashAddsOneWhenMissing) {
  const std::string s254(254, 'x');
  const std::string s255(255, 'x');
  const struct {
    std::string dir;
    std::string expected;
  } cases[] = {
      {"", "\\"},
      {"\\", "\\"},
      {"C:\\ICONS", "C:\\ICONS\\"},
      {"C:\\ICONS\\", "C:\\ICONS\\"},
      {"C:\\ICONS\\\\", "C:\\ICONS\\\\"},
      {"ICONS/", "ICONS/\\"},
      {s254, s254 + "\\"},
      {s255, s255},
      {s254 + "\\", s254 + "\\"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithBackslash(c.dir).Str(), c.expected) << "dir of " << c.dir.size() << ": " << c.dir;
  }
}

}  // namespace
