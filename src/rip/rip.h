// RIPscrip output: number form, command builders, detection, title scene.
//
// MegaNum
//   MegaNum(value, width)          base-36 digits, most significant first
// Builders (each returns the command text, cut at 255 characters)
//   RipTextXY(x, y, text)          !|@  text at a point
//   RipTextWindow(x0..y1, wrap, size)  !|w  the text window
//   RipResetWindows()              !|*  clear and reset the windows
//   RipColor(color)                !|c  drawing colour
//   RipFontStyle(font, dir, size)  !|Y  font
//   RipBar(x0, y0, x1, y1)         !|B  filled bar
//   RipFillStyle(pattern, color)   !|S  fill style
//   RipButtonStyle(14 numbers)     !|1B button style
//   RipButton(...)                 !|1U button
//   RipFileQuery(mode, name)       !|1F file query
//   RipBlockMode(first, second, name)  !|9 ESC  block-transfer request
// Status area that the title scene draws
//   StatusBar, StatusTextPos, RipStatusBar, RipStatusText
//   SendStatusLook                 the status texts' colour, fill and font
// Detection and title scene
//   RipQuery, RipAnswer, DetectRip, IsRipAnswer
//   TitleScene, SendTitleScene
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/short_string.h"

// Exactly `width` base-36 digits ("0"-"9", "A"-"Z") of `value`, in unsigned
// 16-bit arithmetic; width 0 gives the empty text. A value too large for its
// width puts the whole excess into the first digit, whose character is then
// (55 + digit) modulo 256: MegaNum(36, 1) = "[". A 16-bit value needs at most
// 4 digits, so places beyond the fourth are "0": MegaNum(65535, 6) = "001EKF"
// (and the text stops at 255 characters, like every ShortString).
ShortString MegaNum(std::uint16_t value, std::uint16_t width);

ShortString RipTextXY(std::uint16_t x, std::uint16_t y, const ShortString& text);
ShortString RipTextWindow(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                          std::uint16_t wrap, std::uint16_t size);
ShortString RipResetWindows();
ShortString RipColor(std::uint16_t color);
ShortString RipFontStyle(std::uint16_t font, std::uint16_t direction, std::uint16_t size);
ShortString RipBar(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1);
ShortString RipFillStyle(std::uint16_t pattern, std::uint16_t color);
ShortString RipButtonStyle(std::uint16_t wid, std::uint16_t hgt, std::uint16_t orient,
                           std::uint16_t flags, std::uint16_t bevsize, std::uint16_t dfore,
                           std::uint16_t dback, std::uint16_t bright, std::uint16_t dark,
                           std::uint16_t surface, std::uint16_t grp_no, std::uint16_t flags2,
                           std::uint16_t uline_col, std::uint16_t corner_col);
ShortString RipButton(std::uint16_t x0, std::uint16_t y0, std::uint16_t x1, std::uint16_t y1,
                      char hot_key, std::uint16_t flags, const ShortString& icon,
                      const ShortString& label, const ShortString& host_command);
ShortString RipFileQuery(std::uint16_t mode, const ShortString& file_name);
ShortString RipBlockMode(std::uint16_t first, std::uint16_t second, const ShortString& file_name);

struct RipBox {
  std::uint16_t x0, y0, x1, y1;
};
struct RipPoint {
  std::uint16_t x, y;
};
// The inside of the status box that the title scene draws, and where its
// text goes.
constexpr RipBox StatusBar{12, 54, 624, 97};
constexpr RipPoint StatusTextPos{87, 53};
inline ShortString RipStatusBar() {
  return RipBar(StatusBar.x0, StatusBar.y0, StatusBar.x1, StatusBar.y1);
}
inline ShortString RipStatusText(const ShortString& text) {
  return RipTextXY(StatusTextPos.x, StatusTextPos.y, text);
}
// Sends the status texts' look: light green text on a bar filled solid
// grey, in the small stroked font. The catalogue sets it once for all of
// them; a screen cleared since needs it again.
void SendStatusLook();

// "RIP?" ESC "[!": asks a RIPscrip terminal to identify itself.
constexpr std::string_view RipQuery = "RIP?\x1b[!";
constexpr std::string_view RipAnswer = "RIPSCRIP";
// Silence that ends the terminal's answer.
constexpr std::int16_t RipReplyGapTicks = 18;

// True when the reply's first eight characters are "RIPSCRIP".
bool IsRipAnswer(const ShortString& reply);
// Sends the query and judges the answer. A service refusal while reading
// (LocalMode's port -1) ends the reply as it stands.
bool DetectRip();

// The stored scene, with the door's copyright wording: 251 bytes.
extern const std::string_view TitleScene;
// Sends every byte through SioPutByte; results land in Link.LinkStatus
// and are not tested.
void SendTitleScene();
