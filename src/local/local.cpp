// The configuration record and the open test that the door uses for the
// configuration file and for DOOR.SYS.
#include "local/local.h"

#include "platform/dos_files.h"
#include "platform/program.h"

ControlState Control;

ShortString WithBackslash(const ShortString& dir) {
  if (!dir.Empty() && dir.Back() == '\\') return dir;
  // At 255 characters the backslash is dropped by the string itself.
  return dir + '\\';
}

bool FileExists(const ShortString& name, std::string* why) {
  int handle = -1;
  if (OpenReadWrite(name, handle, why) != DosError::None) return false;
  const int close_error = CloseHandle(handle);
  if (close_error != DosError::None) FatalIoError(close_error, name);
  return true;
}
