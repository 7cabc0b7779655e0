// Local console of the door: the sysop's framed screen, its attributes and
// fixed text places, the writing conventions, and the warning tone.
//
//   FramedAttr, PlainAttr     the two attributes the door sets
//   StatusPos, PromptPos      where status texts and the update prompt go
//   LocalScreen               the framed screen, a 4000-byte image, with
//                             CopyrightLine (copyright.h) on row 25
//   ShowLocalScreen           paints it and makes FramedAttr current
//   WriteStatus, WritePrompt  the two ways the door writes at a fixed place
//   WriteLines                fatal-stop messages, one line each
//   Alarm                     the rising tone of every fatal stop
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/console.h"

constexpr std::uint8_t FramedAttr = 0x7A;  // light green on light grey
constexpr std::uint8_t PlainAttr = 0x07;   // light grey on black

struct ScreenPos {
  int column;
  int row;
};
constexpr ScreenPos StatusPos{5, 8};
constexpr ScreenPos PromptPos{20, 20};

extern const ScreenImage LocalScreen;

// Copies LocalScreen to the screen and sets FramedAttr; the cursor stays.
void ShowLocalScreen();
// Moves to StatusPos and writes `text` without a line end.
void WriteStatus(std::string_view text);
// Moves to PromptPos and writes `text` as a line.
void WritePrompt(std::string_view text);
// Writes each text as a line from the cursor on.
void WriteLines(std::initializer_list<std::string_view> lines);
// 500 Hz up to 900 Hz in 1 Hz steps, 1 ms each, then off.
void Alarm();
