#include "link/drop_file.h"

#include <string_view>

#include "link/serial_link.h"
#include "local/copyright.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/host_check.h"
#include "platform/host_note.h"
#include "platform/program.h"

namespace {

constexpr std::string_view DropFileName = "DOOR.SYS";
// The host writes its further lines after the port; the door reads up to
// this line and no further, without looking at them.
constexpr int LastLineRead = 35;

}  // namespace

ShortString DropFilePath(const ShortString& dir) {
  ShortString path = dir;
  if (path.Empty() || path.Back() != '\\') path += '\\';
  path += DropFileName;
  return path;
}

std::int16_t PortFromLine(const ShortString& line) {
  if (line.Size() < 4) return 0;
  const char digit = line[3];
  if (digit < '1' || digit > '9') return 0;
  return static_cast<std::int16_t>(digit - '0');
}

void ReadDropFile(const ShortString& dir) {
  const ShortString path = DropFilePath(dir);
  HostLogEntry("drop file " + DescribeDosPath(path.View()));
  // The cause is the failed open's own: asked again, it may be gone.
  if (std::string why; !FileExists(path, &why)) {
    if (!why.empty()) HostNote(why);
    NoteRunOutcome("fatal stop: DOOR.SYS file not found");
    // The tone first: the sysop may not be watching the screen.
    Alarm();
    ClearScreen();
    WriteLines({"DOOR.SYS file not found", "Program TERMINATING!", CopyrightLine});
    EndProgram(0);
  }
  TextFile file;
  OpenTextForReading(file, path);
  Link.PortNumber = PortFromLine(ReadTextLine(file));
  Link.LocalMode = Link.PortNumber == 0;
  for (int line = 2; line <= LastLineRead; ++line) ReadTextLine(file);
  CloseTextFile(file);
}
