/*
 * Runs one table of texts through two readers in step: ReadTextLine on a file in a temporary drive
 * and TakeTextLine on the same bytes in memory. After each line both descriptions must match the
 * table. The file keeps its own place between reads, while the text's place is carried in a
 * variable, so the lines have to be taken in order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/sim/temp_drive.h"

namespace {

// A line as the reader should describe it; bare_lf_at -1 for none.
struct Expected {
  std::uint64_t start;
  // A bare LF counts as a character, the ending CR or CR LF does not: "ONE\nHALF\r\n" gives 8.
  std::uint64_t length;
  // Counted from the line's start, not the file's: in "A\rB\nC" the LF is byte 3, the line starts
  // at 2, so this is 1.
  int bare_lf_at;
  bool past_end;
};

std::string Show(const UncutLine& line) {
  return "start " + std::to_string(line.start) + ", length " + std::to_string(line.length) +
         ", bare LF at " + (line.bare_lf_at ? std::to_string(*line.bare_lf_at) : "none") +
         (line.past_end ? ", past the end" : "");
}

std::string Show(const Expected& line) {
  return "start " + std::to_string(line.start) + ", length " + std::to_string(line.length) +
         ", bare LF at " + (line.bare_lf_at < 0 ? "none" : std::to_string(line.bare_lf_at)) +
         (line.past_end ? ", past the end" : "");
}

// What the rules cut from each line, alike from a file read a block at a time
// and from text in memory.
TEST(TextLinesTest, EachLineSaysWhatTheRulesCutFromIt) {
  const struct {
    const char* name;
    std::string content;
    // Only the lines listed are checked. A second past-end entry proves that reading on stays at
    // the same start, as at 7 for the Ctrl-Z case.
    std::vector<Expected> lines;  // read in order
  } cases[] = {
      {"crlf", "ONE\r\nTWO\r\n", {{0, 3, -1, false}, {5, 3, -1, false}, {10, 0, -1, true}}},
      {"lf inside", "ONE\nHALF\r\nTWO", {{0, 8, 3, false}, {10, 3, -1, false}, {13, 0, -1, true}}},
      {"lf alone throughout", "ab\ncd\n", {{0, 6, 2, false}, {6, 0, -1, true}}},
      {"lf first", "\nA\r\n", {{0, 2, 0, false}, {4, 0, -1, true}}},
      {"lf after a lone cr", "A\rB\nC", {{0, 1, -1, false}, {2, 3, 1, false}, {5, 0, -1, true}}},
      {"empty line", "\r\nX", {{0, 0, -1, false}, {2, 1, -1, false}, {3, 0, -1, true}}},
      {"ctrl-z",
       "ONE\r\nTW\x1AO\r\n",
       {{0, 3, -1, false}, {5, 2, -1, false}, {7, 0, -1, true}, {7, 0, -1, true}}},
      {"ctrl-z first", "\x1A\r\n", {{0, 0, -1, true}, {0, 0, -1, true}}},
      {"empty", "", {{0, 0, -1, true}, {0, 0, -1, true}}},
      // Lines of more than a block, and line ends across the blocks.
      {"long lf line",
       std::string(700, 'x') + "\n" + std::string(300, 'y') + "\r\nZ",
       {{0, 1001, 700, false}, {1003, 1, -1, false}, {1004, 0, -1, true}}},
      {"cr lf across two blocks",
       std::string(511, 'a') + "\r\nB",
       {{0, 511, -1, false}, {513, 1, -1, false}, {514, 0, -1, true}}},
      {"lf at a block's start",
       std::string(512, 'c') + "\nD\r\nE",
       {{0, 514, 512, false}, {516, 1, -1, false}}},
  };
  sim::TempDrive drive;
  for (const auto& c : cases) {
    drive.Write("LINES.TXT", c.content);
    TextFile file;
    OpenTextForReading(file, "C:\\LINES.TXT");
    // Starts at 0 for each case; TakeTextLine moves it on to the next line.
    std::size_t position = 0;
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      const Expected& e = c.lines[i];
      UncutLine read;
      UncutLine taken;
      ReadTextLine(file, read);
      TakeTextLine(c.content, position, taken);
      for (const UncutLine* line : {&read, &taken}) {
        // The has_value comparison comes before the value's: once it holds, a present LF means the
        // expected number is not negative, so the cast cannot wrap -1.
        const bool same = line->start == e.start && line->length == e.length &&
                          line->bare_lf_at.has_value() == (e.bare_lf_at >= 0) &&
                          (!line->bare_lf_at || *line->bare_lf_at == std::uint64_t(e.bare_lf_at)) &&
                          line->past_end == e.past_end;
        EXPECT_TRUE(same) << c.name << ", line " << i + 1 << " "
                          << (line == &read ? "read" : "taken") << ": " << Show(*line)
                          << "; expected " << Show(e);
      }
    }
    // The next case writes the same file name again.
    CloseTextFile(file);
  }
}

}  // namespace
