#include "local/local_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "local/copyright.h"
#include "platform/console.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"

namespace {

using sim::ScreenText;

// The framed screen as its layout table gives it, built cell by cell. Later
// rows of the table win over earlier ones where they overlap.
struct Region {
  int first_row, last_row, first_column, last_column;
  int code;          // the one character of every cell, or -1 for `text`
  const char* text;  // one character per column
  std::uint8_t attribute;
};
constexpr Region FramedLayout[] = {
    {1, 1, 1, 1, 218, nullptr, 0x28},
    {1, 1, 2, 79, 196, nullptr, 0x28},
    {1, 1, 80, 80, 191, nullptr, 0x28},
    {2, 13, 1, 1, 179, nullptr, 0x28},
    {2, 13, 80, 80, 179, nullptr, 0x28},
    {2, 13, 2, 79, ' ', nullptr, 0x28},
    {3, 3, 32, 48, -1, "Quorant Vyse v1.0", 0x20},
    {4, 4, 3, 77, 205, nullptr, 0x27},
    {7, 9, 4, 76, ' ', nullptr, 0x7A},
    {14, 14, 1, 1, 192, nullptr, 0x28},
    {14, 14, 2, 79, 196, nullptr, 0x28},
    {14, 14, 80, 80, 217, nullptr, 0x28},
    {15, 24, 1, 80, ' ', nullptr, 0x0F},
    {25, 25, 1, 39, ' ', nullptr, 0x0F},
    {25, 25, 40, 78, -1, "Copyright (C) 2026 Quorant Vyse project", 0x02},
    {25, 25, 79, 80, ' ', nullptr, 0x0F},
};

struct Cell {
  int character = -1;  // -1: no row of the table covers it
  int attribute = -1;
};
using Grid = std::vector<std::vector<Cell>>;  // [row][column], from 1

Grid ExpectedFramedScreen() {
  Grid grid(26, std::vector<Cell>(81));
  for (const Region& region : FramedLayout) {
    if (region.text != nullptr) {
      EXPECT_EQ(std::string(region.text).size(),
                static_cast<std::size_t>(region.last_column - region.first_column + 1));
    }
    for (int row = region.first_row; row <= region.last_row; ++row) {
      for (int column = region.first_column; column <= region.last_column; ++column) {
        const int character =
            region.text != nullptr
                ? static_cast<unsigned char>(region.text[column - region.first_column])
                : region.code;
        grid[row][column] = {character, region.attribute};
      }
    }
  }
  return grid;
}

// Compares every cell of an image with the table; reports the first few
// mismatches by column and row.
void ExpectFramed(const ScreenImage& image) {
  const Grid expected = ExpectedFramedScreen();
  int mismatches = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      const std::size_t at = static_cast<std::size_t>(((row - 1) * 80 + (column - 1)) * 2);
      const Cell& cell = expected[row][column];
      ASSERT_NE(cell.character, -1) << "layout leaves column " << column << " row " << row;
      if (image[at] != cell.character || image[at + 1] != cell.attribute) {
        if (++mismatches <= 10) {
          ADD_FAILURE() << "column " << column << " row " << row << ": got " << int{image[at]}
                        << "/0x" << std::hex << int{image[at + 1]} << ", want " << std::dec
                        << cell.character << "/0x" << std::hex << cell.attribute;
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

class LocalConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDoorState(); }
  void TearDown() override {
    sim::SetStartingAttribute(0x07);
    ResetDoorState();
  }
};

TEST_F(LocalConsoleTest, LocalScreenIsTheFramedLayout) {
  ExpectFramed(LocalScreen);
}

TEST_F(LocalConsoleTest, NamedValues) {
  EXPECT_EQ(FramedAttr, 0x7A);
  EXPECT_EQ(PlainAttr, 0x07);
  EXPECT_EQ(StatusPos.column, 5);
  EXPECT_EQ(StatusPos.row, 8);
  EXPECT_EQ(PromptPos.column, 20);
  EXPECT_EQ(PromptPos.row, 20);
  EXPECT_EQ(CopyrightLine, "Copyright (C) 2026 Quorant Vyse project");
}

TEST_F(LocalConsoleTest, ShowLocalScreenPaintsAndLeavesTheCursor) {
  SetTextAttribute(0x1E);
  WriteText("whatever was there");
  MoveCursor(33, 17);
  ShowLocalScreen();
  ExpectFramed(TheScreen().cells);
  EXPECT_EQ(TheScreen().column, 33);
  EXPECT_EQ(TheScreen().row, 17);
  EXPECT_EQ(TextAttribute(), FramedAttr);
}

TEST_F(LocalConsoleTest, ConsoleStartsInTheHostAttributeWithoutBlink) {
  sim::SetStartingAttribute(0x8F);
  ResetDoorState();
  EXPECT_EQ(TextAttribute(), 0x0F);
  ClearScreen();
  WriteLines({"One", "Two"});
  EXPECT_EQ(ScreenAttr(1, 1), 0x0F);
  EXPECT_EQ(ScreenAttr(80, 25), 0x0F);
}

TEST_F(LocalConsoleTest, StatusTextsOverwriteEachOtherInTheBand) {
  ShowLocalScreen();
  WriteStatus("Loading ICON's, please wait.....");
  EXPECT_EQ(TheScreen().column, 37);
  EXPECT_EQ(TheScreen().row, 8);
  MoveCursor(1, 1);
  WriteStatus("Processing - A.ICN                    ");
  EXPECT_EQ(ScreenText(5, 8, 38), "Processing - A.ICN                    ");
  EXPECT_EQ(TheScreen().column, 43);
  for (int column = 4; column <= 76; ++column) {
    EXPECT_EQ(ScreenAttr(column, 8), FramedAttr) << "column " << column;
  }
  EXPECT_EQ(ScreenChar(4, 8), ' ');
  EXPECT_EQ(ScreenChar(43, 8), ' ');
}

TEST_F(LocalConsoleTest, PromptGoesOnRow20AndEndsTheLine) {
  ShowLocalScreen();
  WritePrompt("(U)pdate now              (S)kip update");
  EXPECT_EQ(ScreenText(20, 20, 39), "(U)pdate now              (S)kip update");
  EXPECT_EQ(ScreenAttr(20, 20), FramedAttr);
  EXPECT_EQ(ScreenAttr(58, 20), FramedAttr);
  EXPECT_EQ(ScreenAttr(19, 20), 0x0F);
  EXPECT_EQ(ScreenAttr(59, 20), 0x0F);
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 21);
}

TEST_F(LocalConsoleTest, FatalLinesOverTheFramedScreenTurnItGrey) {
  ShowLocalScreen();
  ClearScreen();
  WriteLines({"First", "Second"});
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(ScreenAttr(column, row), FramedAttr) << "column " << column << " row " << row;
    }
  }
  EXPECT_EQ(ScreenText(1, 1, 6), "First ");
  EXPECT_EQ(ScreenText(1, 2, 7), "Second ");
  EXPECT_EQ(TheScreen().column, 1);
  EXPECT_EQ(TheScreen().row, 3);
  EXPECT_EQ(sim::TranscriptLines(), (std::vector<std::string>{"First", "Second"}));
}

TEST_F(LocalConsoleTest, AlarmRisesFrom500To900Hz) {
  MoveCursor(7, 9);
  const int draws = sim::DrawCount();
  sim::Events().clear();
  Alarm();
  std::vector<std::string> expected;
  for (int hz = 500; hz <= 900; ++hz) {
    expected.push_back("delay 1");
    expected.push_back("sound " + std::to_string(hz));
  }
  expected.push_back("nosound");
  EXPECT_EQ(sim::Events(), expected);
  EXPECT_EQ(sim::DrawCount(), draws);
  EXPECT_EQ(TheScreen().column, 7);
  EXPECT_EQ(TheScreen().row, 9);
}

}  // namespace
