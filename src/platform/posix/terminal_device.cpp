#include "platform/posix/terminal_device.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>

#if defined(__linux__)
#include <sys/ioctl.h>
#endif

namespace {

// /dev/tty: the controlling terminal under a name of its own.
constexpr unsigned ControllingTerminalMajor = 5;
constexpr unsigned ControllingTerminalMinor = 0;

#if defined(__linux__)
// The device behind an alias, which Linux tells with TIOCGDEV in its own
// 32-bit encoding: minor bits 0-7 and 20-31, major bits 8-19.
bool AliasedDevice(int fd, dev_t& device) {
  unsigned int encoded = 0;
  if (ioctl(fd, TIOCGDEV, &encoded) != 0) return false;
  device = makedev((encoded & 0xfff00) >> 8, (encoded & 0xff) | ((encoded >> 12) & 0xfff00));
  return true;
}
#else
bool AliasedDevice(int, dev_t&) {
  return false;
}
#endif

// The device that the character device on `fd` is; false for anything else.
bool TerminalDevice(int fd, dev_t& device) {
  struct stat info {};
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  device = info.st_rdev;
  if (major(device) == ControllingTerminalMajor && minor(device) == ControllingTerminalMinor) {
    AliasedDevice(fd, device);
  }
  return true;
}

}  // namespace

bool SameTerminal(int a, int b) {
  dev_t first = 0;
  dev_t second = 0;
  return TerminalDevice(a, first) && TerminalDevice(b, second) && first == second;
}

bool SameFileOrTerminal(int a, int b) {
  struct stat first {};
  struct stat second {};
  if (a < 0 || b < 0 || fstat(a, &first) != 0 || fstat(b, &second) != 0) return false;
  if (first.st_dev == second.st_dev && first.st_ino == second.st_ino) return true;
  return SameTerminal(a, b);
}
