#include "platform/dos_files.h"

namespace {
constexpr char Cr = 13;
constexpr char CtrlZ = 26;
}  // namespace

ShortString TakeTextLine(std::string_view content, std::size_t& position) {
  ShortString line;
  while (position < content.size()) {
    const char c = content[position];
    if (c == CtrlZ) return line;  // the end of the file: position stays on it
    ++position;
    if (c == Cr) {
      if (position < content.size() && content[position] == '\n') ++position;
      return line;
    }
    line += c;  // past 255 characters the rest of the line is skipped
  }
  return line;
}
