// How a step of a test ended the run.
#pragma once

#include <functional>

#include "platform/program.h"

// The exit code when `body` ended the run, else -1. Unlike RunProgram it
// leaves the host as the step left it, for the test to look at.
inline int ExitCodeOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnd& end) {
    return end.exit_code;
  }
  return -1;
}
