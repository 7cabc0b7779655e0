#include "control/main_sequence.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "icons/icons.h"
#include "link/serial_link.h"
#include "platform/console.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/temp_drive.h"

namespace {

constexpr std::string_view Copyright = "Copyright (C) 2026 Quorant Vyse project";

// What every caller gets first: the detection sequence.
constexpr std::string_view DetectionBytes =
    "\f\r\n"
    "!|*\r\n"
    "Testing for RIP terminal Program......\r\n"
    "RIP?\x1b[!\r\n";

constexpr std::string_view RejectionBytes =
    "\f\r\n"
    "Non RIP user.  Rejecting!\r\n"
    "Quorant Vyse TERMINATING.\r\n"
    "Copyright (C) 2026 Quorant Vyse project\r\n";

constexpr std::string_view TitleSceneBytes =
    "\f\r\n"
    "!|1K|*|c08|W00|=00000001|R0000HR3B|R0505HM37|S0107|F8Q0208|S0102|FBM2M08|S0107\r\n"
    "!|R0A16HD1A|F761908|c00|Y01000400|@5S08Quorant Vyse|Y02000400|@BP0Vv1.0|c08\r\n"
    "!|R0B1HHD2Q|F8U1Y08|c02|Y02000500|@9B98Copyright (C) 2026 Quorant Vyse project\r\n"
    "!|#|#|#\r\n"
    "\r\n";

constexpr std::string_view StandardConfig =
    "Quorant Vyse configuration\r\nSysop\r\nBBS\r\nC:\\BBS\r\nC:\\ICONS\r\n";

std::vector<std::string> AlarmEvents() {
  std::vector<std::string> events;
  for (int hz = 500; hz <= 900; ++hz) {
    events.push_back("delay 1");
    events.push_back("sound " + std::to_string(hz));
  }
  events.push_back("nosound");
  return events;
}

std::vector<std::string> Lines(std::initializer_list<std::string_view> texts) {
  std::vector<std::string> lines;
  for (std::string_view text : texts) lines.push_back("line " + std::string(text));
  return lines;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::string RowText(int row, int first_column, int count) {
  std::string text;
  for (int column = first_column; column < first_column + count; ++column) {
    text += static_cast<char>(ScreenChar(column, row));
  }
  return text;
}

std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

class MainSequenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    Control = {};
    Link = {};
    Icons = {};
  }
  void TearDown() override {
    sim::SetStartingAttribute(0x07);
    sim::Reset();
  }

  void WriteDropFile(std::string_view first_line) {
    drive.Write("bbs/DOOR.SYS", std::string(first_line) + "\r\n19200\r\n8\r\n1\r\nY\r\n");
  }
  // A terminal that identifies itself as soon as the query is complete.
  static void AnswerAsRipTerminal() {
    sim::Line().on_sent = [](std::uint8_t) {
      std::string_view sent = sim::Line().sent;
      if (sent.size() >= DetectionBytes.size() && sent.ends_with("RIP?\x1b[!\r\n")) {
        sim::Receive("RIPSCRIP015410\r\n");
      }
    };
  }

  sim::TempDrive drive;
};

TEST_F(MainSequenceTest, MemoryBoundary) {
  const struct {
    std::int32_t free_bytes;
    bool passes;
  } cases[] = {{63800, true}, {63799, false}, {300000, true}, {0, false}};
  for (const auto& c : cases) {
    sim::Reset();
    Icons = {};
    sim::SetLargestFreeBlock(c.free_bytes);
    EXPECT_EQ(RunProgram(RunMainSequence), 0) << c.free_bytes;
    const auto lines = sim::TranscriptLines();
    ASSERT_FALSE(lines.empty()) << c.free_bytes;
    // Past the check the run stops at the missing configuration instead.
    EXPECT_EQ(lines.front(), c.passes ? "QU_VYSE.CFG not found."
                                      : "Not enough memory available to set up ICON list.")
        << c.free_bytes;
    EXPECT_EQ(Icons.IconList != nullptr, c.passes) << c.free_bytes;
    if (c.passes) {
      EXPECT_EQ(MaxAvail(), c.free_bytes - 63800) << c.free_bytes;
    }
  }
}

TEST_F(MainSequenceTest, MemoryStopShowsFourLinesThenTheTone) {
  drive.WriteConfig(StandardConfig);
  WriteDropFile("COM2:");
  sim::SetLargestFreeBlock(63799);
  sim::Events().clear();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_EQ(sim::Events(), Concat({{"clear"},
                                   Lines({"Not enough memory available to set up ICON list.",
                                          "Please free more mem before running Quorant Vyse.",
                                          "Quorant Vyse terminating.", Copyright}),
                                   AlarmEvents()}));
  EXPECT_EQ(sim::Line().opens, 0);
  EXPECT_EQ(Icons.IconList, nullptr);
}

TEST_F(MainSequenceTest, MissingConfigurationSoundsTheToneThenThreeLines) {
  WriteDropFile("COM2:");
  sim::Events().clear();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_EQ(sim::Events(),
            Concat({{"clear"},
                    AlarmEvents(),
                    Lines({"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright})}));
  EXPECT_EQ(sim::Line().opens, 0);
}

TEST_F(MainSequenceTest, ReadOnlyConfigurationCountsAsMissing) {
  sim::TempDrive::MakeReadOnly(drive.WriteConfig(StandardConfig));
  WriteDropFile("COM2:");
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_EQ(sim::TranscriptLines(),
            (std::vector<std::string>{"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!",
                                      std::string(Copyright)}));
  EXPECT_EQ(sim::Line().opens, 0);
}

TEST_F(MainSequenceTest, StopMessagesUseTheStartingAttribute) {
  sim::SetStartingAttribute(0x8F);
  sim::Reset();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_EQ(RowText(1, 1, 22), "QU_VYSE.CFG not found.");
  EXPECT_EQ(ScreenAttr(1, 1), 0x0F);
  EXPECT_EQ(ScreenAttr(80, 25), 0x0F);
  EXPECT_EQ(TextAttribute(), 0x0F);
}

TEST_F(MainSequenceTest, SilentCallerIsRejected) {
  drive.WriteConfig(StandardConfig);
  WriteDropFile("COM2:");
  drive.MakeDir("icons");
  EXPECT_EQ(RunProgram(RunMainSequence), 0);

  EXPECT_EQ(sim::Line().sent, std::string(DetectionBytes) + std::string(RejectionBytes));
  EXPECT_FALSE(Control.RipDetected);
  EXPECT_EQ(sim::Line().opens, 1);
  EXPECT_EQ(sim::Line().closes, 1);
  EXPECT_EQ(sim::Line().open_port, -1);
  EXPECT_TRUE(sim::Line().dtr);

  // The refusal shows locally on the screen cleared after the line opened.
  EXPECT_EQ(RowText(1, 1, 26), "Non RIP user.  Rejecting! ");
  EXPECT_EQ(RowText(2, 1, 26), "Quorant Vyse TERMINATING. ");
  EXPECT_EQ(RowText(3, 1, 40), std::string(Copyright) + " ");
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 4);
  const auto& events = sim::Events();
  const auto open = std::find(events.begin(), events.end(), "open 1");
  const auto clear = std::find(open, events.end(), "clear");
  const auto close = std::find(clear, events.end(), "close 1");
  EXPECT_NE(close, events.end());
  EXPECT_EQ(std::vector<std::string>(clear + 1, close),
            Lines({"Non RIP user.  Rejecting!", "Quorant Vyse TERMINATING.", Copyright}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "nosound"), 0);

  // The list is held but untouched: no icon work for a refused caller.
  ASSERT_NE(Icons.IconList, nullptr);
  EXPECT_EQ(Icons.IconCount, 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(Icons.IconList);
  EXPECT_EQ(std::count(bytes, bytes + IconListBytes, 0), static_cast<long>(IconListBytes));
}

TEST_F(MainSequenceTest, DropFileDirectoryIsPassedAsRead) {
  const struct { const char* line4; } cases[] = {{"C:\\BBS"}, {"C:\\BBS\\"}, {"c:\\bbs"}};
  for (const auto& c : cases) {
    sim::Reset();
    Control = {};
    Link = {};
    drive.WriteConfig(std::string("1\r\n2\r\n3\r\n") + c.line4 + "\r\nC:\\ICONS\r\n");
    WriteDropFile("COM3:");
    EXPECT_EQ(RunProgram(RunMainSequence), 0) << c.line4;
    EXPECT_EQ(Control.DropFileDir.str(), c.line4);
    EXPECT_EQ(Control.IconDir.str(), "C:\\ICONS\\");
    EXPECT_EQ(Link.PortNumber, 3) << c.line4;
    EXPECT_EQ(sim::Line().opens, 1) << c.line4;
    EXPECT_EQ(sim::Line().sent, std::string(DetectionBytes) + std::string(RejectionBytes))
        << c.line4;
  }
}

TEST_F(MainSequenceTest, LocalRunShowsTheRefusalOnlyLocally) {
  drive.WriteConfig(StandardConfig);
  WriteDropFile("COM0:");
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_TRUE(Link.LocalMode);
  EXPECT_FALSE(Control.RipDetected);
  EXPECT_EQ(sim::Line().sent, "");
  EXPECT_EQ(sim::Line().opens, 0);
  EXPECT_EQ(sim::Line().closes, 0);
  EXPECT_EQ(sim::TranscriptLines(),
            (std::vector<std::string>{"Non RIP user.  Rejecting!", "Quorant Vyse TERMINATING.",
                                      std::string(Copyright)}));
}

TEST_F(MainSequenceTest, RipCallerIsServedAndThanked) {
  drive.WriteConfig(StandardConfig);
  WriteDropFile("COM2:");
  drive.MakeDir("icons");
  AnswerAsRipTerminal();
  EXPECT_EQ(RunProgram(RunMainSequence), 0);
  EXPECT_TRUE(Control.RipDetected);

  const std::string& sent = sim::Line().sent;
  ASSERT_TRUE(sent.starts_with(DetectionBytes));
  // The title scene follows the detection at once, then the text window
  // without a line end.
  const std::string_view after = std::string_view(sent).substr(DetectionBytes.size());
  ASSERT_TRUE(after.starts_with(TitleSceneBytes));
  const std::string_view window = after.substr(TitleSceneBytes.size());
  ASSERT_TRUE(window.starts_with("!|w0000000011"));
  EXPECT_FALSE(window.substr(13).starts_with("\r\n"));
  EXPECT_EQ(Occurrences(sent, TitleSceneBytes), 2u);

  const std::string goodbye = std::string("!|*\r\n") + std::string(TitleSceneBytes) +
                              "!|Y01000400\r\n"
                              "!|c0A\r\n"
                              "!|@231HThanks for using Quorant Vyse\r\n"
                              "!|w0000000011\r\n";
  EXPECT_TRUE(sent.ends_with(goodbye));
  EXPECT_EQ(sent.find("Non RIP user."), std::string::npos);

  EXPECT_EQ(sim::Line().closes, 1);
  EXPECT_EQ(sim::Line().open_port, -1);
  EXPECT_TRUE(sim::Line().dtr);
  EXPECT_EQ(RowText(8, 5, 29), "Thanks for using Quorant Vyse");
  EXPECT_EQ(ScreenAttr(5, 8), 0x7A);
  EXPECT_EQ(RowText(3, 32, 17), "Quorant Vyse v1.0");
  EXPECT_EQ(TextAttribute(), 0x7A);
  EXPECT_EQ(TheScreen().column, 34);
  EXPECT_EQ(TheScreen().row, 8);
}

}  // namespace
