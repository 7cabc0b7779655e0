// The configuration file, read into the configuration record.
#include "control/configuration.h"

#include <algorithm>
#include <cstdint>

#include "platform/dos_files.h"
#include "platform/host_note.h"

namespace {

constexpr int DropFileDirLine = 4;
constexpr int IconDirLine = 5;

// What the first ConfigurationReadLimitBytes of the file hold of a line.
struct LineStart {
  std::uint64_t length = 0;
  bool bare_lf = false;
};

LineStart StartOf(const UncutLine& line) {
  const std::uint64_t limit = ConfigurationReadLimitBytes;
  const std::uint64_t length = std::min(line.length, limit - std::min(line.start, limit));
  return {length, line.bare_lf_at && *line.bare_lf_at < length};
}

}  // namespace

std::string ConfigurationLineEndNote(const std::array<UncutLine, ConfigurationLines>& lines) {
  LineStart starts[ConfigurationLines];
  std::transform(lines.begin(), lines.end(), starts, StartOf);
  for (int i = 0; i < ConfigurationLines; ++i) {
    if (!starts[i].bare_lf) continue;
    std::string note = "configuration line " + std::to_string(i + 1) + " is " +
                       std::to_string(starts[i].length) + " characters";
    for (const int empty : {DropFileDirLine, IconDirLine}) {
      if (empty - 1 != i && starts[empty - 1].length == 0) {
        note += " and line " + std::to_string(empty) + " is empty";
        break;
      }
    }
    return note + ": are its lines ended by LF alone? Write them with CR LF";
  }
  return {};
}

void ReadConfiguration(const ShortString& path) {
  TextFile file;
  OpenTextForReading(file, path);
  std::array<UncutLine, ConfigurationLines> uncut;
  for (std::size_t i = 0; i < Control.UnusedLines.size(); ++i) {
    Control.UnusedLines[i] = ReadTextLine(file, uncut[i]);
  }
  Control.DropFileDir = ReadTextLine(file, uncut[DropFileDirLine - 1]);
  Control.IconDir = WithBackslash(ReadTextLine(file, uncut[IconDirLine - 1]));
  CloseTextFile(file);
  // Written with Unix line ends, the file reads as one long first line and
  // the door's next message blames DOOR.SYS; the sysop is told the cause.
  if (const std::string note = ConfigurationLineEndNote(uncut); !note.empty()) HostNote(note);
}
