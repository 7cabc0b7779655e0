/*
 * Thin wrappers over getenv, geteuid and fcntl, plus a split of paths that works on the text alone
 * and never asks the file system.
 */
#include "platform/posix/host_facts.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

std::string EnvValue(std::string_view name) {
  // The copy ends in the zero byte getenv needs; a string_view need not.
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? std::string() : std::string(value);
}

std::string Uid() {
  return std::to_string(static_cast<long>(geteuid()));
}

std::string ParentOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host_path.substr(0, slash);
}

bool SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}
