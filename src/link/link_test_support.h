// Shared by the tests that talk to a caller on the simulated line without
// going through DOOR.SYS.
#pragma once

#include <cstdint>

#include "link/serial_link.h"
#include "platform/serial_port.h"

// Enables the service port of `port_number` on the simulated line, as
// OpenLink would after reading DOOR.SYS. Returns the first failing call's
// code, 0 when the port is ready.
inline std::int16_t OpenSimPort(std::int16_t port_number) {
  Link = {};
  Link.PortNumber = port_number;
  Link.LocalMode = false;
  const std::int16_t buffer = SioRxBuf(ServicePort(), Link.ReceiveBuffer.data(), BufferSizeCode);
  if (buffer != 0) return buffer;
  return SioReset(ServicePort(), KeepPortSettings);
}
