/*
 * Checks the key and screen translations against fixed PC values without opening a console. Key
 * events built by hand go through KeysFromEvent, and a screen model with its first three cells
 * filled goes through ScreenCells.
 */
#include "platform/windows/console_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// KeysFromEvent ignores the repeat count; its caller repeats the bytes.
KEY_EVENT_RECORD Key(WORD virtual_key, wchar_t c, bool down = true) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = down;
  key.wRepeatCount = 1;
  key.wVirtualKeyCode = virtual_key;
  key.uChar.UnicodeChar = c;
  return key;
}

// As the PC keyboard delivers them: a character, or 0 and the scan code.
TEST(ConsoleKeys, KeysArriveAsThePcKeyboardDeliversThem) {
  struct Case {
    WORD virtual_key;
    wchar_t c;
    std::string bytes;
  };
  // The length 2 keeps the leading zero byte, which would otherwise end the string at once. F1
  // gives scan code 59, which is ';', and F10 gives 59 + 9 = 68, which is 'D'.
  const Case cases[] = {
      {'A', L'a', "a"},
      {'U', L'U', "U"},
      {VK_RETURN, L'\r', "\r"},
      {VK_BACK, L'\b', "\b"},
      {VK_ESCAPE, 27, "\x1b"},
      {VK_F1, 0, std::string("\0;", 2)},
      {VK_F10, 0, std::string("\0D", 2)},
      {VK_F11, 0, std::string("\0\x85", 2)},
      {VK_F12, 0, std::string("\0\x86", 2)},
      {VK_UP, 0, std::string("\0H", 2)},
      {VK_DOWN, 0, std::string("\0P", 2)},
      {VK_LEFT, 0, std::string("\0K", 2)},
      {VK_RIGHT, 0, std::string("\0M", 2)},
      {VK_HOME, 0, std::string("\0G", 2)},
      {VK_END, 0, std::string("\0O", 2)},
      {VK_PRIOR, 0, std::string("\0I", 2)},
      {VK_NEXT, 0, std::string("\0Q", 2)},
      {VK_INSERT, 0, std::string("\0R", 2)},
      {VK_DELETE, 0, std::string("\0S", 2)},
      {VK_SHIFT, 0, ""},
      {VK_CONTROL, 0, ""},
      {'E', L'\u00e9', "\x82"},  // é is 130 in code page 437
      {'E', L'\u20ac', ""},      // the euro sign is not in it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeysFromEvent(Key(c.virtual_key, c.c)), c.bytes) << c.virtual_key;
  }
  // A release carries the same character as its press, so it must give nothing or each key would
  // arrive twice.
  EXPECT_EQ(KeysFromEvent(Key('A', L'a', false)), "");
}

TEST(ConsoleCells, CellsShowTheCodePage437GlyphsInThePcAttributes) {
  // Cell n keeps its character at byte 2n and its attribute at 2n + 1.
  ScreenModel screen;
  screen.cells[0] = 205;  // double horizontal line
  screen.cells[1] = 0x27;
  screen.cells[2] = 'Q';
  screen.cells[3] = 0x7A;
  screen.cells[4] = 1;  // a control code shows as its PC glyph, never acts
  screen.cells[5] = 0x0F;
  const ConsoleCells cells = ScreenCells(screen);
  EXPECT_EQ(cells[0].Char.UnicodeChar, L'\u2550');
  EXPECT_EQ(cells[0].Attributes, 0x27);
  EXPECT_EQ(cells[1].Char.UnicodeChar, L'Q');
  // 0x7A splits into foreground 10 (green 2 + intensity 8) and background 7 (all three colours).
  EXPECT_EQ(cells[1].Attributes, FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_RED |
                                     BACKGROUND_GREEN | BACKGROUND_BLUE);
  EXPECT_EQ(cells[2].Char.UnicodeChar, L'\u263a');
}

}  // namespace
