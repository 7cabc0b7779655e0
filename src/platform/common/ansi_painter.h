// The screen model drawn on an ANSI (VT) terminal: the bytes that bring
// what a terminal shows in step with the model. Pure: no terminal is
// touched here; a host writes the bytes and then records what is shown.
//
//   TerminalPicture      what the terminal shows, as far as it is known
//   PaintBytes           the bytes from one picture to the model
//   PictureOf            what the terminal shows once they are written
//   RestoreSequence      the terminal given back: colours, cursor, wrapping
#pragma once

#include <string>

#include "platform/console.h"

struct TerminalPicture {
  bool painted = false;  // false: unknown, so the next paint is a full one
  ScreenImage cells{};
  int column = 0;  // cursor
  int row = 0;
};

// Every cell goes out as a glyph (code page 437 in UTF-8), so nothing in the
// model can act as a control. A full paint hides the cursor, turns
// autowrap off (writing the last column must never scroll), resets the
// colours and clears; a later paint writes only the cells that changed.
// Empty when the terminal already shows the model.
std::string PaintBytes(const ScreenModel& screen, const TerminalPicture& shown);

TerminalPicture PictureOf(const ScreenModel& screen);

// Plain colours, the cursor below the screen on a line of its own,
// autowrap and the cursor back on.
constexpr char RestoreSequence[] = "\x1b[0m\x1b[25;1H\r\n\x1b[?7h\x1b[?25h";
