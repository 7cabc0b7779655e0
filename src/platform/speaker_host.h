// What a host supplies under Delay: the wait itself. The port service's
// output is flushed before it in common code, so that no host can leave the
// caller without what the door sent while it waits.
#pragma once

#include <cstdint>

// Waits `ms` milliseconds, blocking without spinning; a stop signal may cut
// it short.
void HostDelay(std::uint16_t ms);
