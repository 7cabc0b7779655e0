// Shared by the tests that run the door from its first step: a fresh door on
// a temporary drive C: with the BBS laid out, and the goodbye every caller
// is sent.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "control/door_state_test_support.h"
#include "control/main_sequence.h"
#include "icons/icons.h"
#include "link/serial_link.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/temp_drive.h"
#include "rip/rip_bytes_test_support.h"

namespace door_test {

// Names C:\BBS for DOOR.SYS and C:\ICONS for the icons.
constexpr std::string_view StandardConfig =
    "Quorant Vyse configuration\r\nSysop\r\nBBS\r\nC:\\BBS\r\nC:\\ICONS\r\n";

// Reset windows, the title scene again, and the thanks in the text window.
inline const std::string GoodbyeBytes = "!|*\r\n" + rip_test::TitleSceneBytes +
                                        "!|Y01000400\r\n"
                                        "!|c0A\r\n"
                                        "!|@231HThanks for using Quorant Vyse\r\n"
                                        "!|w0000000011\r\n";

class DoorTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetDoorState(); }

  // C:\BBS\DOOR.SYS with `first_line` naming the caller's port.
  void WriteDropFile(std::string_view first_line) {
    drive.Write("bbs/DOOR.SYS", std::string(first_line) + "\r\n19200\r\n8\r\n1\r\nY\r\n");
  }
  // The door's configuration and the caller on `port_line`.
  void LayOutBbs(std::string_view port_line) {
    drive.WriteConfig(StandardConfig);
    WriteDropFile(port_line);
  }

  sim::TempDrive drive;
};

}  // namespace door_test
