/*
 * Turns a bare program name into a full path by trying each PATH directory in order, and builds
 * the command line to start it. An earlier directory's .com wins over a later one's .exe, since
 * both suffixes are tried before moving on. Failure is an empty string throughout.
 */
#include "platform/windows/program_path.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace {

// A dot counts only after the last separator: "C:\v1.2\tool" has no extension.
bool HasExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t separator = path.find_last_of("\\/");
  return dot != std::string::npos && (separator == std::string::npos || dot > separator);
}

std::string SystemDirectory() {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemDirectoryW(buffer, MAX_PATH);
  // On a short buffer the call returns the size needed, not a length written, so the buffer must
  // not be read.
  if (length == 0 || length >= MAX_PATH) return {};
  return Narrow(std::wstring_view(buffer, length));
}

}  // namespace

bool IsProgramFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string WithProgramSuffix(const std::string& path) {
  // An existing file without an extension is passed over, so "tool" can still find "tool.exe".
  if (HasExtension(path) && IsProgramFile(path)) return path;
  for (const char* suffix : {".exe", ".com"}) {
    const std::string candidate = path + suffix;
    if (IsProgramFile(candidate)) return candidate;
  }
  return {};
}

std::string FindOnPath(std::string_view name) {
  std::string search = EnvValue("PATH");
  if (search.empty()) {
    const std::string system = SystemDirectory();
    // "C:\Windows\system32" gives "C:\Windows\system32;C:\Windows"; an empty result leaves just
    // ";", whose entries are skipped below.
    search = system + ";" + system.substr(0, system.find_last_of('\\'));
  }
  std::string_view rest = search;
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    std::string directory(rest.substr(0, semicolon));
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    // An entry may be quoted; an empty one is no directory (not the
    // current one, unlike POSIX shells).
    if (directory.size() >= 2 && directory.front() == '"' && directory.back() == '"') {
      directory = directory.substr(1, directory.size() - 2);
    }
    if (directory.empty()) continue;
    if (directory.back() != '\\' && directory.back() != '/') directory += '\\';
    if (std::string found = WithProgramSuffix(directory + std::string(name)); !found.empty()) {
      return found;
    }
  }
  return {};
}

std::wstring CommandLine(const std::string& program, std::string_view tail) {
  std::wstring line = L"\"" + Widen(program) + L"\"";
  // Without a tail, no blank follows the closing quote.
  if (!tail.empty()) line += L" " + Widen(tail);
  return line;
}
