// Bytes as a failure message can show them: printable ASCII as it is, every
// other byte as <XX> in hex, so that control characters and 8-bit values
// are not lost in the test's output. Header-only: the end-to-end tests and
// the tools' tests share it.
#pragma once

#include <cstdio>
#include <string>

inline std::string Visible(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 32 && c < 127) {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", c);
      shown += hex;
    }
  }
  return shown;
}
