// The console host's two translations, kept apart from the console API so
// that tests can hold them to the PC's own values.
//
//   ScreenCells     the screen model as the console's 80x25 cells: each
//                   code page 437 character as its Unicode glyph, each PC
//                   attribute as the console attribute of the same bits
//   KeysFromEvent   a key press as the PC keyboard delivers it: its
//                   character, or 0 and then the PC scan code
//   UnicodeToCp437  a typed character in code page 437, or -1
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "platform/console.h"

using ConsoleCells = std::array<CHAR_INFO, ScreenColumns * ScreenRows>;

ConsoleCells ScreenCells(const ScreenModel& screen);

// Empty for a key that gives nothing (Shift alone, a key released).
std::string KeysFromEvent(const KEY_EVENT_RECORD& key);

int UnicodeToCp437(wchar_t c);
