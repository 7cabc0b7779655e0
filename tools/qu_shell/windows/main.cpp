// qu_shell.exe: the command interpreter that COMSPEC names on a Windows host.
//
//   qu_shell /c PROGRAM ARGS...      (also /C and -c)
//   qu_shell --version | --help
//
// The door hands it "/c qu_send 2 @C:\ICONS\QU_VYSE.LST". PROGRAM is looked
// up on PATH, then beside qu_shell.exe itself (an installation keeps the
// programs together), never in the current directory; it gets the rest of
// the command line exactly as it came (Windows programs split their own),
// inherits the caller's line, and qu_shell exits with its exit code, 127
// when it cannot be started. Unlike cmd.exe nothing in the arguments (&, |,
// %, ^) is interpreted.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/windows/program_path.h"
#include "platform/windows/wide_text.h"
#include "qu_shell/shell_arguments.h"

namespace {

constexpr int CannotStart = 127;
constexpr int UsageError = 2;

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

// The command line after its first word (this program's own name, quoted
// or not).
std::wstring_view AfterFirstWord(std::wstring_view line) {
  std::size_t at = 0;
  if (!line.empty() && line[0] == L'"') {
    at = line.find(L'"', 1);
    at = at == std::wstring_view::npos ? line.size() : at + 1;
  } else {
    while (at < line.size() && !IsBlank(line[at])) ++at;
  }
  while (at < line.size() && IsBlank(line[at])) ++at;
  return line.substr(at);
}

// Splits off the next blank-separated word (a quoted word keeps its blanks).
std::wstring TakeWord(std::wstring_view& rest) {
  std::wstring word;
  std::size_t at = 0;
  bool quoted = false;
  while (at < rest.size() && (quoted || !IsBlank(rest[at]))) {
    if (rest[at] == L'"') {
      quoted = !quoted;
    } else {
      word += rest[at];
    }
    ++at;
  }
  while (at < rest.size() && IsBlank(rest[at])) ++at;
  rest = rest.substr(at);
  return word;
}

std::string OwnDirectory() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  const std::string path = Narrow(std::wstring_view(buffer, length));
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string FindProgram(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return WithProgramSuffix(program);
  if (std::string found = FindOnPath(program); !found.empty()) return found;
  const std::string own = OwnDirectory();
  return own.empty() ? std::string() : WithProgramSuffix(own + program);
}

// Ctrl-C reaches every program on the console; the program qu_shell waits
// for decides what it means, and qu_shell waits on for its exit code.
BOOL WINAPI IgnoreControl(DWORD) {
  return TRUE;
}

}  // namespace

int main() {
  std::wstring_view rest = AfterFirstWord(GetCommandLineW());
  const std::string first = Narrow(TakeWord(rest));
  const bool alone = rest.empty();
  const std::string program = Narrow(TakeWord(rest));
  const ShellAsk ask = ReadShellStart(first, alone, !program.empty());
  if (AnswerOnStandardOutput(ask)) return 0;
  if (ask == ShellAsk::Wrong) {
    std::fprintf(stderr, "qu_shell: %.*s\n", static_cast<int>(ShellUsage.size()),
                 ShellUsage.data());
    return UsageError;
  }
  const std::string file = FindProgram(program);
  if (file.empty()) {
    std::fprintf(stderr, "qu_shell: %s: program not found\n", program.c_str());
    return CannotStart;
  }
  std::wstring command_line = CommandLine(file, Narrow(rest));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  SetConsoleCtrlHandler(IgnoreControl, TRUE);
  if (!CreateProcessW(Widen(file).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::fprintf(stderr, "qu_shell: %s: cannot start (error %lu)\n", file.c_str(), GetLastError());
    return CannotStart;
  }
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = CannotStart;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
