#include "platform/speaker.h"

#include "platform/serial_port.h"
#include "platform/speaker_host.h"

void Delay(std::uint16_t ms) {
  // What the door wrote is on the line while it waits: "All ICON's up to
  // date." is read during the wait that follows it.
  SioFlushAll();
  HostDelay(ms);
}
