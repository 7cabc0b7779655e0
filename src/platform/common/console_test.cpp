/*
 * Drives the console through its calls and checks the outcome in two places: the screen model,
 * read back cell by cell, and the transcript that the simulated host keeps of finished lines. The
 * fixture resets the simulation first, so a test starts on a blank screen in attribute 0x07 with
 * the cursor at column 1, row 1; both count from 1. Screen, cursor and transcript are shared
 * state, so tests that write text in a loop over cases reset again for each case.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"

namespace {

using sim::ScreenText;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override { sim::Reset(); }
  // Reset takes up the host's starting attribute and does not restore it, so a test that changes
  // it would leak into the next one. Putting 0x07 back here keeps the checks that expect a literal
  // 0x07 valid in any test order.
  void TearDown() override { sim::SetStartingAttribute(0x07); }
};

// Every cell of `row` holds `character` in `attribute`.
void ExpectRowFilled(int row, std::uint8_t character, std::uint8_t attribute) {
  for (int column = 1; column <= ScreenColumns; ++column) {
    // ASSERT leaves this helper at the first wrong cell, so a bad row gives one message instead of
    // up to 160. It does not end the calling test, which goes on with its next row.
    ASSERT_EQ(ScreenChar(column, row), character) << "column " << column << " row " << row;
    ASSERT_EQ(ScreenAttr(column, row), attribute) << "column " << column << " row " << row;
  }
}

void ExpectCursor(int column, int row) {
  EXPECT_EQ(TheScreen().column, column);
  EXPECT_EQ(TheScreen().row, row);
}

// Writes `text` one character at a time, as an echoed line is written.
void WriteEachCharacter(const std::string& text) {
  // One call per character puts a CR and its LF in separate writes, so the console has to remember
  // an unfinished line between calls.
  for (char c : text) WriteText(std::string(1, c));
}

TEST_F(ConsoleTest, ClearFillsEveryCellWithASpaceInTheCurrentAttributeAndHomes) {
  MoveCursor(1, 1);
  WriteText("top");
  MoveCursor(78, 25);
  WriteText("end");
  MoveCursor(40, 12);
  SetTextAttribute(0x7A);
  ClearScreen();
  for (int row = 1; row <= ScreenRows; ++row) ExpectRowFilled(row, ' ', 0x7A);
  ExpectCursor(1, 1);
  EXPECT_EQ(TextAttribute(), 0x7A);
  // The clear must be the newest event: whatever the earlier text added to the log stands before
  // it.
  EXPECT_EQ(sim::Events().back(), "clear");
}

TEST_F(ConsoleTest, WriteTextPlacesCharactersInTheCurrentAttributeAtTheCursor) {
  SetTextAttribute(0x7A);
  MoveCursor(5, 8);
  WriteText("Hi!");
  EXPECT_EQ(ScreenText(5, 8, 3), "Hi!");
  for (int column = 5; column <= 7; ++column) EXPECT_EQ(ScreenAttr(column, 8), 0x7A);
  // The cells on either side are untouched.
  EXPECT_EQ(ScreenChar(4, 8), ' ');
  // The neighbour keeps the starting 0x07, which shows that setting an attribute affects later
  // writes and does not recolour what is on the screen.
  EXPECT_EQ(ScreenAttr(4, 8), 0x07);
  EXPECT_EQ(ScreenChar(8, 8), ' ');
  EXPECT_EQ(ScreenAttr(8, 8), 0x07);
  ExpectCursor(8, 8);
  // The next text goes on behind it.
  WriteText("?");
  EXPECT_EQ(ScreenText(5, 8, 4), "Hi!?");
  ExpectCursor(9, 8);
}

TEST_F(ConsoleTest, MoveCursorGoesToTheGivenColumnAndRow) {
  const struct {
    int column, row;
  } cases[] = {{1, 1}, {5, 8}, {20, 20}, {80, 25}, {80, 1}, {1, 25}};
  for (const auto& c : cases) {
    MoveCursor(c.column, c.row);
    EXPECT_EQ(TheScreen().column, c.column) << c.column << "," << c.row;
    EXPECT_EQ(TheScreen().row, c.row) << c.column << "," << c.row;
  }
}

TEST_F(ConsoleTest, WriteTextLineGoesToColumn1OfTheNextRow) {
  MoveCursor(20, 20);
  WriteTextLine("(U)pdate now");
  EXPECT_EQ(ScreenText(20, 20, 12), "(U)pdate now");
  ExpectCursor(1, 21);
  // An empty line still moves down a row, although no cell changes.
  WriteTextLine("");
  ExpectCursor(1, 22);
}

TEST_F(ConsoleTest, WriteTextLineOnRow25ScrollsUpOneRow) {
  MoveCursor(1, 1);
  WriteText("first row");
  MoveCursor(1, 2);
  WriteText("second row");
  MoveCursor(1, 25);
  // Set only now, so that the scrolled-up row and the fresh row 25 can be told from the text
  // written in 0x07.
  SetTextAttribute(0x4F);
  WriteTextLine("bottom");
  EXPECT_EQ(ScreenText(1, 1, 10), "second row");
  EXPECT_EQ(ScreenText(1, 24, 6), "bottom");
  EXPECT_EQ(ScreenAttr(1, 24), 0x4F);
  // The row that scrolls in is blank in the current attribute, not in the one the screen started
  // with.
  ExpectRowFilled(25, ' ', 0x4F);
  ExpectCursor(1, 25);
  // "first row" is gone from every row.
  for (int row = 1; row <= ScreenRows; ++row) EXPECT_NE(ScreenText(1, row, 9), "first row");
}

TEST_F(ConsoleTest, TextPastColumn80WrapsToTheNextRow) {
  MoveCursor(78, 3);
  // Columns 78 to 80 take "abc", then "de" goes to columns 1 and 2 of row 4, which leaves the
  // cursor at column 3.
  WriteText("abcde");
  EXPECT_EQ(ScreenText(78, 3, 3), "abc");
  EXPECT_EQ(ScreenText(1, 4, 2), "de");
  ExpectCursor(3, 4);
}

TEST_F(ConsoleTest, TextPastTheLastCellScrolls) {
  MoveCursor(1, 1);
  WriteText("gone");
  MoveCursor(80, 25);
  // "x" takes the last cell and "y" needs a row below it, so the screen moves up: "x" ends on row
  // 24, "y" at column 1 of row 25, and "gone" leaves the top.
  WriteText("xy");
  EXPECT_EQ(ScreenChar(80, 24), 'x');
  EXPECT_EQ(ScreenChar(1, 25), 'y');
  EXPECT_EQ(ScreenChar(2, 25), ' ');
  EXPECT_EQ(ScreenText(1, 1, 4), "    ");
  ExpectCursor(2, 25);
}

TEST_F(ConsoleTest, ControlCharactersMoveTheCursorAndLeaveTheCells) {
  const struct {
    const char* what;
    int column, row;  // start
    char code;
    int column_after, row_after;
  } cases[] = {
      {"CR", 10, 5, '\r', 1, 5},   {"LF", 10, 5, '\n', 10, 6},
      {"BS", 10, 5, '\b', 9, 5},   {"BS at column 1", 1, 5, '\b', 1, 5},
      {"BEL", 10, 5, '\a', 10, 5}, {"CR at column 1", 1, 5, '\r', 1, 5},
  };
  for (const auto& c : cases) {
    sim::Reset();
    MoveCursor(1, 5);
    // The 13 characters cover columns 1 to 13, so both start columns, 1 and 10, stand on text. A
    // control code that erased or drew a cell would show up in the comparison.
    WriteText("0123456789abc");
    MoveCursor(c.column, c.row);
    // A copy taken after the move, so the control code is the only thing that can make the two
    // images differ.
    const ScreenImage before = TheScreen().cells;
    WriteText(std::string(1, c.code));
    EXPECT_EQ(TheScreen().column, c.column_after) << c.what;
    EXPECT_EQ(TheScreen().row, c.row_after) << c.what;
    EXPECT_TRUE(TheScreen().cells == before) << c.what;
  }
}

TEST_F(ConsoleTest, LineFeedOnRow25ScrollsAndKeepsTheColumn) {
  MoveCursor(1, 25);
  WriteText("last");
  // Column 3 is neither column 1 nor the column after "last", so a line feed that also returned
  // the carriage would be caught.
  MoveCursor(3, 25);
  WriteText("\n");
  EXPECT_EQ(ScreenText(1, 24, 4), "last");
  ExpectRowFilled(25, ' ', 0x07);
  ExpectCursor(3, 25);
}

TEST_F(ConsoleTest, BackspaceLetsTheNextCharacterOverwrite) {
  MoveCursor(1, 2);
  // The backspace takes the cursor from column 3 to 2 without erasing, "x" then replaces "b", and
  // the cursor is at 3 again.
  WriteText("ab\bx");
  EXPECT_EQ(ScreenText(1, 2, 3), "ax ");
  ExpectCursor(3, 2);
}

TEST_F(ConsoleTest, CopyScreenImageCopiesAll4000BytesAndLeavesCursorAndAttribute) {
  ScreenImage image;
  for (std::size_t at = 0; at < image.size(); ++at) {
    // The values would repeat every 256 bytes without the second term. It shifts each block by
    // one, so byte 1 is 7 but byte 257 is 8, and a copy that misplaced a whole block would not
    // pass.
    image[at] = static_cast<std::uint8_t>((at * 7 + at / 256) % 256);
  }
  MoveCursor(7, 9);
  SetTextAttribute(0x5A);
  CopyScreenImage(image);
  EXPECT_TRUE(TheScreen().cells == image);
  // Cells are stored row by row, character before attribute: column 80 of row 25 is cell 1999,
  // hence bytes 3998 and 3999.
  EXPECT_EQ(ScreenChar(80, 25), image[3998]);
  EXPECT_EQ(ScreenAttr(80, 25), image[3999]);
  ExpectCursor(7, 9);
  EXPECT_EQ(TextAttribute(), 0x5A);
  // Text written after it lands at the cursor kept.
  WriteText("Q");
  EXPECT_EQ(ScreenChar(7, 9), 'Q');
  EXPECT_EQ(ScreenAttr(7, 9), 0x5A);
}

TEST_F(ConsoleTest, StartTakesTheHostsAttributeWithBlinkCleared) {
  const struct {
    // Blink is the top bit, so 0x9E starts as 0x1E and 0xFF as 0x7F, while values below 0x80 pass
    // unchanged.
    std::uint8_t host, current;
  } cases[] = {{0x07, 0x07}, {0x9E, 0x1E}, {0x80, 0x00}, {0xFF, 0x7F}, {0x7A, 0x7A}};
  for (const auto& c : cases) {
    sim::SetStartingAttribute(c.host);
    // The reset has to follow the new host attribute, because that is when it is read.
    sim::Reset();
    EXPECT_EQ(TextAttribute(), c.current) << "host attribute " << int{c.host};
    for (int row = 1; row <= ScreenRows; ++row) ExpectRowFilled(row, ' ', c.current);
    ExpectCursor(1, 1);
  }
}

// --- Transcript -------------------------------------------------------------

TEST_F(ConsoleTest, AStatusTextBecomesItsOwnLineWhenTheCursorMovesAgain) {
  MoveCursor(5, 8);
  WriteText("Loading ICON's, please wait.....");
  EXPECT_TRUE(sim::TranscriptLines().empty());
  // This move ends the pending line even though it goes to where that line began. The two writes
  // after it have no move between them and so join into one line.
  MoveCursor(5, 8);
  WriteText("Processing - ");
  WriteText("ALPHA.ICN");
  MoveCursor(20, 20);
  EXPECT_EQ(sim::TranscriptLines(), (std::vector<std::string>{"Loading ICON's, please wait.....",
                                                              "Processing - ALPHA.ICN"}));
  // Moving with nothing written adds no line.
  MoveCursor(1, 1);
  MoveCursor(5, 8);
  EXPECT_EQ(sim::TranscriptLines().size(), 2u);
}

TEST_F(ConsoleTest, ClearAndImageCopyEndTheLineBeforeThem) {
  WriteText("before clear");
  ClearScreen();
  WriteText("before image");
  CopyScreenImage(ScreenImage{});
  ClearScreen();
  const std::vector<std::string>& events = sim::Events();
  EXPECT_EQ(sim::TranscriptLines(), (std::vector<std::string>{"before clear", "before image"}));
  // A finished line is logged with "line " before its text, and it must precede the clear that
  // ended it.
  EXPECT_LT(sim::IndexOf(events, "line before clear"), sim::IndexOf(events, "clear"));
}

TEST_F(ConsoleTest, EveryWrittenLineIsOneTranscriptLineEmptyOnesToo) {
  WriteTextLine("Unrecoverable communications error.");
  WriteTextLine("");
  WriteText("-4");
  // With "-4" pending, the empty text only ends that line. With nothing pending, as two calls
  // earlier, it adds an empty one.
  WriteTextLine("");
  EXPECT_EQ(sim::TranscriptLines(),
            (std::vector<std::string>{"Unrecoverable communications error.", "", "-4"}));
}

TEST_F(ConsoleTest, AnEchoedLineGivesItsTextWithoutTheLineEnd) {
  // CR and LF together make one line end, so a lone pair gives a single empty line. The bell
  // leaves no trace in the text.
  const struct {
    const char* echoed;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\n", {"abc"}},
      {"\r\n", {""}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"bell\a\r\n", {"bell"}},
  };
  for (const auto& c : cases) {
    sim::Reset();
    WriteEachCharacter(c.echoed);
    EXPECT_EQ(sim::TranscriptLines(), c.lines) << c.echoed;
  }
}

TEST_F(ConsoleTest, ControlAndHighBytesShowAsTheirPcGlyphs) {
  const struct {
    std::uint8_t code;
    const char* utf8;
  } cases[] = {
      {0x1B, "←"}, {0x01, "☺"}, {0x09, "○"}, {0x0C, "♀"},      {0x1F, "▼"}, {0x00, " "},
      {0x41, "A"}, {0x7F, "⌂"}, {0x80, "Ç"}, {0xB3, "│"},      {0xC4, "─"}, {0xCD, "═"},
      {0xDA, "┌"}, {0xE1, "ß"}, {0xFE, "■"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : cases) {
    sim::Reset();
    MoveCursor(1, 3);
    // The explicit length of 1 lets code 0 through, where a C string would end before it.
    WriteTextLine(std::string(1, static_cast<char>(c.code)));
    // The screen model keeps the code itself.
    EXPECT_EQ(ScreenChar(1, 3), c.code) << "code " << int{c.code};
    EXPECT_EQ(sim::TranscriptLines(), std::vector<std::string>{c.utf8}) << "code " << int{c.code};
  }
}

TEST_F(ConsoleTest, NoTranscriptLineHoldsAControlByte) {
  WriteText("\x1B[2J\x1B]0;title\a");
  // The literal is split because a hex escape takes in all hex digits after it: "\x9B31m" would
  // read as one code too large for a char.
  WriteTextLine(
      "\x1B[31mred\x9B"
      "31m");
  const std::vector<std::string> lines = sim::TranscriptLines();
  EXPECT_EQ(lines, std::vector<std::string>{"←[2J←]0;title←[31mred¢31m"});
  for (const std::string& line : lines) {
    for (const char c : line) {
      // The cast matters where char is signed: a UTF-8 byte such as 0xE2 would be negative and
      // count as below 0x20.
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7F) << "in " << line;
    }
  }
}

TEST_F(ConsoleTest, FinishWritesOutTheUnfinishedLineOnce) {
  WriteTextLine("done");
  MoveCursor(5, 8);
  WriteText("Thanks for using Quorant Vyse");
  FinishConsole();
  // The first call has already written the pending line, so neither this call nor the move after
  // it may add another.
  FinishConsole();
  MoveCursor(1, 1);
  EXPECT_EQ(sim::TranscriptLines(),
            (std::vector<std::string>{"done", "Thanks for using Quorant Vyse"}));
}

TEST_F(ConsoleTest, FinishWithNothingPendingWritesNothing) {
  WriteTextLine("done");
  FinishConsole();
  EXPECT_EQ(sim::TranscriptLines(), std::vector<std::string>{"done"});
}

}  // namespace
