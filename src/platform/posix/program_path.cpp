/*
 * Tries PATH's directories from left to right and returns the first candidate that passes the stat
 * and access checks.
 */
#include "platform/posix/program_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindOnPath(std::string_view program) {
  const char* env_path = std::getenv("PATH");
  std::string_view search = env_path != nullptr ? std::string_view(env_path) : DefaultProgramPath;
  while (true) {
    const std::size_t colon = search.find(':');
    // As for the shell.
    const std::string_view directory = search.substr(0, colon);
    std::string candidate =
        std::string(directory.empty() ? "." : directory) + "/" + std::string(program);
    if (IsExecutableFile(candidate)) return candidate;
    // Tested before the step past the colon, so that a trailing colon still yields one last, empty
    // entry.
    if (colon == std::string_view::npos) return {};
    search.remove_prefix(colon + 1);
  }
}
