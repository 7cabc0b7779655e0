// `qu_vyse --check`: everything a visit on this node needs, read from the
// same settings and files as a visit, each with OK or what is wrong, for a
// sysop at a terminal. No serial device is opened, nothing is sent, no file
// is written; COMSPEC is started once, as a visit starts its sender, to ask
// for qu_send's version line.
//
//   SetupCheck        the findings and the exit code (0 only when all is well)
//   SetupCheckText    the report as printed
#pragma once

#include <string>
#include <vector>

#include "platform/host_check.h"

struct SetupCheck {
  std::vector<Finding> findings;
  int exit_code = 0;
};

SetupCheck CheckSetup();
std::string SetupCheckText(const SetupCheck& check);
