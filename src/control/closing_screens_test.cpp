/*
 * Runs the goodbye alone over a simulated serial line and a temporary drive, and checks both of
 * its outputs: the bytes sent to the caller, and the cells, attributes and cursor of the local
 * screen. The link has to be open before SayGoodbye can send, and opening it needs the DOOR.SYS
 * that the fixture writes. The reset setting comes from the process environment, so the test that
 * sets it also removes it.
 */
#include "control/closing_screens.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "control/door_state_test_support.h"
#include "control/door_test_support.h"
#include "link/serial_link.h"
#include "local/local_console.h"
#include "platform/console.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/temp_drive.h"

namespace {

using door_test::GoodbyeBytes;

class GoodbyeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    drive.Write("bbs/DOOR.SYS", "COM1:\r\n");
  }

  sim::TempDrive drive;
};

TEST_F(GoodbyeTest, ThanksTheCallerAfterTheTitleScene) {
  // In sending order: reset windows, title scene, font style, colour, thanks, text window, 329
  // bytes with their line ends. The thanks line takes 38: 7 for the command and its position, 29
  // of text, 2 for CR LF.
  EXPECT_EQ(GoodbyeBytes.size(), 5u + 251u + 13u + 7u + 38u + 15u);
  EXPECT_EQ(RunProgram([] {
              OpenLink("C:\\BBS");
              sim::Line().sent.clear();
              SayGoodbye();
            }),
            0);
  EXPECT_EQ(sim::Line().sent, GoodbyeBytes);
}

// Only "1" asks for the reset; unset or anything else, the bytes are the
// closing screen's alone.
TEST_F(GoodbyeTest, AResetAfterTheClosingScreenOnlyWhenAskedFor) {
  // A null value leaves the variable unset, which is a different case from the empty string. "11"
  // tells a comparison of the whole value from a look at its first character.
  const struct {
    const char* value;
    std::string after;
  } cases[] = {
      {nullptr, ""}, {"1", "!|*\r\n"}, {"0", ""}, {"", ""}, {"yes", ""}, {"11", ""},
  };
  for (const auto& c : cases) {
    ResetDoorState();
    if (c.value != nullptr) setenv("QU_RESET_AFTER", c.value, 1);
    EXPECT_EQ(RunProgram([] {
                OpenLink("C:\\BBS");
                sim::Line().sent.clear();
                SayGoodbye();
              }),
              0);
    unsetenv("QU_RESET_AFTER");
    EXPECT_EQ(sim::Line().sent, GoodbyeBytes + c.after) << (c.value ? c.value : "(unset)");
    // The reset has to follow the text window command, not replace it.
    EXPECT_TRUE(sim::Line().sent.ends_with("!|w0000000011\r\n" + c.after));
  }
}

TEST_F(GoodbyeTest, LocalScreenShowsTheThanksInTheBand) {
  EXPECT_EQ(RunProgram([] {
              OpenLink("C:\\BBS");
              // What an accepted update leaves: the sender's output on a plain
              // screen, below the update prompt.
              ShowLocalScreen();
              WritePrompt("(U)pdate now              (S)kip update");
              // The attribute goes first because the clear fills the screen with the current one.
              SetTextAttribute(PlainAttr);
              ClearScreen();
              WriteLines({"qu_send: sending ICONS.ICN", "done"});
              SayGoodbye();
            }),
            0);
  EXPECT_EQ(TextAttribute(), 0x7A);
  // 29 characters from column 5 end in column 33, which leaves the cursor in 34.
  EXPECT_EQ(TheScreen().column, 34);
  EXPECT_EQ(TheScreen().row, 8);
  ScreenImage expected = LocalScreen;
  const std::string_view thanks = "Thanks for using Quorant Vyse";
  for (std::size_t i = 0; i < thanks.size(); ++i) {
    // A cell is two bytes, character then attribute, stored row by row: column 5 of row 8 starts
    // at (7 * 80 + 4) * 2 = 1128.
    const std::size_t at = ((8 - 1) * 80 + (5 - 1) + i) * 2;
    expected[at] = static_cast<std::uint8_t>(thanks[i]);
    expected[at + 1] = 0x7A;
  }
  EXPECT_TRUE(TheScreen().cells == expected);
  // The parts of the frame the test knows by heart, independently of the
  // image: the band, the title, the blank row 20.
  EXPECT_EQ(ScreenChar(5, 8), 'T');
  EXPECT_EQ(ScreenChar(33, 8), 'e');
  EXPECT_EQ(ScreenChar(34, 8), ' ');
  EXPECT_EQ(ScreenAttr(34, 8), 0x7A);
  EXPECT_EQ(ScreenChar(32, 3), 'Q');
  EXPECT_EQ(ScreenAttr(32, 3), 0x20);
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(ScreenChar(column, 20), ' ') << column;
    EXPECT_EQ(ScreenAttr(column, 20), 0x0F) << column;
  }
}

TEST_F(GoodbyeTest, FailedSendStopsBeforeTheScene) {
  EXPECT_EQ(RunProgram([] {
              OpenLink("C:\\BBS");
              sim::Line().sent.clear();
              // With CTS off the first send fails, so not even the reset-windows command goes out.
              sim::Line().cts = false;
              SayGoodbye();
              CloseLink();
            }),
            0);
  EXPECT_EQ(sim::Line().sent, "");
  const auto lines = sim::TranscriptLines();
  ASSERT_GE(lines.size(), 2u);
  // The thanks text was written locally before the first send failed.
  EXPECT_EQ(lines[0], "Thanks for using Quorant Vyse");
  EXPECT_EQ(lines[1], "Unrecoverable communications error.");
  EXPECT_EQ(lines.back(), "send string");
}

}  // namespace
