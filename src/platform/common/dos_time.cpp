/*
 * Converts between separate date fields and one 32-bit number. The date fills the upper half, so
 * for fields in range a later time is the larger number. Seconds are kept in steps of two: 59
 * comes back as 58.
 */
#include "platform/dos_files.h"

std::uint32_t PackTime(const DateTime& t) {
  // The year has seven bits counted from 1980, so 2107 is the last that fits and 2108 would wrap
  // to 1980.
  const std::uint32_t date =
      ((t.Year - 1980u) & 0x7Fu) << 9 | (t.Month & 0x0Fu) << 5 | (t.Day & 0x1Fu);
  const std::uint32_t time = (t.Hour & 0x1Fu) << 11 | (t.Min & 0x3Fu) << 5 | ((t.Sec / 2u) & 0x1Fu);
  return date << 16 | time;
}

DateTime UnpackTime(std::uint32_t packed) {
  const std::uint32_t date = packed >> 16;
  const std::uint32_t time = packed & 0xFFFFu;
  DateTime t;
  t.Year = static_cast<std::uint16_t>(((date >> 9) & 0x7Fu) + 1980u);
  t.Month = static_cast<std::uint16_t>((date >> 5) & 0x0Fu);
  t.Day = static_cast<std::uint16_t>(date & 0x1Fu);
  t.Hour = static_cast<std::uint16_t>((time >> 11) & 0x1Fu);
  t.Min = static_cast<std::uint16_t>((time >> 5) & 0x3Fu);
  t.Sec = static_cast<std::uint16_t>((time & 0x1Fu) * 2u);
  return t;
}
