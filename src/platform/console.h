// Local console: the sysop's 80x25 colour text screen and keyboard.
//
//   Screen      ClearScreen, MoveCursor, WriteText, WriteTextLine
//   Attribute   SetTextAttribute, TextAttribute
//   Image       CopyScreenImage (4000 bytes, character then attribute)
//   Keyboard    KeyPressed, ReadKey, WaitForKey
//   Model       TheScreen: what the screen holds now (for the host and tests)
//
// Columns and rows count from 1 at the top left. Text is code page 437.
// Writing CR moves to column 1, LF to the next row (scrolling on row 25),
// BS one column left; text running past column 80 wraps. A failure to write
// ends the run through FatalIoError.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;
constexpr int ScreenImageBytes = ScreenColumns * ScreenRows * 2;
using ScreenImage = std::array<std::uint8_t, ScreenImageBytes>;

struct ScreenModel {
  ScreenImage cells{};  // row 1 first; each cell its character, then attribute
  int column = 1;       // cursor
  int row = 1;
  std::uint8_t attribute = 0x07;  // current text attribute
};

void ClearScreen();
void MoveCursor(int column, int row);
void WriteText(std::string_view text);
void WriteTextLine(std::string_view text);
// As WriteTextLine, for the fatal input/output report: failures are ignored.
void WriteFatalReportLine(std::string_view text);
void SetTextAttribute(std::uint8_t attribute);
std::uint8_t TextAttribute();
// The image goes to the cells as it stands; cursor and attribute stay.
void CopyScreenImage(const ScreenImage& image);
// While a program runs for the door (the sender), how it is doing, on the
// top row in the current attribute, the rest of the row blank. The cursor
// stays, and the text is no console line: it is not in the transcript.
void ShowProgressLine(std::string_view text);

// True when a key waits. Function and cursor keys arrive as 0, then the PC
// scan code.
bool KeyPressed();
// The next key's code; waits for one.
std::uint8_t ReadKey();
// Blocks up to `ms` milliseconds for a key; true when one waits.
bool WaitForKey(int ms);

const ScreenModel& TheScreen();
// Character and attribute at a cell.
std::uint8_t ScreenChar(int column, int row);
std::uint8_t ScreenAttr(int column, int row);
// The run is ending: the transcript's unfinished line (text written since
// the last line end, such as a closing status text) is written out.
void FinishConsole();
// Starts the console afresh: blank screen in the host's starting attribute,
// cursor at 1,1, the attribute the host reports at its cursor (blink off).
void StartConsole();
