// The few POSIX calls that the in-process tests use, for the Windows build of
// the same tests (the build includes this header first in every test file):
// setting the environment, and the read-only mark through chmod on a
// std::filesystem path, whose c_str() is wide on Windows.
#pragma once

#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && std::getenv(name) != nullptr) return 0;
  // _putenv_s sets the process environment too, which the host reads.
  return _putenv_s(name, value) == 0 ? 0 : -1;
}

// _putenv_s with an empty value removes the variable.
inline int unsetenv(const char* name) {
  return _putenv_s(name, "") == 0 ? 0 : -1;
}

inline int chmod(const wchar_t* path, int mode) {
  return _wchmod(path, mode);
}

// Links and FIFOs as POSIX makes them are not to be had: the tests that
// need them are left out of the Windows build (see
// cmake/windows_unit_test_exceptions.cmake); these only let them compile.
template <typename Target, typename Link>
int symlink(const Target*, const Link*) {
  return -1;
}
inline int mkfifo(const char*, int) {
  return -1;
}

// A hard link Windows makes as well: a second name of the same file.
template <typename Existing, typename Name>
int link(const Existing* existing, const Name* name) {
  std::error_code failed;
  std::filesystem::create_hard_link(existing, name, failed);
  return failed ? -1 : 0;
}
