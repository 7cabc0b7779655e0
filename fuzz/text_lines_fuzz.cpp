// The text-line rules of the configuration and DOOR.SYS: the door's reader
// of a real file and the rules applied to text in memory both give, line by
// line, what the rules say: CR LF or a lone CR ends a line, an LF alone is
// text, Ctrl-Z ends the file, 255 characters of a line are kept and the rest
// skipped, lines past the end read empty; and both tell alike where each
// line started, how long it was before the cut, where its first bare LF
// stood and whether it lay past the end.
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

  std::string Next(UncutLine& uncut) {
    uncut = {};
    uncut.start = at;
    uncut.past_end = at == text.size() || text[at] == '\x1a';
    std::string line;
    while (at < text.size() && text[at] != '\x1a') {
      const char c = text[at++];
      if (c == '\r') {
        if (at < text.size() && text[at] == '\n') ++at;
        break;
      }
      if (c == '\n' && !uncut.bare_lf_at) uncut.bare_lf_at = uncut.length;
      ++uncut.length;
      if (line.size() < 255) line += c;
    }
    return line;
  }
};

bool Same(const UncutLine& a, const UncutLine& b) {
  return a.start == b.start && a.length == b.length && a.bare_lf_at == b.bare_lf_at &&
         a.past_end == b.past_end;
}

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
      UncutLine expected_uncut;
      const std::string expected = reference.Next(expected_uncut);
      // Every other line through the plain readers, which must keep step.
      if (i % 2 == 0) {
        Expect(ReadTextLine(file).View() == expected);
        Expect(TakeTextLine(content, position).View() == expected);
        continue;
      }
      UncutLine read_uncut;
      UncutLine taken_uncut;
      Expect(ReadTextLine(file, read_uncut).View() == expected);
      Expect(TakeTextLine(content, position, taken_uncut).View() == expected);
      Expect(Same(read_uncut, expected_uncut));
      Expect(Same(taken_uncut, expected_uncut));
    }
    CloseTextFile(file);
  } catch (const ProgramEnd&) {
    std::abort();  // a plain file always reads
  }
  return 0;
}
