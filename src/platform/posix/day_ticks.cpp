/*
 * Wraps the summed milliseconds at MsPerDay before converting: 86399000 + 2000 becomes 1000, tick
 * 18.
 */
#include "platform/posix/day_ticks.h"

std::uint32_t DayTicks(std::int64_t start_ms_of_day, std::int64_t elapsed_ms) {
  return TicksAtMsOfDay((start_ms_of_day + elapsed_ms) % MsPerDay);
}
