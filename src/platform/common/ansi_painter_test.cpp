/*
 * Pins the exact bytes PaintBytes returns when a terminal showing one picture must come to show a
 * screen model. Tests build a blank model, change some cells or the cursor, and pass PictureOf of
 * the earlier model as what is shown; a default or unpainted TerminalPicture stands for an unknown
 * terminal. Whole strings are mostly compared, so the order of cursor hiding, moves, colours,
 * glyphs and the final cursor placement counts as much as the content.
 */
#include "platform/common/ansi_painter.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The cursor keeps ScreenModel's defaults; expected strings ending in a move to 1;1 depend on
// that.
ScreenModel Blank(std::uint8_t attribute) {
  ScreenModel screen;
  for (std::size_t at = 0; at < screen.cells.size(); at += 2) {
    screen.cells[at] = ' ';
    screen.cells[at + 1] = attribute;
  }
  return screen;
}

void Put(ScreenModel& screen, int column, int row, std::uint8_t character, std::uint8_t attribute) {
  // Two bytes per cell, counted from column 1, row 1: column 2 of row 1 is at 2, column 1 of row 2
  // at 160.
  const std::size_t at = (static_cast<std::size_t>(row - 1) * ScreenColumns + (column - 1)) * 2;
  screen.cells[at] = character;
  screen.cells[at + 1] = attribute;
}

TEST(AnsiPainter, AFirstPaintClearsAndWritesEveryCell) {
  ScreenModel screen = Blank(0x07);
  screen.column = 5;
  screen.row = 3;
  std::string expected = "\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
  // Each row opens with its own move, but the colour is sent once, since the attribute carries
  // over from row to row.
  for (int row = 1; row <= 25; ++row) {
    expected += "\x1b[" + std::to_string(row) + ";1H";
    if (row == 1) expected += "\x1b[0;37;40m";
    expected += std::string(80, ' ');
  }
  // The move names the row first, so column 5, row 3 becomes 3;5.
  expected += "\x1b[3;5H\x1b[?25h";
  EXPECT_EQ(PaintBytes(screen, TerminalPicture{}), expected);
}

TEST(AnsiPainter, PcAttributesBecomeAnsiColours) {
  // The low four bits pick the foreground: 0x7A has 10, a bright colour, giving 90 + 2 = 92, and
  // its background 7 gives 47.
  const struct {
    std::uint8_t attribute;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"},  // light grey on black
      {0x0F, "\x1b[0;97;40m"},  // white
      {0x7A, "\x1b[0;92;47m"},  // light green on light grey
      {0x28, "\x1b[0;90;42m"},  // dark grey on green
      {0x14, "\x1b[0;31;44m"},  // red on blue
      {0x63, "\x1b[0;36;43m"},  // cyan on brown
      {0x5D, "\x1b[0;95;45m"},  // light magenta on magenta
      {0x8F, "\x1b[0;97;40m"},  // the blink bit shows nothing
  };
  const ScreenModel blank = Blank(0x07);
  for (const auto& c : cases) {
    ScreenModel screen = blank;
    // The 'X' makes the cell differ from the blank even for 0x07, where the attribute alone would
    // not.
    Put(screen, 1, 1, 'X', c.attribute);
    EXPECT_EQ(PaintBytes(screen, PictureOf(blank)),
              std::string("\x1b[?25l\x1b[1;1H") + c.sgr + "X\x1b[1;1H\x1b[?25h")
        << int{c.attribute};
  }
}

TEST(AnsiPainter, LaterPaintsWriteOnlyWhatChanged) {
  ScreenModel before = Blank(0x07);
  before.column = 1;
  before.row = 1;
  const struct {
    const char* what;
    void (*change)(ScreenModel&);
    const char* bytes;
  } cases[] = {
      {"nothing", [](ScreenModel&) {}, ""},
      {"the cursor alone",
       [](ScreenModel& s) {
         s.column = 20;
         s.row = 20;
       },
       "\x1b[?25l\x1b[20;20H\x1b[?25h"},
      {"one cell", [](ScreenModel& s) { Put(s, 10, 5, 'A', 0x1E); },
       "\x1b[?25l\x1b[5;10H\x1b[0;93;44mA\x1b[1;1H\x1b[?25h"},
      {"a gap of six cells is written again",
       [](ScreenModel& s) {
         // After 'A' the terminal's cursor is at column 11, and 17 - 11 = 6 is still within the
         // gap that is rewritten.
         Put(s, 10, 5, 'A', 0x07);
         Put(s, 17, 5, 'B', 0x07);
       },
       "\x1b[?25l\x1b[5;10H\x1b[0;37;40mA      B\x1b[1;1H\x1b[?25h"},
      {"a gap of seven is moved over",
       [](ScreenModel& s) {
         // Here 18 - 11 = 7, one past the limit, so a move replaces the spaces.
         Put(s, 10, 5, 'A', 0x07);
         Put(s, 18, 5, 'B', 0x07);
       },
       "\x1b[?25l\x1b[5;10H\x1b[0;37;40mA\x1b[5;18HB\x1b[1;1H\x1b[?25h"},
      {"the next row starts with a move",
       [](ScreenModel& s) {
         // Column 80 is followed by a move although the next cell is adjacent in memory, because
         // the row differs.
         Put(s, 80, 5, 'A', 0x07);
         Put(s, 1, 6, 'B', 0x07);
       },
       "\x1b[?25l\x1b[5;80H\x1b[0;37;40mA\x1b[6;1HB\x1b[1;1H\x1b[?25h"},
      {"the last cell, with autowrap off", [](ScreenModel& s) { Put(s, 80, 25, 'Z', 0x07); },
       "\x1b[?25l\x1b[25;80H\x1b[0;37;40mZ\x1b[1;1H\x1b[?25h"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    ScreenModel after = before;
    c.change(after);
    EXPECT_EQ(PaintBytes(after, PictureOf(before)), c.bytes) << c.what;
  }
}

TEST(AnsiPainter, EveryCharacterIsAGlyphNeverAControl) {
  const struct {
    std::uint8_t character;
    const char* utf8;
  } cases[] = {
      {0x00, " "},
      {0x01, "\xE2\x98\xBA"},  // smiling face
      {0x07, "\xE2\x80\xA2"},  // bullet, not a bell
      {0x0A, "\xE2\x97\x99"},
      {0x0D, "\xE2\x99\xAA"},
      {0x1B, "\xE2\x86\x90"},  // left arrow, not an escape
      {0x7F, "\xE2\x8C\x82"},
      {0xC4, "\xE2\x94\x80"},  // box drawing
      {0xDA, "\xE2\x94\x8C"},
      {0xFF, "\xC2\xA0"},
  };
  const ScreenModel blank = Blank(0x07);
  for (const auto& c : cases) {
    ScreenModel screen = blank;
    // Cells are compared by code, not by glyph, so 0x00 over a space is repainted though both look
    // blank.
    Put(screen, 2, 1, c.character, 0x07);
    EXPECT_EQ(PaintBytes(screen, PictureOf(blank)),
              std::string("\x1b[?25l\x1b[1;2H\x1b[0;37;40m") + c.utf8 + "\x1b[1;1H\x1b[?25h")
        << int{c.character};
  }
}

TEST(AnsiPainter, APictureNotPaintedIsPaintedWhole) {
  const ScreenModel screen = Blank(0x07);
  TerminalPicture unknown = PictureOf(screen);
  unknown.painted = false;
  // The same cells, but nothing says the terminal shows them.
  EXPECT_TRUE(PaintBytes(screen, unknown).starts_with("\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J"));
  EXPECT_EQ(PaintBytes(screen, PictureOf(screen)), "");
}

}  // namespace
