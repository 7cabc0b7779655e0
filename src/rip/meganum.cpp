#include <array>
#include <cstdint>

#include "rip/rip.h"

namespace {

// Place values by digit position, counted from 1 at the least significant
// digit. A 16-bit value never reaches position 5, so wider fields only gain
// leading zeros.
constexpr std::array<std::uint16_t, 5> MegaNumPowers{0, 1, 36, 1296, 46656};
constexpr std::uint16_t TablePlaces = 4;

char DigitChar(std::uint16_t digit) {
  // The low 8 bits, so an oversized first digit still yields one character.
  const std::uint16_t code = digit <= 9 ? 48 + digit : 55 + digit;
  return static_cast<char>(static_cast<std::uint8_t>(code));
}

}  // namespace

ShortString MegaNum(std::uint16_t value, std::uint16_t width) {
  ShortString result;
  for (std::uint16_t place = width; place > TablePlaces && !result.Full(); --place) result += '0';
  for (std::uint16_t place = width < TablePlaces ? width : TablePlaces; place >= 1; --place) {
    const std::uint16_t digit = value / MegaNumPowers[place];
    result += DigitChar(digit);
    value = static_cast<std::uint16_t>(value - digit * MegaNumPowers[place]);
  }
  return result;
}
