#include "control/configuration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "control/setup_check.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"

namespace {

// Each test gets a drive of its own, with no configuration file until the test writes one, and
// door records cleared by SetUp.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDoorState(); }
  sim::TempDrive drive;
};

TEST_F(ConfigTest, ReadsTheFiveLines) {
  const std::string x255(255, 'x');
  const std::string x300(300, 'x');
  const std::string y254(254, 'y');
  const struct {
    const char* what;
    std::string content;
    std::string lines[3];
    std::string drop_file_dir;
    std::string icon_dir;
  } cases[] = {
      {"five lines",
       "Line one\r\nLine two\r\nLine three\r\nC:\\WILDCAT\\\r\nC:\\RIP\\ICONS\r\n",
       {"Line one", "Line two", "Line three"},
       "C:\\WILDCAT\\",
       "C:\\RIP\\ICONS\\"},
      {"line 4 without backslash",
       "1\r\n2\r\n3\r\nC:\\BBS\r\nC:\\ICONS\\\r\n",
       {"1", "2", "3"},
       "C:\\BBS",
       "C:\\ICONS\\"},
      {"four lines", "1\r\n2\r\n3\r\nC:\\BBS\r\n", {"1", "2", "3"}, "C:\\BBS", "\\"},
      {"empty line 5", "1\r\n2\r\n3\r\nC:\\BBS\r\n\r\n", {"1", "2", "3"}, "C:\\BBS", "\\"},
      {"empty file", "", {"", "", ""}, "", "\\"},
      {"no final line end", "1\r\n2\r\n3\r\n4\r\nD:\\ICN", {"1", "2", "3"}, "4", "D:\\ICN\\"},
      {"line 5 of 254", "1\r\n2\r\n3\r\n4\r\n" + y254 + "\r\n", {"1", "2", "3"}, "4", y254 + "\\"},
      {"line 5 of 255", "1\r\n2\r\n3\r\n4\r\n" + x255 + "\r\n", {"1", "2", "3"}, "4", x255},
      {"line 5 of 300", "1\r\n2\r\n3\r\n4\r\n" + x300 + "\r\n", {"1", "2", "3"}, "4", x255},
      {"line 5 of 300, backslash at 255",
       "1\r\n2\r\n3\r\n4\r\n" + y254 + "\\zzz\r\n",
       {"1", "2", "3"},
       "4",
       y254 + "\\"},
      {"long line 1", x300 + "\r\n2\r\n3\r\n4\r\n5\r\n", {x255, "2", "3"}, "4", "5\\"},
      {"long line 4", "1\r\n2\r\n3\r\n" + x300 + "\r\n5\r\n", {"1", "2", "3"}, x255, "5\\"},
      {"lines after the fifth",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n" + x300 + "\r\n\x1a" + std::string(4000, '\n'),
       {"1", "2", "3"},
       "4",
       "5\\"},
      {"lone CR ends a line", "1\r2\r3\r4\r5\r", {"1", "2", "3"}, "4", "5\\"},
      // The file is read a block at a time: line ends across the blocks.
      {"CR LF across two blocks",
       std::string(511, 'a') + "\r\n2\r\n3\r\n4\r\n5\r\n",
       {std::string(255, 'a'), "2", "3"},
       "4",
       "5\\"},
      {"lone CR at a block's end",
       std::string(1023, 'b') + "\r2\r\n3\r\n4\r\n5\r\n",
       {std::string(255, 'b'), "2", "3"},
       "4",
       "5\\"},
      {"a megabyte on line 1",
       std::string(1 << 20, 'm') + "\r\n2\r\n3\r\n4\r\n5\r\n",
       {std::string(255, 'm'), "2", "3"},
       "4",
       "5\\"},
  };
  for (const auto& c : cases) {
    Control = {};
    drive.WriteConfig(c.content);
    EXPECT_EQ(RunProgram([] { ReadConfiguration(ConfigPath); }), 0) << c.what;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Control.UnusedLines[i].Str(), c.lines[i]) << c.what;
    EXPECT_EQ(Control.DropFileDir.Str(), c.drop_file_dir) << c.what;
    EXPECT_EQ(Control.IconDir.Str(), c.icon_dir) << c.what;
  }
}

// Nothing past the five lines is read, however much there is: here the file
// goes on for 64 GiB (a sparse file, which takes no room on the disk), or for
// as much as the file system allows a file, at least 1 GiB.
TEST_F(ConfigTest, NothingPastTheFifthLineIsRead) {
  const std::filesystem::path path = drive.WriteConfig("1\r\n2\r\n3\r\nC:\\BBS\r\nC:\\ICONS\r\n");
  std::error_code error;
  for (const int gibibytes : {64, 8, 1}) {
    std::filesystem::resize_file(path, std::uintmax_t(gibibytes) << 30, error);
    if (!error) break;
  }
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(RunProgram([] { ReadConfiguration(ConfigPath); }), 0);
  EXPECT_EQ(Control.DropFileDir.Str(), "C:\\BBS");
  EXPECT_EQ(Control.IconDir.Str(), "C:\\ICONS\\");
}

// The note speaks of the file's first 64 KiB, all that --check reads of it:
// an LF past them is not seen, a line that runs past them is counted up to
// their end, and a visit and --check say the same.
TEST_F(ConfigTest, TheLineEndNoteSpeaksOfTheFilesFirst64KiB) {
  const std::string ask = ": are its lines ended by LF alone? Write them with CR LF";
  const std::string x70000(70000, 'x');
  const struct {
    const char* what;
    std::string content;
    std::string note;
  } cases[] = {
      {"CR LF lines", "1\r\n2\r\n3\r\nC:\\BBS\r\nC:\\ICONS\r\n", ""},
      {"LF lines", "a\nb\nc\nC:\\BBS\nC:\\ICONS\n",
       "configuration line 1 is 22 characters and line 4 is empty" + ask},
      {"an LF on line 3, line 5 empty", "1\r\n2\r\n3\nx\r\nC:\\BBS\r\n\r\n",
       "configuration line 3 is 3 characters and line 5 is empty" + ask},
      {"an LF past the first 64 KiB", x70000 + "\nx\r\n2\r\n3\r\n4\r\n5\r\n", ""},
      {"an LF at the last byte of them", std::string(65535, 'x') + "\nx\r\n2\r\n3\r\n4\r\n5\r\n",
       "configuration line 1 is 65536 characters and line 4 is empty" + ask},
      {"a line that runs past them", "\n" + x70000 + "\r\n2\r\n3\r\n4\r\n5\r\n",
       "configuration line 1 is 65536 characters and line 4 is empty" + ask},
  };
  for (const auto& c : cases) {
    ResetDoorState();
    drive.WriteConfig(c.content);
    EXPECT_EQ(RunProgram([] { ReadConfiguration(ConfigPath); }), 0) << c.what;
    EXPECT_EQ(sim::Notes(),
              c.note.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.note})
        << c.what;
    const SetupCheck check = CheckSetup();
    ASSERT_FALSE(check.findings.empty()) << c.what;
    if (!c.note.empty()) {
      EXPECT_EQ(check.findings.front().text, "configuration: " + c.note) << c.what;
    } else {
      EXPECT_EQ(check.findings.front().text.find("LF alone"), std::string::npos) << c.what;
    }
  }
}

TEST_F(ConfigTest, UnreadableConfigurationIsAFatalError) {
  // Passing the open test and then failing to read: a directory where the
  // file should be cannot be read as text.
  drive.MakeDir("slbbs/doors/vyse/QU_VYSE.CFG");
  // The exit code is the same number 5 that the message reports.
  EXPECT_EQ(RunProgram([] { ReadConfiguration(ConfigPath); }), 5);
  const auto lines = sim::TranscriptLines();
  ASSERT_FALSE(lines.empty());
  const std::string report =
      "Input/output error 5 (access denied): c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG";
  EXPECT_EQ(lines.back(), report);
  // The sysop sees it on the screen too, on the line above the cursor.
  EXPECT_EQ(sim::ScreenText(1, TheScreen().row - 1, static_cast<int>(report.size())), report);
}

}  // namespace
