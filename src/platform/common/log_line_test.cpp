/*
 * Compares whole lines from LogLine, stamp and LF included, under fixed times and process numbers,
 * so the expected text can be written out in full. PortLabel is checked for a known port, for zero
 * and for a negative number.
 */
#include "platform/common/log_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr LogTime Evening{2026, 12, 22, 14, 3, 5};

TEST(LogLine, CarriesTimePidAndPort) {
  EXPECT_EQ(LogLine(Evening, 4711, "COM2", "Loading ICON's, please wait....."),
            "2026-12-22T14:03:05 [4711] COM2: Loading ICON's, please wait.....\n");
}

TEST(LogLine, PadsEveryFieldToItsWidth) {
  EXPECT_EQ(LogLine(LogTime{2027, 1, 2, 3, 4, 9}, 7, "COM1", "x"),
            "2027-01-02T03:04:09 [7] COM1: x\n");
}

struct TextCase {
  const char* text;
  const char* logged;  // what follows "COM2:"
};

// Trimming comes before the replacement and takes only blanks and tabs, so a DEL at the end of a
// text stays and shows as "?". A text of blanks alone leaves nothing after the colon, not even the
// separating blank.
TEST(LogLine, KeepsEachMessageOnOneTrimmedLine) {
  const TextCase cases[] = {
      // The status texts carry blanks that cover a longer predecessor.
      {"Processing - BUTTON.ICN                    ", " Processing - BUTTON.ICN"},
      {"Thanks for using Quorant Vyse", " Thanks for using Quorant Vyse"},
      {"  indented\t", "   indented"},
      {"", ""},
      {"     ", ""},
      {"a host path /srv/ico\nns with a line end", " a host path /srv/ico?ns with a line end"},
      {"cr\r and del\x7f", " cr? and del?"},
      // Non-ASCII text (the screen's glyphs in UTF-8) passes unchanged.
      {"\xe2\x94\x80\xe2\x94\x80 frame", " \xe2\x94\x80\xe2\x94\x80 frame"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(LogLine(Evening, 4711, "COM2", c.text),
              std::string("2026-12-22T14:03:05 [4711] COM2:") + c.logged + "\n")
        << "text: " << c.text;
  }
}

TEST(PortLabel, NamesThePortOrThatItIsNotKnownYet) {
  EXPECT_EQ(PortLabel(2), "COM2");
  EXPECT_EQ(PortLabel(0), "COM0");
  EXPECT_EQ(PortLabel(-1), "COM?");
}

}  // namespace
