/*
 * Converts between a DateTime and the 32-bit DOS stamp, date in the upper half and time in the
 * lower; neither direction checks ranges, and packing masks each field to its width.
 */
#include "platform/dos_files.h"

std::uint32_t PackTime(const DateTime& t) {
  // The year wraps within 1980 to 2107: 2108 packs as 1980.
  const std::uint32_t date =
      ((t.year - 1980u) & 0x7Fu) << 9 | (t.month & 0x0Fu) << 5 | (t.day & 0x1Fu);
  const std::uint32_t time =
      (t.hour & 0x1Fu) << 11 | (t.minute & 0x3Fu) << 5 | ((t.second / 2u) & 0x1Fu);
  return date << 16 | time;
}

DateTime UnpackTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFFu;
  DateTime t;
  t.year = static_cast<std::uint16_t>(((date >> 9) & 0x7Fu) + 1980u);
  t.month = static_cast<std::uint16_t>((date >> 5) & 0x0Fu);
  t.day = static_cast<std::uint16_t>(date & 0x1Fu);
  t.hour = static_cast<std::uint16_t>((time >> 11) & 0x1Fu);
  t.minute = static_cast<std::uint16_t>((time >> 5) & 0x3Fu);
  t.second = static_cast<std::uint16_t>((time & 0x1Fu) * 2u);
  return t;
}
