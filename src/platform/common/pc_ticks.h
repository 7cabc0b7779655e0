// The PC timer's count: 18.2065 ticks a second, 0 at local midnight. Every
// host counts SioTicks and turns a wait of so many ticks into time with
// these, so that a tick is the same length everywhere.
//
//   MsPerDay          the length of the count's day
//   TicksAtMsOfDay    the count at a moment of the day
//   MsAtTicks         the first moment at which a count is reached
#pragma once

#include <cstdint>

constexpr std::int64_t MsPerDay = 86400000;
constexpr std::int64_t TicksPerTenMillionMs = 182065;  // 18.2065 ticks a second

// The count `ms_of_day` (0 to MsPerDay - 1) into the day.
constexpr std::uint32_t TicksAtMsOfDay(std::int64_t ms_of_day) {
  return static_cast<std::uint32_t>(ms_of_day * TicksPerTenMillionMs / 10000000);
}

// The first millisecond at which the count reads `ticks`: rounded up, so
// that a wait of one tick never becomes no wait at all. Also the length of
// a wait of `ticks` from the day's start.
constexpr std::int64_t MsAtTicks(std::int64_t ticks) {
  return (ticks * 10000000 + TicksPerTenMillionMs - 1) / TicksPerTenMillionMs;
}
