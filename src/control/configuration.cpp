// The configuration file and the open test that the door uses for it and
// for DOOR.SYS.
#include "control/configuration.h"

#include "platform/dos_files.h"
#include "platform/host_check.h"
#include "platform/host_note.h"
#include "platform/program.h"

ControlState Control;

namespace {

constexpr char Cr = 13;
constexpr char Lf = 10;
constexpr char CtrlZ = 26;
constexpr int DropFileDirLine = 4;
constexpr int IconDirLine = 5;

struct RawLine {
  std::size_t length = 0;  // before the 255-character cut
  bool bare_lf = false;
};

}  // namespace

std::string ConfigurationLineEndNote(std::string_view content) {
  // The reader's line rules, counting what it would cut.
  RawLine lines[ConfigurationLines];
  std::size_t at = 0;
  for (RawLine& line : lines) {
    while (at < content.size() && content[at] != CtrlZ) {
      const char c = content[at++];
      if (c == Cr) {
        if (at < content.size() && content[at] == Lf) ++at;
        break;
      }
      if (c == Lf) line.bare_lf = true;
      ++line.length;
    }
  }
  for (int i = 0; i < ConfigurationLines; ++i) {
    if (!lines[i].bare_lf) continue;
    std::string note = "configuration line " + std::to_string(i + 1) + " is " +
                       std::to_string(lines[i].length) + " characters";
    for (const int empty : {DropFileDirLine, IconDirLine}) {
      if (empty - 1 != i && lines[empty - 1].length == 0) {
        note += " and line " + std::to_string(empty) + " is empty";
        break;
      }
    }
    return note + ": are its lines ended by LF alone? Write them with CR LF";
  }
  return {};
}

ShortString WithBackslash(const ShortString& dir) {
  if (!dir.Empty() && dir.Back() == '\\') return dir;
  // At 255 characters the backslash is dropped by the string itself.
  return dir + '\\';
}

void ReadConfiguration(const ShortString& path) {
  TextFile file;
  OpenTextForReading(file, path);
  for (ShortString& line : Control.UnusedLines) line = ReadTextLine(file);
  Control.DropFileDir = ReadTextLine(file);
  Control.IconDir = WithBackslash(ReadTextLine(file));
  CloseTextFile(file);
  // Written with Unix line ends, the file reads as one long first line and
  // the door's next message blames DOOR.SYS; the sysop is told the cause.
  std::string start;
  std::string why;
  if (ReadFileStart(path.View(), ConfigurationReadLimitBytes, start, why)) {
    if (const std::string note = ConfigurationLineEndNote(start); !note.empty()) HostNote(note);
  }
}

bool FileExists(const ShortString& name) {
  int handle = -1;
  if (OpenReadWrite(name, handle) != DosError::None) return false;
  const int close_error = CloseHandle(handle);
  if (close_error != DosError::None) FatalIoError(close_error, name);
  return true;
}
