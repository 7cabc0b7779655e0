// The configuration file and the open test that the door uses for it and
// for DOOR.SYS.
#include "control/configuration.h"

#include "platform/dos_files.h"
#include "platform/program.h"

ControlState Control;

ShortString WithBackslash(const ShortString& dir) {
  if (!dir.empty() && dir.back() == '\\') return dir;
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
}

bool FileExists(const ShortString& name) {
  int handle = -1;
  if (OpenReadWrite(name, handle) != DosError::None) return false;
  const int close_error = CloseHandle(handle);
  if (close_error != DosError::None) FatalIoError(close_error, name);
  return true;
}
