#include "platform/windows/console_cells.h"

#include "platform/common/cp437.h"

namespace {

// Keys without a character: the PC scan code that follows the 0. The
// console reports the same scan codes for these, except F11 and F12, which
// the PC BIOS gives as 133 and 134.
std::uint8_t ExtendedScan(const KEY_EVENT_RECORD& key) {
  switch (key.wVirtualKeyCode) {
    case VK_F11:
      return 133;
    case VK_F12:
      return 134;
    case VK_F1:
    case VK_F2:
    case VK_F3:
    case VK_F4:
    case VK_F5:
    case VK_F6:
    case VK_F7:
    case VK_F8:
    case VK_F9:
    case VK_F10:
      return static_cast<std::uint8_t>(59 + (key.wVirtualKeyCode - VK_F1));
    case VK_HOME:
      return 71;
    case VK_UP:
      return 72;
    case VK_PRIOR:
      return 73;
    case VK_LEFT:
      return 75;
    case VK_RIGHT:
      return 77;
    case VK_END:
      return 79;
    case VK_DOWN:
      return 80;
    case VK_NEXT:
      return 81;
    case VK_INSERT:
      return 82;
    case VK_DELETE:
      return 83;
    default:
      return 0;
  }
}

}  // namespace

ConsoleCells ScreenCells(const ScreenModel& screen) {
  ConsoleCells cells{};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    cells[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(screen.cells[i * 2]));
    // The console's attribute bits are the PC's: foreground in bits 0-3,
    // background in 4-6, and bit 7 (blink on the PC) a bright background.
    cells[i].Attributes = screen.cells[i * 2 + 1];
  }
  return cells;
}

std::string KeysFromEvent(const KEY_EVENT_RECORD& key) {
  if (!key.bKeyDown) return {};
  const wchar_t c = key.uChar.UnicodeChar;
  if (c != 0) {
    // Delete gives 127 on some consoles: it is the Delete key.
    if (c == 127) return std::string{'\0', static_cast<char>(83)};
    const int code = UnicodeToCp437(c);
    if (code < 0) return {};
    return std::string(1, static_cast<char>(code));
  }
  if (const std::uint8_t scan = ExtendedScan(key)) {
    return std::string{'\0', static_cast<char>(scan)};
  }
  return {};
}

int UnicodeToCp437(wchar_t c) {
  if (c < 128) return c;
  for (int code = 128; code < 256; ++code) {
    if (Cp437ToUnicode(static_cast<std::uint8_t>(code)) == static_cast<char32_t>(c)) return code;
  }
  return -1;
}
