#include "platform/common/ansi_painter.h"

#include <cstddef>
#include <cstdint>

#include "platform/common/cp437.h"

namespace {

// ANSI colour numbers of PC colours 0 to 7 (black, blue, green, cyan, red,
// magenta, brown, light grey); 8 to 15 are their bright forms.
constexpr int AnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Unchanged cells between two changed ones on a row that are written again
// rather than skipped with a cursor move.
constexpr int ShortGapCells = 6;

void AppendNumber(std::string& out, int n) {
  out += std::to_string(n);
}

void AppendSgr(std::string& out, std::uint8_t attribute) {
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  AppendNumber(out, foreground < 8 ? 30 + AnsiColour[foreground] : 90 + AnsiColour[foreground - 8]);
  out += ';';
  AppendNumber(out, 40 + AnsiColour[background]);
  out += 'm';
}

void AppendCup(std::string& out, int column, int row) {
  out += "\x1b[";
  AppendNumber(out, row);
  out += ';';
  AppendNumber(out, column);
  out += 'H';
}

std::size_t CellIndex(int column, int row) {
  return (static_cast<std::size_t>(row - 1) * ScreenColumns + (column - 1)) * 2;
}

}  // namespace

std::string PaintBytes(const ScreenModel& screen, const TerminalPicture& shown) {
  std::string out;
  const bool full = !shown.painted;
  if (full) out += "\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J";
  int at_column = -1;
  int at_row = -1;
  int attribute = -1;
  auto emit = [&](int column, int row) {
    const std::size_t at = CellIndex(column, row);
    const std::uint8_t a = screen.cells[at + 1];
    if (a != attribute) AppendSgr(out, a);
    attribute = a;
    AppendUtf8(out, Cp437ToUnicode(screen.cells[at]));
    at_column = column + 1;
  };
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      const std::size_t at = CellIndex(column, row);
      if (!full && shown.cells[at] == screen.cells[at] &&
          shown.cells[at + 1] == screen.cells[at + 1]) {
        continue;
      }
      if (out.empty()) out += "\x1b[?25l";
      if (at_row == row && column > at_column && column - at_column <= ShortGapCells) {
        // Rewriting a few unchanged cells is shorter than moving past them.
        while (at_column < column) emit(at_column, row);
      } else if (at_row != row || at_column != column) {
        AppendCup(out, column, row);
      }
      at_row = row;
      emit(column, row);
    }
  }
  if (out.empty() && screen.column == shown.column && screen.row == shown.row) return out;
  if (out.empty()) out += "\x1b[?25l";
  AppendCup(out, screen.column, screen.row);
  out += "\x1b[?25h";
  return out;
}

TerminalPicture PictureOf(const ScreenModel& screen) {
  return TerminalPicture{true, screen.cells, screen.column, screen.row};
}
