#include "local/local_console.h"

#include <cstddef>

#include "local/copyright.h"
#include "platform/speaker.h"

namespace {

constexpr std::uint8_t FrameAttr = 0x28;      // dark grey on green
constexpr std::uint8_t TitleAttr = 0x20;      // black on green
constexpr std::uint8_t RuleAttr = 0x27;       // light grey on green
constexpr std::uint8_t LowerAttr = 0x0F;      // white on black
constexpr std::uint8_t CopyrightAttr = 0x02;  // green on black

constexpr std::string_view TitleText = "Quorant Vyse v1.0";

constexpr std::uint8_t TopLeft = 218, TopRight = 191, BottomLeft = 192, BottomRight = 217;
constexpr std::uint8_t Horizontal = 196, Vertical = 179, DoubleHorizontal = 205;

constexpr int FrameTopRow = 1, FrameBottomRow = 14;

constexpr void Put(ScreenImage& image, int column, int row, std::uint8_t character,
                   std::uint8_t attribute) {
  const std::size_t at = (static_cast<std::size_t>(row - 1) * ScreenColumns + (column - 1)) * 2;
  image[at] = character;
  image[at + 1] = attribute;
}

constexpr void PutText(ScreenImage& image, int column, int row, std::string_view text,
                       std::uint8_t attribute) {
  for (char c : text) Put(image, column++, row, static_cast<std::uint8_t>(c), attribute);
}

constexpr ScreenImage BuildLocalScreen() {
  ScreenImage image{};
  for (int row = 1; row <= ScreenRows; ++row) {
    const bool framed = row <= FrameBottomRow;
    for (int column = 1; column <= ScreenColumns; ++column) {
      Put(image, column, row, ' ', framed ? FrameAttr : LowerAttr);
    }
  }

  for (int column = 2; column < ScreenColumns; ++column) {
    Put(image, column, FrameTopRow, Horizontal, FrameAttr);
    Put(image, column, FrameBottomRow, Horizontal, FrameAttr);
  }
  for (int row = FrameTopRow + 1; row < FrameBottomRow; ++row) {
    Put(image, 1, row, Vertical, FrameAttr);
    Put(image, ScreenColumns, row, Vertical, FrameAttr);
  }
  Put(image, 1, FrameTopRow, TopLeft, FrameAttr);
  Put(image, ScreenColumns, FrameTopRow, TopRight, FrameAttr);
  Put(image, 1, FrameBottomRow, BottomLeft, FrameAttr);
  Put(image, ScreenColumns, FrameBottomRow, BottomRight, FrameAttr);

  PutText(image, (ScreenColumns - static_cast<int>(TitleText.size())) / 2 + 1, 3, TitleText,
          TitleAttr);
  for (int column = 3; column <= 77; ++column) Put(image, column, 4, DoubleHorizontal, RuleAttr);

  // The status band: its background matches FramedAttr so that status texts
  // written in FramedAttr blend into it.
  for (int row = 7; row <= 9; ++row) {
    for (int column = 4; column <= 76; ++column) Put(image, column, row, ' ', FramedAttr);
  }

  PutText(image, 40, ScreenRows, CopyrightLine, CopyrightAttr);
  return image;
}

}  // namespace

constinit const ScreenImage LocalScreen = BuildLocalScreen();

void ShowLocalScreen() {
  CopyScreenImage(LocalScreen);
  SetTextAttribute(FramedAttr);
}

void WriteStatus(std::string_view text) {
  MoveCursor(StatusPos.column, StatusPos.row);
  WriteText(text);
}

void WritePrompt(std::string_view text) {
  MoveCursor(PromptPos.column, PromptPos.row);
  WriteTextLine(text);
}

void WriteLines(std::initializer_list<std::string_view> lines) {
  for (std::string_view line : lines) WriteTextLine(line);
}

void Alarm() {
  constexpr std::uint16_t LowestHz = 500;
  constexpr std::uint16_t HighestHz = 900;
  for (std::uint16_t hz = LowestHz; hz <= HighestHz; ++hz) {
    Delay(1);
    Sound(hz);
  }
  NoSound();
}
