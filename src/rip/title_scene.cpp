#include <array>
#include <cstddef>
#include <string_view>

#include "link/serial_link.h"
#include "local/copyright.h"
#include "platform/serial_port.h"
#include "rip/rip.h"

namespace {

constexpr std::uint16_t StatusTextColor = 10;
constexpr std::uint16_t StatusFillPattern = 1, StatusFillColor = 7;
constexpr std::uint16_t StatusFont = 1, StatusFontDirection = 0, StatusFontSize = 4;

constexpr std::string_view SceneLines[] = {
    "\f\r\n",
    "!|1K|*|c08|W00|=00000001|R0000HR3B|R0505HM37|S0107|F8Q0208|S0102|FBM2M08|S0107\r\n",
    "!|R0A16HD1A|F761908|c00|Y01000400|@5S08Quorant Vyse|Y02000400|@BP0Vv1.0|c08\r\n",
    "!|R0B1HHD2Q|F8U1Y08|c02|Y02000500|@9B98",
    CopyrightLine,
    "\r\n",
    "!|#|#|#\r\n",
    "\r\n",
};

constexpr std::size_t SceneSize() {
  std::size_t size = 0;
  for (std::string_view line : SceneLines) size += line.size();
  return size;
}

static_assert(SceneSize() == 212 + CopyrightLine.size());

// The scene joined once at compile time, so that it is one constant block.
constexpr auto SceneBytes = [] {
  std::array<char, SceneSize()> bytes{};
  std::size_t at = 0;
  for (std::string_view line : SceneLines) {
    for (char c : line) bytes[at++] = c;
  }
  return bytes;
}();

}  // namespace

const std::string_view TitleScene{SceneBytes.data(), SceneBytes.size()};

void SendTitleScene() {
  // Every byte is offered whatever became of the one before: a lost byte
  // spoils a picture, not the visit, and LinkStatus keeps the last result.
  for (char byte : TitleScene) {
    Link.LinkStatus = SioPutByte(ServicePort(), static_cast<std::uint8_t>(byte));
  }
}

void SendStatusLook() {
  SendLine(RipColor(StatusTextColor));
  SendLine(RipFillStyle(StatusFillPattern, StatusFillColor));
  SendLine(RipFontStyle(StatusFont, StatusFontDirection, StatusFontSize));
}
