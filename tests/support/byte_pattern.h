// Bytes of every value in an order that looks arbitrary and is the same for
// the same start value: the contents of icons for the transfer tests and
// the benchmark.
#pragma once

#include <cstddef>
#include <string>

// `size` bytes drawn from a linear congruential sequence begun at `start`.
inline std::string Pattern(std::size_t size, unsigned start) {
  std::string bytes(size, '\0');
  unsigned state = start;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245 + 12345;
    bytes[i] = static_cast<char>(state >> 16);
  }
  return bytes;
}
