// The text-line rules of the configuration and DOOR.SYS: the door's reader
// of a real file and the rules applied to text in memory both give, line by
// line, what the rules say: CR LF or a lone CR ends a line, an LF alone is
// text, Ctrl-Z ends the file, 255 characters of a line are kept and the rest
// skipped, lines past the end read empty.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

// More than the 35 lines of DOOR.SYS.
constexpr int LinesRead = 40;

std::string drive_root;

struct Reference {
  std::string_view text;
  std::size_t at = 0;

  std::string Next() {
    std::string line;
    while (at < text.size() && text[at] != '\x1a') {
      const char c = text[at++];
      if (c == '\r') {
        if (at < text.size() && text[at] == '\n') ++at;
        break;
      }
      if (line.size() < 255) line += c;
    }
    return line;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qu_vyse_fuzz_XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  drive_root = pattern;
  setenv("QU_DRIVE_C", drive_root.c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(drive_root, ignored);
  });
  sim::Reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  {
    std::FILE* out = std::fopen((drive_root + "/LINES.TXT").c_str(), "wb");
    Expect(out != nullptr);
    Expect(std::fwrite(data, 1, size, out) == size);
    Expect(std::fclose(out) == 0);
  }

  Reference reference{content};
  std::size_t position = 0;
  TextFile file;
  try {
    OpenTextForReading(file, "C:\\LINES.TXT");
    for (int i = 0; i < LinesRead; ++i) {
      const std::string expected = reference.Next();
      Expect(ReadTextLine(file).View() == expected);
      Expect(TakeTextLine(content, position).View() == expected);
    }
    CloseTextFile(file);
  } catch (const ProgramEnd&) {
    std::abort();  // a plain file always reads
  }
  return 0;
}
