// qu_send's list file: whatever the file holds, each listed path is one
// whole trimmed line before any Ctrl-Z, and its DOS name comes out without
// fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "qu_send/list_file.h"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const std::string_view before_end = content.substr(0, content.find('\x1a'));
  std::size_t searched_from = 0;
  for (const std::string& path : ListedPaths(content)) {
    Expect(!path.empty());
    Expect(path.find_first_of("\r\n\x1a") == std::string::npos);
    Expect(path.front() != ' ' && path.front() != '\t');
    Expect(path.back() != ' ' && path.back() != '\t');
    // In order, each from a line of its own.
    const std::size_t at = before_end.find(path, searched_from);
    Expect(at != std::string_view::npos);
    searched_from = at + path.size();
    const std::string name = DosFileName(path);
    Expect(name.size() <= path.size());
    Expect(name.find_first_of("\\/:") == std::string::npos);
    for (char c : name) Expect(c < 'a' || c > 'z');
  }
  return 0;
}
