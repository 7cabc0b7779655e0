/*
 * Keeps one text screen in memory, with its cells, cursor and current attribute, and hands the
 * whole model to the host to draw after output, cursor moves and image copies. Written characters
 * also gather as UTF-8 in a pending line, which goes to the host's transcript at a line end or
 * before the screen is cleared, replaced or the cursor moved. StartConsole has to run first to set
 * the attribute and blank the cells, and FinishConsole last to write out any unfinished line.
 */
#include "platform/console.h"

#include <string>

#include "platform/common/cp437.h"
#include "platform/console_host.h"
#include "platform/program.h"

namespace {

ScreenModel screen;
// Text written since the last line end or cursor move: the transcript's
// current line.
std::string pending_line;

// Column and row count from 1 and must lie on the screen, as nothing here checks them; the
// attribute follows at the next byte.
std::size_t CellIndex(int column, int row) {
  return (static_cast<std::size_t>(row - 1) * ScreenColumns + (column - 1)) * 2;
}

// While the fatal report is written, a failure to write is ignored: the
// report must not fail into another report.
bool reporting_fatal_error = false;

void Check(int dos_error) {
  if (dos_error != 0 && !reporting_fatal_error) FatalIoError(dos_error, "CON");
}

// Line ends pass true so that blank lines reach the transcript; cursor moves pass false and add
// nothing when no text waits.
void FlushLine(bool even_empty) {
  if (pending_line.empty() && !even_empty) return;
  const std::string line = pending_line;
  // Emptied before the host call, so text written while a failure is handled does not repeat this
  // line.
  pending_line.clear();
  Check(HostTranscriptLine(line));
}

void ScrollUp() {
  // Rows 2 and down move up by one; the freed last row takes the current attribute, not that of
  // the row above.
  std::copy(screen.cells.begin() + ScreenColumns * 2, screen.cells.end(), screen.cells.begin());
  for (int column = 1; column <= ScreenColumns; ++column) {
    const std::size_t at = CellIndex(column, ScreenRows);
    screen.cells[at] = ' ';
    screen.cells[at + 1] = screen.attribute;
  }
}

void LineFeed() {
  if (screen.row == ScreenRows) {
    ScrollUp();
  } else {
    ++screen.row;
  }
}

// Bell, backspace and carriage return leave the pending line as it is; backspace moves the cursor
// without erasing and stops at column 1.
void PutChar(std::uint8_t c) {
  switch (c) {
    case 7:  // bell: nothing on the screen
      return;
    case 8:
      if (screen.column > 1) --screen.column;
      return;
    case 10:
      LineFeed();
      FlushLine(true);
      return;
    case 13:
      screen.column = 1;
      return;
    default:
      break;
  }
  const std::size_t at = CellIndex(screen.column, screen.row);
  screen.cells[at] = c;
  screen.cells[at + 1] = screen.attribute;
  AppendUtf8(pending_line, Cp437ToUnicode(c));
  // Wrapping does not flush, so a long text stays one transcript line. Filling the last cell of
  // the bottom row scrolls at once.
  if (++screen.column > ScreenColumns) {
    screen.column = 1;
    LineFeed();
  }
}

void Draw() {
  Check(HostDrawScreen(screen));
}

}  // namespace

void StartConsole() {
  pending_line.clear();
  screen = ScreenModel{};
  // Drops the top bit, so 0x87 starts as 0x07.
  screen.attribute = HostStartingAttribute() & 0x7F;
  for (std::size_t at = 0; at < screen.cells.size(); at += 2) {
    screen.cells[at] = ' ';
    screen.cells[at + 1] = screen.attribute;
  }
}

// The run is over: a failure to write the last line cannot be reported.
void FinishConsole() {
  if (pending_line.empty()) return;
  HostTranscriptLine(pending_line);
  pending_line.clear();
}

void ClearScreen() {
  FlushLine(false);
  for (std::size_t at = 0; at < screen.cells.size(); at += 2) {
    screen.cells[at] = ' ';
    screen.cells[at + 1] = screen.attribute;
  }
  screen.column = 1;
  screen.row = 1;
  Draw();
}

void MoveCursor(int column, int row) {
  FlushLine(false);
  // Each coordinate is checked alone: column 0 with row 5 changes only the row.
  if (column >= 1 && column <= ScreenColumns) screen.column = column;
  if (row >= 1 && row <= ScreenRows) screen.row = row;
  Draw();
}

void WriteText(std::string_view text) {
  for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  Draw();
}

void WriteTextLine(std::string_view text) {
  for (char c : text) PutChar(static_cast<std::uint8_t>(c));
  // Text that exactly fills a row has already wrapped, so this line feed leaves an empty row below
  // it.
  screen.column = 1;
  LineFeed();
  FlushLine(true);
  Draw();
}

void WriteFatalReportLine(std::string_view text) {
  // Covers both the transcript write and the drawing inside WriteTextLine.
  reporting_fatal_error = true;
  WriteTextLine(text);
  reporting_fatal_error = false;
}

void SetTextAttribute(std::uint8_t attribute) {
  screen.attribute = attribute;
}
std::uint8_t TextAttribute() {
  return screen.attribute;
}

// Stores straight into row 1, cut or padded to the full width, leaving the cursor and the
// transcript untouched.
void ShowProgressLine(std::string_view text) {
  for (int column = 1; column <= ScreenColumns; ++column) {
    const std::size_t at = CellIndex(column, 1);
    const std::size_t i = static_cast<std::size_t>(column - 1);
    screen.cells[at] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    screen.cells[at + 1] = screen.attribute;
  }
  Draw();
}

void CopyScreenImage(const ScreenImage& image) {
  FlushLine(false);
  // Only the cells are replaced; the cursor and current attribute stay.
  screen.cells = image;
  Draw();
}

bool KeyPressed() {
  return HostKeyPressed();
}
std::uint8_t ReadKey() {
  return HostReadKey();
}
bool WaitForKey(int ms) {
  const bool pressed = HostWaitForKey(ms);
  EndIfStopped();
  return pressed;
}

// The reference is to the live model, so later output shows through it.
const ScreenModel& TheScreen() {
  return screen;
}
std::uint8_t ScreenChar(int column, int row) {
  return screen.cells[CellIndex(column, row)];
}
std::uint8_t ScreenAttr(int column, int row) {
  return screen.cells[CellIndex(column, row) + 1];
}
