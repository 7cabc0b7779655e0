// PC speaker and delays.
#pragma once

#include <cstdint>

// Starts the speaker sounding at `hz`.
void Sound(std::uint16_t hz);
// Switches the speaker off.
void NoSound();
// Waits `ms` milliseconds (blocking, no spinning).
void Delay(std::uint16_t ms);
