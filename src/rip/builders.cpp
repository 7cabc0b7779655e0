/*
 * Builds RIPscrip commands as text: each function starts with the command's introducer, appends
 * any numbers through MegaNum in fixed-width fields, and puts free text after them. The numbers
 * have no separators, so order and width alone tell a terminal which is which. The finished
 * command goes back to the caller, who does the sending.
 */
#include <cstdint>
#include <string_view>

#include "rip/rip.h"

// Every builder appends its pieces to a ShortString, which keeps the first
// 255 characters: a text field never overruns the command.

ShortString RipTextXY(std::uint16_t x, std::uint16_t y, const ShortString& text) {
  // MegaNum writes base 36, its second argument being the digit count: x 75 is 2*36 + 3, "23", and
  // y 53 is 1*36 + 17, "1H".
  return ShortString("!|@") + MegaNum(x, 2) + MegaNum(y, 2) + text;
}

ShortString RipTextWindow(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                          std::uint16_t wrap, std::uint16_t size) {
  // wrap and size get a single digit, which holds 0 to 35; the coordinates get two, up to 1295.
  return ShortString("!|w") + MegaNum(x0, 2) + MegaNum(y0, 2) + MegaNum(x1, 2) + MegaNum(y1, 2) +
         MegaNum(wrap, 1) + MegaNum(size, 1);
}

ShortString RipResetWindows() {
  return "!|*";
}

ShortString RipColor(std::uint16_t color) {
  return ShortString("!|c") + MegaNum(color, 2);
}

ShortString RipFontStyle(std::uint16_t font, std::uint16_t direction, std::uint16_t size) {
  return ShortString("!|Y") + MegaNum(font, 2) + MegaNum(direction, 2) + MegaNum(size, 2) + "00";
}

ShortString RipBar(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1) {
  return ShortString("!|B") + MegaNum(x0, 2) + MegaNum(y0, 2) + MegaNum(x1, 2) + MegaNum(y1, 2);
}

ShortString RipFillStyle(std::uint16_t pattern, std::uint16_t color) {
  return ShortString("!|S") + MegaNum(pattern, 2) + MegaNum(color, 2);
}

ShortString RipButtonStyle(std::uint16_t wid, std::uint16_t hgt, std::uint16_t orient,
                           std::uint16_t flags, std::uint16_t bevsize, std::uint16_t dfore,
                           std::uint16_t dback, std::uint16_t bright, std::uint16_t dark,
                           std::uint16_t surface, std::uint16_t grp_no, std::uint16_t flags2,
                           std::uint16_t uline_col, std::uint16_t corner_col) {
  // flags takes four digits because two stop at 1295: 1798 is 1*1296 + 13*36 + 34, written "01DY".
  // The closing zeros are fixed and belong to no parameter.
  return ShortString("!|1B") + MegaNum(wid, 2) + MegaNum(hgt, 2) + MegaNum(orient, 2) +
         MegaNum(flags, 4) + MegaNum(bevsize, 2) + MegaNum(dfore, 2) + MegaNum(dback, 2) +
         MegaNum(bright, 2) + MegaNum(dark, 2) + MegaNum(surface, 2) + MegaNum(grp_no, 2) +
         MegaNum(flags2, 2) + MegaNum(uline_col, 2) + MegaNum(corner_col, 2) + "000000";
}

ShortString RipButton(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                      char hot_key, std::uint16_t flags, const ShortString& icon,
                      const ShortString& label, const ShortString& host_command) {
  // Where char is signed, code 200 would widen to a negative number; through uint8_t it stays 200,
  // written "5K".
  const auto hot_key_code = static_cast<std::uint8_t>(hot_key);
  // An empty icon or label still leaves its "<>" behind, so the texts after it keep their places.
  return ShortString("!|1U") + MegaNum(x0, 2) + MegaNum(y0, 2) + MegaNum(x1, 2) + MegaNum(y1, 2) +
         MegaNum(hot_key_code, 2) + MegaNum(flags, 1) + "0" + icon + "<>" + label + "<>" +
         host_command;
}

ShortString RipFileQuery(std::uint16_t mode, const ShortString& file_name) {
  return ShortString("!|1F") + MegaNum(mode, 2) + "0000" + file_name;
}

// A level-9 command: the bar is followed by "9" and ESC, the form RIPscrip
// terminals take block-transfer requests in.
ShortString RipBlockMode(std::uint16_t first, std::uint16_t second, const ShortString& file_name) {
  return ShortString("!|9\x1b") + MegaNum(first, 2) + MegaNum(second, 2) + "0000" + file_name +
         "<>";
}
