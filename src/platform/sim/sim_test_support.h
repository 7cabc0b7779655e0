// Reading what the simulated host recorded: text off the screen model, where
// an event stands in the order of events, and how a step ended the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "tests/support/exit_code.h"

namespace sim {

// The text on a screen row from `column` on, `length` characters.
inline std::string ScreenText(int column, int row, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) text += static_cast<char>(ScreenChar(c, row));
  return text;
}

// The first event that starts with `prefix`; events.size() when none does.
inline std::size_t IndexOf(const std::vector<std::string>& events, std::string_view prefix) {
  const auto found = std::find_if(events.begin(), events.end(),
                                  [&](const std::string& e) { return e.starts_with(prefix); });
  return static_cast<std::size_t>(found - events.begin());
}

using ::ExitCodeOf;

}  // namespace sim
