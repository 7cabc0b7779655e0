/*
 * Pins the exact text that the RIP command builders produce, since a terminal reads the fields by
 * position and one digit too many or too few would shift the rest. Two tests walk tables that pair
 * a finished command with its expected text, and the others check raw bytes and the cut at 255
 * characters. The builders are called directly and their results compared in memory, so no line or
 * simulated host is needed and the tests may run in any order.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "rip/rip.h"

namespace {

struct BuilderCase {
  const char* call;
  // Filled while the table is being initialised, so every builder in a table has run before the
  // first comparison.
  ShortString built;
  std::string expected;
};

TEST(RipBuilders, BuildTheDoorsCommands) {
  // Numbers are written in base 36, padded with zeros to the field's width: 54 is 1 * 36 + 18,
  // hence "1I", and 1798 in a four-digit field is "01DY". The literal is split after \x1b because
  // a hex escape takes in every hex digit that follows it, and the zeros would become part of it.
  const BuilderCase cases[] = {
      {"RipResetWindows()", RipResetWindows(), "!|*"},
      {"RipTextWindow(0, 0, 0, 0, 1, 1)", RipTextWindow(0, 0, 0, 0, 1, 1), "!|w0000000011"},
      {"RipFontStyle(1, 0, 4)", RipFontStyle(1, 0, 4), "!|Y01000400"},
      {"RipFontStyle(2, 0, 5)", RipFontStyle(2, 0, 5), "!|Y02000500"},
      {"RipColor(10)", RipColor(10), "!|c0A"},
      {"RipFillStyle(1, 7)", RipFillStyle(1, 7), "!|S0107"},
      {"RipBar(12, 54, 624, 97)", RipBar(12, 54, 624, 97), "!|B0C1IHC2P"},
      {"RipStatusBar()", RipStatusBar(), "!|B0C1IHC2P"},
      {"RipTextXY(75, 53, thanks)", RipTextXY(75, 53, "Thanks for using Quorant Vyse"),
       "!|@231HThanks for using Quorant Vyse"},
      {"RipTextXY(87, 53, loading)", RipTextXY(87, 53, "Loading ICON's, please wait..."),
       "!|@2F1HLoading ICON's, please wait..."},
      {"RipTextXY(87, 53, processing)", RipTextXY(87, 53, "Processing - VYSE.ICN"),
       "!|@2F1HProcessing - VYSE.ICN"},
      {"RipStatusText(all current)", RipStatusText("All ICON's up to date."),
       "!|@2F1HAll ICON's up to date."},
      {"RipStatusText(need update)", RipStatusText("Your ICON's need updated."),
       "!|@2F1HYour ICON's need updated."},
      {"RipFileQuery(3, VYSE.ICN)", RipFileQuery(3, "VYSE.ICN"), "!|1F030000VYSE.ICN"},
      {"RipButtonStyle(update)", RipButtonStyle(100, 25, 2, 1798, 6, 15, 3, 10, 2, 3, 0, 6, 9, 3),
       "!|1B2S0P0201DY060F030A020300060903000000"},
      {"RipButtonStyle(skip)", RipButtonStyle(100, 25, 2, 1798, 6, 5, 12, 7, 8, 12, 0, 6, 4, 12),
       "!|1B2S0P0201DY06050C07080C0006040C000000"},
      {"RipButton(update)", RipButton(123, 194, 0, 0, 'U', 0, "", "Update now", "u^M"),
       "!|1U3F5E00002D00<>Update now<>u^M"},
      {"RipButton(skip)", RipButton(366, 194, 0, 0, 'S', 0, "", "Skip update", "s^M"),
       "!|1UA65E00002B00<>Skip update<>s^M"},
      // The block-transfer request is a level-9 command: "!|9" and ESC.
      {"RipBlockMode(7, 5, empty)", RipBlockMode(7, 5, ""),
       "!|9\x1b"
       "07050000<>"},
  };
  for (const BuilderCase& c : cases) EXPECT_EQ(c.built.View(), c.expected) << c.call;
}

TEST(RipBuilders, EdgeCases) {
  // The text fits in 255 characters by itself, but the 7 of "!|@0000" leave room for only 248, so
  // the last two are lost.
  const std::string long_text(250, 'x');
  // Hot key 200 is 5 * 36 + 20, hence "5K"; where char is signed, '\xC8' holds -56, so the builder
  // has to convert it to unsigned first.
  const BuilderCase cases[] = {
      {"RipButton with code 0 and empty texts", RipButton(0, 0, 0, 0, '\0', 0, "", "", ""),
       "!|1U000000000000<><>"},
      {"RipButton with icon", RipButton(0, 0, 0, 0, 'U', 1, "A.ICN", "B", "C"),
       "!|1U000000002D10A.ICN<>B<>C"},
      // The hot key's code counts from 0 to 255, never negative.
      {"RipButton hot key 200", RipButton(0, 0, 0, 0, '\xC8', 0, "", "", ""),
       "!|1U000000005K00<><>"},
      {"RipFileQuery empty", RipFileQuery(3, ""), "!|1F030000"},
      {"RipBlockMode with name", RipBlockMode(7, 5, "LIST"),
       "!|9\x1b"
       "07050000LIST<>"},
      {"RipTextXY with 250 characters", RipTextXY(0, 0, long_text),
       "!|@0000" + std::string(248, 'x')},
      {"text with | ! \\", RipTextXY(0, 0, "a|b!c\\d"), "!|@0000a|b!c\\d"},
      {"label with | ! \\", RipButton(0, 0, 0, 0, '\0', 0, "|", "!", "\\"),
       "!|1U000000000000|<>!<>\\"},
      {"file name with | ! \\", RipFileQuery(3, "|!\\"), "!|1F030000|!\\"},
      {"block name with | ! \\", RipBlockMode(0, 0, "|!\\"),
       "!|9\x1b"
       "00000000|!\\<>"},
  };
  for (const BuilderCase& c : cases) EXPECT_EQ(c.built.View(), c.expected) << c.call;
}

TEST(RipBuilders, BlockModeBytes) {
  const unsigned char expected[] = {0x21, 0x7C, 0x39, 0x1B, 0x30, 0x35, 0x30,
                                    0x34, 0x30, 0x30, 0x30, 0x30, 0x3C, 0x3E};
  const ShortString built = RipBlockMode(5, 4, "");
  // Stops the test on a wrong length, so that the loop never indexes past the end of the built
  // text.
  ASSERT_EQ(built.Size(), sizeof expected);
  for (std::size_t at = 0; at < sizeof expected; ++at) {
    EXPECT_EQ(static_cast<unsigned char>(built[at]), expected[at]) << "byte " << at;
  }
}

TEST(RipBuilders, LongTextsAreCutAt255Characters) {
  // The head of a block request takes 12 characters, ESC included, which leaves 255 - 12 = 243 for
  // the name.
  const std::string name(255, 'n');
  // The tails that would follow the text are dropped with the rest.
  EXPECT_EQ(RipBlockMode(7, 5, name).View(),
            "!|9\x1b"
            "07050000" +
                std::string(243, 'n'));
  EXPECT_EQ(RipFileQuery(3, name).View(), "!|1F030000" + std::string(245, 'n'));
  // Four characters of command, twelve digits and the "<>" after the empty icon name make 18,
  // leaving 237 for the label.
  EXPECT_EQ(RipButton(0, 0, 0, 0, '\0', 0, "", name, "s^M").View(),
            "!|1U000000000000<>" + std::string(237, 'n'));
}

}  // namespace
