/*
 * Builds a log line by trimming the end of the text, then joining stamp, port label and text, with
 * control bytes replaced on the way.
 */
#include "platform/common/log_line.h"

#include <cstdio>

std::string PortLabel(int port_number) {
  if (port_number < 0) return "COM?";
  return "COM" + std::to_string(port_number);
}

std::string LogLine(const LogTime& local, long pid, std::string_view port_label,
                    std::string_view text) {
  const std::size_t end = text.find_last_not_of(" \t");
  text = end == std::string_view::npos ? std::string_view{} : text.substr(0, end + 1);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d [%ld] ", local.year,
                local.month, local.day, local.hour, local.minute, local.second, pid);
  std::string line = stamp;
  line += port_label;
  line += ':';
  if (!text.empty()) line += ' ';
  for (const char c : text) {
    // As a signed char, a UTF-8 byte such as 0xE2 would be negative, fall below 0x20 and turn into
    // "?".
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? '?' : c;
  }
  line += '\n';
  return line;
}
