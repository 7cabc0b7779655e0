// qu_shell: the command interpreter that COMSPEC names on a POSIX host.
//
//   qu_shell /c PROGRAM ARGS...      (also /C and -c)
//   qu_shell --version | --help
//
// The door hands its command tail to COMSPEC's program already split at
// blanks, as a DOS command interpreter would receive it. PROGRAM is started
// directly, never through /bin/sh: a shell would eat the backslashes of the
// DOS paths in the arguments ("@C:\ICONS\QU_VYSE.LST"). PROGRAM is looked up
// on PATH as the door looks up COMSPEC's program, then beside qu_shell
// itself, so that an installation that keeps qu_send next to qu_shell works
// without touching PATH. The exit code is
// PROGRAM's own; 127 when it cannot be started.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/host_facts.h"
#include "platform/posix/log_file.h"
#include "platform/posix/program_path.h"
#include "qu_shell/shell_arguments.h"

namespace {

constexpr int CannotStart = 127;
constexpr int UsageError = 2;

// Standard error, and the sysop's log under the door's port.
void Say(const std::string& text) {
  std::fprintf(stderr, "qu_shell: %s\n", text.c_str());
  LogFile log = LogFileFromEnvironment();
  std::string why;
  if (AppendLogLine(log, LogPortFromEnvironment(), "qu_shell: " + text, why) ==
      LogWrite::FirstFailure) {
    std::fprintf(stderr, "qu_shell: %s; this run is not logged\n", why.c_str());
  }
  CloseLogFile(log);
}

// The directory that holds this very program: /proc/self/exe where the host
// has it, else the directory part of argv[0]; none for a bare argv[0] (found
// on PATH, not in the working directory).
std::string OwnDirectory(const char* argv0) {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length > 0) return ParentOf(std::string(buffer.data(), static_cast<std::size_t>(length)));
  if (argv0 == nullptr || std::strchr(argv0, '/') == nullptr) return {};
  return ParentOf(argv0);
}

// The file to start for `program`, or empty when there is none.
std::string FindProgram(const std::string& program, const char* argv0) {
  if (program.find('/') != std::string::npos) return IsExecutableFile(program) ? program : "";
  if (std::string found = FindOnPath(program); !found.empty()) return found;
  const std::string own = OwnDirectory(argv0);
  if (!own.empty()) {
    const std::string candidate = own + "/" + program;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  const ShellAsk ask = ReadShellStart(argc > 1 ? argv[1] : "", argc == 2, argc >= 3);
  if (AnswerOnStandardOutput(ask)) return 0;
  if (ask == ShellAsk::Wrong) {
    Say(std::string(ShellUsage));
    return UsageError;
  }
  const std::string program = argv[2];
  const std::string file = FindProgram(program, argv[0]);
  if (file.empty()) {
    Say(program + ": program not found");
    return CannotStart;
  }
  // Replacing this process keeps PROGRAM's exit code, signals and standard
  // descriptors exactly as a waiting parent would pass them on.
  execv(file.c_str(), argv + 2);
  Say(file + ": cannot start: " + std::strerror(errno));
  return CannotStart;
}
