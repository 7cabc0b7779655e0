// Shared by the tests that talk to a caller on the simulated line without
// going through DOOR.SYS.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/door_state_test_support.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_host.h"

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

// Everything the door sent, once what the service still collects is out:
// for a test that looks at the line without passing one of the door's
// flush points.
inline const std::string& FlushedSent() {
  SioFlushAll();
  return sim::Line().sent;
}

// The caller on COM2:, the service's port 1, with the CTS wait OpenLink sets.
class SimLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    ASSERT_EQ(OpenSimPort(2), 0);
    ASSERT_EQ(SioFlow(1, CtsWait), 0);
  }
};
