// The PC timer's count of the day on a POSIX host. The count follows a
// steady clock from the local time of day read once: a wall clock that is
// set or changes for daylight saving would make the count jump, and the door
// takes any fall of the count for midnight.
//
//   DayTicks    the count `elapsed_ms` after `start_ms_of_day`
#pragma once

#include <cstdint>

#include "platform/common/pc_ticks.h"

// The tick count (18.2065 a second, 0 at midnight) at `elapsed_ms` after a
// moment `start_ms_of_day` into the local day (0 to MsPerDay - 1). Passes
// midnight as often as the time does; `elapsed_ms` is never negative.
std::uint32_t DayTicks(std::int64_t start_ms_of_day, std::int64_t elapsed_ms);
