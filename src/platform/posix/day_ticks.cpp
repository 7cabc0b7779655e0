#include "platform/posix/day_ticks.h"

namespace {

constexpr std::int64_t TicksPerTenMillionMs = 182065;  // 18.2065 ticks a second

}  // namespace

std::uint32_t DayTicks(std::int64_t start_ms_of_day, std::int64_t elapsed_ms) {
  const std::int64_t ms_of_day = (start_ms_of_day + elapsed_ms) % MsPerDay;
  return static_cast<std::uint32_t>(ms_of_day * TicksPerTenMillionMs / 10000000);
}
