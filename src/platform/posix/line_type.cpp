#include "platform/posix/line_type.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>

namespace {

// A pseudo-terminal's far side: the master that ptmx hands out, and the
// slaves that devpts holds (Linux and the BSDs).
bool IsPseudoTerminalPath(std::string_view path) {
  return path == "/dev/ptmx" || path.starts_with("/dev/pts/");
}

}  // namespace

LineType LineTypeOf(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return LineType::Unknown;
  if (S_ISSOCK(info.st_mode)) return LineType::Socket;
  if (S_ISFIFO(info.st_mode)) return LineType::Pipe;
  if (!S_ISCHR(info.st_mode) || !isatty(fd)) return LineType::Unknown;
  // Only a master has a slave's name; a slave is named under devpts.
  if (ptsname(fd) != nullptr) return LineType::PseudoTerminal;
  const char* name = ttyname(fd);
  if (name != nullptr && IsPseudoTerminalPath(name)) return LineType::PseudoTerminal;
  return LineType::TerminalDevice;
}

LineType LineTypeOfDevicePath(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat info {};
  if (realpath(path.c_str(), resolved) == nullptr || stat(resolved, &info) != 0 ||
      !S_ISCHR(info.st_mode)) {
    return LineType::Unknown;
  }
  return IsPseudoTerminalPath(resolved) ? LineType::PseudoTerminal : LineType::TerminalDevice;
}
