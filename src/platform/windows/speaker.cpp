// The PC speaker and delays on a Windows host. A sweep of tones (the alarm)
// rings the console's bell once; without a console it is silent.
#include "platform/speaker.h"

#include <windows.h>

#include "platform/speaker_host.h"
#include "platform/windows/windows_host.h"

namespace {

struct Speaker {
  bool sounding = false;  // Sound was called since the last NoSound
  // Delays add up to this moment. Windows sleeps in steps of its timer
  // (often 15.6 ms), so 400 waits of 1 ms would take six seconds; a delay
  // only sleeps once the waits asked for run ahead of the clock.
  ULONGLONG due_ms = 0;
};

Speaker speaker;

// How far behind the clock the waits may fall and still be made up.
constexpr ULONGLONG CatchUpLimitMs = 100;

}  // namespace

void Sound(std::uint16_t) {
  speaker.sounding = true;
}

void NoSound() {
  if (speaker.sounding) ConsoleRingBell();
  speaker.sounding = false;
}

void HostDelay(std::uint16_t ms) {
  const ULONGLONG now = GetTickCount64();
  // Waits long past count no more: a delay after a pause starts afresh.
  if (now > speaker.due_ms + CatchUpLimitMs) speaker.due_ms = now;
  speaker.due_ms += ms;
  if (speaker.due_ms > now) WaitOrStop(nullptr, 0, static_cast<DWORD>(speaker.due_ms - now));
}
