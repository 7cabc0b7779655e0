/*
 * Checks how a caller's replies about icons are taken apart, compared with the door's own records
 * and gathered over a simulated line. The first tests feed tables of text straight to the parsing
 * and matching functions. The later ones fill an icon list, give a simulated terminal its replies
 * and delays, run the check and then look at the bytes sent, the Current marks, the screen, the
 * events and the clock. Where such a test loops over cases it calls SetUp again for each one, and
 * sets the environment, icons and terminal only after that, because SetUp clears them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "icons/icons.h"
#include "icons/icons_test_support.h"
#include "link/link_test_support.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/dos_files.h"
#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"

namespace {

using icons_test::AllUpToDateLines;
using sim::ScreenText;

// The name is copied without a bounds check or an added terminator, so it has to fit NameText, and
// NameLength alone tells where it ends. The stamp goes through PackTime, which keeps seconds in
// steps of two, so give an even second unless the rounding is what you test.
IconRecord MakeIcon(std::string_view name, std::int32_t size, const DateTime& stamp) {
  IconRecord icon{};
  icon.NameLength = static_cast<std::uint8_t>(name.size());
  std::memcpy(icon.NameText, name.data(), name.size());
  icon.Time = PackTime(stamp);
  icon.Size = size;
  // Starts as not current, so a 1 seen after a check was put there by the check.
  icon.Current = 0;
  return icon;
}

// 54 bytes, 3 February 1995, 14:05:36: what the reference terminal reports
// as "1.54.02/03/95.14:05:36".
const IconRecord Button = MakeIcon("BUTTON.ICN", 54, {1995, 2, 3, 14, 5, 36});

// --- NthCharPos ---------------------------------------------------------------

TEST(NthCharPos, FindsTheCountedOccurrence) {
  // The dot stands at position 255, the largest the std::uint8_t result can hold.
  const std::string long_text = std::string(254, 'x') + ".";
  // Both the count and the expected position start at 1, which leaves 0 free to mean "not there".
  // A count of 0, an empty text and too few occurrences therefore give the same answer.
  struct Case {
    std::string text;
    char c;
    std::uint8_t count;
    std::uint8_t expected;
  } cases[] = {
      {"1.54.02/03/95.14:05:36", '.', 1, 2},
      {"1.54.02/03/95.14:05:36", '.', 2, 5},
      {"1.54.02/03/95.14:05:36", '.', 3, 14},
      {"1.54.02/03/95.14:05:36", '.', 4, 0},
      {"1.54.02/03/95.14:05:36", ':', 2, 20},
      {"a.b.", '.', 2, 4},  // the last character: the text's length
      {"a.b.", '.', 3, 0},
      {"a.b.", '.', 0, 0},
      {"", '.', 1, 0},
      {"abc", '.', 1, 0},
      {long_text, '.', 1, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NthCharPos(c.text, c.c, c.count), c.expected)
        << "text \"" << c.text << "\" char " << c.c << " count " << int(c.count);
  }
}

// --- Numbers in reply fields ----------------------------------------------------

TEST(ReplyNumber, ConvertsOnlyWholeNumbers) {
  // One character out of place makes the whole field 0 rather than the number read so far: "54x"
  // is 0, not 54. Spaces may lead but not follow, a sign comes before the "$" of a hexadecimal
  // number, and the magnitude may reach 2147483648 only behind a minus. A result of 0 can thus
  // mean a true zero or an unreadable field.
  struct Case {
    std::string field;
    std::int32_t expected;
  } cases[] = {
      {"0", 0},
      {"54", 54},
      {"  54", 54},
      {"+54", 54},
      {"-54", -54},
      {"$36", 54},
      {"$1f", 31},
      {"-$10", -16},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$7FFFFFFF", 2147483647},
      {"2147483648", 0},
      {"$80000000", 0},
      {"99999999999999999999", 0},
      {"", 0},
      {"   ", 0},
      {"+", 0},
      {"-", 0},
      {"$", 0},
      {"54 ", 0},
      {"5 4", 0},
      {"54\n", 0},
      {"\n54", 0},
      {"x", 0},
      {"54x", 0},
      {"+-5", 0},
      {"0x10", 0},
      {"$G", 0},
      {"1.5", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplyNumber(c.field), c.expected) << "field \"" << c.field << "\"";
  }
}

// --- Taking replies apart ---------------------------------------------------------

void ExpectFields(const std::string& reply, const FileQueryReply& expected) {
  // Field by field, so a failure names the field that was cut wrongly; EXPECT lets the remaining
  // fields be compared after a mismatch.
  const FileQueryReply got = ParseFileQueryReply(reply);
  EXPECT_EQ(got.size, expected.size) << "reply \"" << reply << "\"";
  EXPECT_EQ(got.month, expected.month) << "reply \"" << reply << "\"";
  EXPECT_EQ(got.day, expected.day) << "reply \"" << reply << "\"";
  EXPECT_EQ(got.year, expected.year) << "reply \"" << reply << "\"";
  EXPECT_EQ(got.hour, expected.hour) << "reply \"" << reply << "\"";
  EXPECT_EQ(got.minute, expected.minute) << "reply \"" << reply << "\"";
  EXPECT_EQ(got.second, expected.second) << "reply \"" << reply << "\"";
}

// In "1.54.02/03/95.14:05:36" the first two dots stand at 2 and 5, so the size starts at 3 and is
// 5 - 2 - 1 = 2 characters long: "54". The seconds run from behind the second colon, at 20, to the
// end of the text. Nothing reads what stands before the first dot, which is why a leading line
// feed does no harm while a trailing one spoils the seconds.
TEST(ReplyFields, SeparatorsCutTheSevenFields) {
  struct Case {
    std::string reply;
    // In order: size, month, day, year, hour, minute, second. With no separators each position is
    // 0, so the other fields get a length of -1 and are empty, while the seconds start at the
    // first character and take the whole text. A number beyond 32 bits has already become 0 before
    // its low 16 bits are taken; 65538 is in range and keeps 65538 - 65536 = 2.
    FileQueryReply expected;
  } cases[] = {
      {"1.54.02/03/95.14:05:36", {54, 2, 3, 95, 14, 5, 36}},
      {"\n1.54.02/03/95.14:05:36", {54, 2, 3, 95, 14, 5, 36}},
      {"1. 54. 2/ 3/ 95. 14: 5: 36", {54, 2, 3, 95, 14, 5, 36}},
      // Without separators every field but the seconds is empty.
      {"1", {0, 0, 0, 0, 0, 0, 1}},
      {"12345", {0, 0, 0, 0, 0, 0, 12345}},
      {"0 ", {0, 0, 0, 0, 0, 0, 0}},
      {" 0", {0, 0, 0, 0, 0, 0, 0}},
      {"", {0, 0, 0, 0, 0, 0, 0}},
      {"1.54.02/03/95.14:05:36 ", {54, 2, 3, 95, 14, 5, 0}},
      {"1.54.02/03/95.14:05:36\n", {54, 2, 3, 95, 14, 5, 0}},
      // The size stays whole; the other fields keep their low 16 bits.
      {"1.70000.65538/03/95.14:05:36", {70000, 2, 3, 95, 14, 5, 36}},
      {"1.54.02/03/95.14:05:-1", {54, 2, 3, 95, 14, 5, 65535}},
      {"1.54.02/03/95.14:05:4294967296", {54, 2, 3, 95, 14, 5, 0}},
      {"1.$36.$2/$3/$5F.$E:$5:$24", {54, 2, 3, 95, 14, 5, 36}},
  };
  for (const Case& c : cases) ExpectFields(c.reply, c.expected);
}

// The mismatching rows mostly differ from Button in one field, so each field is shown to count.
// With dashes for slashes both slash positions are 0: month and day come out empty, and the year's
// field becomes "1.54.02-03-95", which is no number, so all three read as 0.
TEST(ReplyMatches, AllSevenFieldsMustAgree) {
  struct Case {
    std::string reply;
    bool current;
  } cases[] = {
      {"1.54.02/03/95.14:05:36", true},
      {"0.54.02/03/95.14:05:36", true},  // the flag is never read
      {"\n1.54.02/03/95.14:05:36", true},
      {"1. 54.+02/ 3/95.14: 5:36", true},
      {"1.$36.2/3/95.14:5:36", true},
      {"1.54.02/03/95.14:05:36 ", false},
      {"1.54.02/03/95.14:05:36\n", false},
      {"1.55.02/03/95.14:05:36", false},
      {"1.54.03/03/95.14:05:36", false},
      {"1.54.02/04/95.14:05:36", false},
      {"1.54.02/03/96.14:05:36", false},
      {"1.54.02/03/1995.14:05:36", false},
      {"1.54.02/03/95.15:05:36", false},
      {"1.54.02/03/95.14:06:36", false},
      {"1.54.02/03/95.14:05:37", false},
      {"1.54.02/03/95.14:05:38", false},
      {"1.54.02-03-95.14:05:36", false},
      {"1", false},
      {"0 ", false},
      {" 0", false},
      {"", false},
      // The size is compared whole: 65590 keeps 54 in its low 16 bits.
      {"1.65590.02/03/95.14:05:36", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplyMatches(Button, ParseFileQueryReply(c.reply)), c.current)
        << "reply \"" << c.reply << "\"";
  }
}

// A reply's year is compared as a number with the last two digits of the record's year: 2005
// agrees with "5" and "05", but not with "2005" or with 105, the years since 1900. A year of "-1"
// reads as 65535 and agrees with none of these records. The last moment of 1999 ends in 58 because
// 59 would be packed as 58 anyway.
TEST(ReplyMatches, YearsInTwoDigits) {
  const IconRecord in_2005 = MakeIcon("A.ICN", 10, {2005, 6, 7, 8, 9, 10});
  const IconRecord in_1993 = MakeIcon("A.ICN", 10, {1993, 6, 7, 8, 9, 10});
  const IconRecord in_2000 = MakeIcon("A.ICN", 10, {2000, 6, 7, 8, 9, 10});
  const IconRecord in_1980 = MakeIcon("A.ICN", 10, {1980, 6, 7, 8, 9, 10});
  // The last moment written with 19 and the first with 20.
  const IconRecord end_1999 = MakeIcon("A.ICN", 10, {1999, 12, 31, 23, 59, 58});
  const IconRecord start_2000 = MakeIcon("A.ICN", 10, {2000, 1, 1, 0, 0, 0});
  struct Case {
    const IconRecord* icon;
    std::string reply;
    bool current;
  } cases[] = {
      {&in_2005, "1.10.06/07/5.08:09:10", true},
      {&in_2005, "1.10.06/07/05.08:09:10", true},
      {&in_2005, "1.10.06/07/2005.08:09:10", false},
      {&in_2005, "1.10.06/07/105.08:09:10", false},
      {&in_1993, "1.10.06/07/93.08:09:10", true},
      {&in_1993, "1.10.06/07/1993.08:09:10", false},
      {&in_2000, "1.10.06/07/0.08:09:10", true},
      {&in_2000, "1.10.06/07/100.08:09:10", false},
      {&in_1980, "1.10.06/07/80.08:09:10", true},
      {&end_1999, "1.10.12/31/99.23:59:58", true},
      {&end_1999, "1.10.12/31/1999.23:59:58", false},
      {&end_1999, "1.10.12/31/-1.23:59:58", false},
      {&end_1999, "1.10.12/31/0.23:59:58", false},
      {&start_2000, "1.10.01/01/0.00:00:00", true},
      {&start_2000, "1.10.01/01/00.00:00:00", true},
      {&start_2000, "1.10.01/01/100.00:00:00", false},
      {&start_2000, "1.10.01/01/99.00:00:00", false},
  };
  for (const Case& c : cases) {
    // The year comes from the packed stamp, so a failure shows what was really compared.
    EXPECT_EQ(ReplyMatches(*c.icon, ParseFileQueryReply(c.reply)), c.current)
        << "reply \"" << c.reply << "\" for year " << UnpackTime(c.icon->Time).year;
  }
}

// The sizes are chosen to share their low 16 bits: 70000 - 65536 = 4464, and 65536 leaves 0. A
// comparison cut to 16 bits would call each pair equal, so the wrong size is tried against the
// small and the large record alike.
TEST(ReplyMatches, SizeIsComparedWhole) {
  const IconRecord small = MakeIcon("A.ICN", 4464, {1995, 2, 3, 14, 5, 36});
  const IconRecord large = MakeIcon("A.ICN", 70000, {1995, 2, 3, 14, 5, 36});
  const IconRecord just_64k = MakeIcon("A.ICN", 65536, {1995, 2, 3, 14, 5, 36});
  EXPECT_FALSE(ReplyMatches(small, ParseFileQueryReply("1.70000.02/03/95.14:05:36")));
  EXPECT_TRUE(ReplyMatches(small, ParseFileQueryReply("1.4464.02/03/95.14:05:36")));
  EXPECT_TRUE(ReplyMatches(large, ParseFileQueryReply("1.70000.02/03/95.14:05:36")));
  EXPECT_FALSE(ReplyMatches(large, ParseFileQueryReply("1.4464.02/03/95.14:05:36")));
  EXPECT_TRUE(ReplyMatches(just_64k, ParseFileQueryReply("1.65536.02/03/95.14:05:36")));
  EXPECT_FALSE(ReplyMatches(just_64k, ParseFileQueryReply("1.0.02/03/95.14:05:36")));
}

TEST(ReplyMatches, OddSecondsNeverAgree) {
  // The packed form keeps seconds in steps of two: 37 is stored as 36.
  const IconRecord odd = MakeIcon("A.ICN", 54, {1995, 2, 3, 14, 5, 37});
  // 37 / 2 = 18 is what the stamp holds and 18 * 2 = 36 is what comes back, so a reply with the
  // exact odd second differs from the record while one with the even second below it agrees.
  EXPECT_FALSE(ReplyMatches(odd, ParseFileQueryReply("1.54.02/03/95.14:05:37")));
  EXPECT_TRUE(ReplyMatches(odd, ParseFileQueryReply("1.54.02/03/95.14:05:36")));
}

// --- CheckIcons on the simulated line ------------------------------------------------

class CheckIconsTest : public ::testing::Test {
 protected:
  // Also called by hand at the head of each case in the looping tests, which count on an empty
  // icon list, a fresh line and no notes from the case before. It replaces the terminal and unsets
  // the window variable, so replies, delays and a window set before the call are lost.
  void SetUp() override {
    ResetDoorState();
    Control.IconDir = "C:\\ICONS\\";
    list_.assign(IconCapacity, IconRecord{});
    Icons.IconList = list_.data();
    OpenSimPort(2);
    ShowLocalScreen();
    terminal_ = icons_test::Terminal{};
    terminal_.Attach();
    unsetenv("COMSPEC");
    // CheckIcons reads this variable; a value left in the environment of whoever runs the tests
    // would change how many queries go out. Unset, the window is sixteen.
    unsetenv("QU_QUERY_WINDOW");
  }
  // The environment belongs to the whole process, so a window set here would otherwise reach tests
  // that run later.
  void TearDown() override { unsetenv("QU_QUERY_WINDOW"); }
  // Writes to the vector that Icons.IconList points into, so the door sees the record at once. The
  // first icon lands at index 0 and is IconEntry(1) to the door. There is no check against
  // IconCapacity.
  void Add(const IconRecord& icon) {
    list_[Icons.IconCount] = icon;
    ++Icons.IconCount;
  }
  // BUTTON and CLOCK, both held by the caller as they are.
  void AddTwoCurrentIcons() {
    Add(MakeIcon("BUTTON.ICN", 54, {1995, 2, 3, 14, 5, 36}));
    Add(MakeIcon("CLOCK.ICN", 120, {2005, 6, 7, 8, 9, 10}));
    terminal_.replies = {{"BUTTON.ICN", "1.54.02/03/95.14:05:36"},
                         {"CLOCK.ICN", "1.120.06/07/05.08:09:10"}};
  }
  // Sized in full from the start: Icons.IconList holds a pointer to its storage, which growing the
  // vector could leave dangling.
  std::vector<IconRecord> list_ = std::vector<IconRecord>(IconCapacity);
  // The line's callback holds this object's address. SetUp assigns a new value in place, which
  // keeps the address the same.
  icons_test::Terminal terminal_;
};

// Opens the three lines of each query, and stands before the closing status too.
const std::string StatusBarLine = "!|B0C1IHC2P\r\n";

// With a count of 0 neither the query loop nor the judging of replies runs, and the result keeps
// its starting value of "all current".
TEST_F(CheckIconsTest, NoIconsMeansAllUpToDate) {
  CheckIcons();
  EXPECT_EQ(sim::Line().sent, AllUpToDateLines);
  EXPECT_TRUE(terminal_.queries.empty());
  // ASSERT stops the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(sim::Events().empty());
  EXPECT_EQ(sim::Events().back(), "delay 2000");
}

// The variable is unset, so both queries go out before the first reply is read. The bytes sent are
// still those of one query after the other, because reading a reply puts nothing on the line.
TEST_F(CheckIconsTest, AllCurrentWaitsAndOffersNothing) {
  AddTwoCurrentIcons();
  CheckIcons();
  EXPECT_EQ(sim::Line().sent, StatusBarLine + "!|@2F1HProcessing - BUTTON.ICN\r\n" +
                                  "!|1F030000BUTTON.ICN\r\n" + StatusBarLine +
                                  "!|@2F1HProcessing - CLOCK.ICN\r\n" + "!|1F030000CLOCK.ICN\r\n" +
                                  AllUpToDateLines);
  EXPECT_EQ(IconEntry(1).Current, 1);
  EXPECT_EQ(IconEntry(2).Current, 1);
  EXPECT_EQ(sim::Events().back(), "delay 2000");
  // The local status keeps the last icon's text, its blanks clearing what
  // stood there before.
  EXPECT_EQ(ScreenText(5, 8, 39), "Processing - CLOCK.ICN" + std::string(17, ' '));
  // The text starts in column 5, "Processing - CLOCK.ICN" takes 22 and ShowAwaited adds 20 blanks.
  // The comparison above is 39 wide and so covers only 17 of those blanks; the column shows that
  // the rest were written.
  EXPECT_EQ(TheScreen().column, 5 + 22 + 20);
}

// ARROW has no entry in the replies, so the terminal answers "0" for it, and CLOCK's reply is a
// year older than the record. Only BUTTON agrees.
TEST_F(CheckIconsTest, EveryIconQueriedOnceInOrderOneAtATime) {
  setenv("QU_QUERY_WINDOW", "1", 1);
  Add(MakeIcon("ARROW.ICN", 10, {1995, 2, 3, 14, 5, 36}));
  Add(MakeIcon("BUTTON.ICN", 54, {1995, 2, 3, 14, 5, 36}));
  Add(MakeIcon("CLOCK.ICN", 120, {2005, 6, 7, 8, 9, 10}));
  terminal_.replies = {{"BUTTON.ICN", "1.54.02/03/95.14:05:36"},
                       {"CLOCK.ICN", "1.120.06/07/04.08:09:10"}};
  terminal_.offer_answer = "s";
  CheckIcons();
  EXPECT_EQ(terminal_.queries, (std::vector<std::string>{"ARROW.ICN", "BUTTON.ICN", "CLOCK.ICN"}));
  // No reply bytes lay unread when a query arrived, which shows that the door read each reply to
  // its end before it asked again. With a wider window these would not all be 0.
  EXPECT_EQ(terminal_.unread_at_query, (std::vector<std::size_t>{0, 0, 0}));
  EXPECT_EQ(IconEntry(1).Current, 0);
  EXPECT_EQ(IconEntry(2).Current, 1);
  EXPECT_EQ(IconEntry(3).Current, 0);
  // The offer follows, and no all-current text.
  EXPECT_NE(sim::Line().sent.find("!|@2F1HYour ICON's need updated.\r\n"), std::string::npos);
  EXPECT_EQ(sim::Line().sent.find("All ICON's up to date."), std::string::npos);
  // The offer may add events of its own, so each one is looked at rather than just the last.
  for (const std::string& event : sim::Events()) EXPECT_NE(event, "delay 2000");
}

// The door stops reading at the CR, so the second reply arrives as "\n1.120.06/07/05.08:09:10".
// The line feed falls in front of the first dot, where no field is read, and CLOCK still agrees.
TEST_F(CheckIconsTest, ACrLfTerminalsLeftoverLineFeedIsHarmless) {
  AddTwoCurrentIcons();
  terminal_.line_end = "\r\n";
  CheckIcons();
  EXPECT_EQ(IconEntry(1).Current, 1);
  EXPECT_EQ(IconEntry(2).Current, 1);
  EXPECT_EQ(sim::Events().back(), "delay 2000");
}

TEST_F(CheckIconsTest, LostCarrierMarksEveryLaterIconOutOfDate) {
  Add(MakeIcon("BUTTON.ICN", 54, {1995, 2, 3, 14, 5, 36}));
  Add(MakeIcon("CLOCK.ICN", 120, {2005, 6, 7, 8, 9, 10}));
  Add(MakeIcon("DOOR.ICN", 77, {2005, 6, 7, 8, 9, 10}));
  // Set to 1 beforehand, so that the zeros expected below must have been written by the check and
  // are not just what MakeIcon left.
  list_[0].Current = 1;
  list_[1].Current = 1;
  list_[2].Current = 1;
  terminal_.replies = {{"BUTTON.ICN", "1.54.02/03/95.14:05:36"}};
  // The carrier is gone before the first query, so BUTTON counts as out of date as well, although
  // the terminal has a matching reply for it.
  sim::Line().carrier = false;
  CheckIcons();
  EXPECT_EQ(IconEntry(1).Current, 0);
  EXPECT_EQ(IconEntry(2).Current, 0);
  EXPECT_EQ(IconEntry(3).Current, 0);
  // The offer's answer is empty too: no update is started.
  EXPECT_TRUE(sim::Runs().empty());
  EXPECT_EQ(ScreenText(20, 20, 39), "(U)pdate now              (S)kip update");
}

// --- Queries in flight -----------------------------------------------------------------

TEST(QueryWindow, TakesOneToSixteenAndOtherwiseOneAtATime) {
  // A window of 1 is both a proper setting and the fallback for a bad one. The rows fail at
  // different steps: "016" is too long, "08" and "+3" have a wrong first character, "1x" has a
  // wrong second one, and "17" is a number but above sixteen.
  struct Case {
    std::string setting;
    std::uint8_t window;
  } cases[] = {
      {"", 16},   {"1", 1},  {"2", 2}, {"8", 8},  {"9", 9},  {"10", 10}, {"15", 15},
      {"16", 16}, {"17", 1}, {"0", 1}, {"-1", 1}, {"08", 1}, {"016", 1}, {"160", 1},
      {" 4", 1},  {"4 ", 1}, {"x", 1}, {"1x", 1}, {"+3", 1}, {"99", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QueryWindow(c.setting), c.window) << "QU_QUERY_WINDOW=\"" << c.setting << "\"";
  }
}

// A setting the door cannot take is used as one query at a time, the
// safest, and the sysop is told why.
TEST_F(CheckIconsTest, AWindowSettingThatIsNotOneToSixteenIsNotedAndOneAtATime) {
  // "1" gives the same window as a bad setting but earns no note: CheckIcons tells the two apart
  // by the text of the setting. Unset and empty both mean sixteen, without a note.
  struct Case {
    const char* setting;  // nullptr: unset
    std::vector<std::string> notes;
  } cases[] = {
      {nullptr, {}},
      {"", {}},
      {"1", {}},
      {"16", {}},
      {"17",
       {"QU_QUERY_WINDOW=\"17\": expected a whole number 1 to 16; one query at a time is used"}},
      {"8 ",
       {"QU_QUERY_WINDOW=\"8 \": expected a whole number 1 to 16; one query at a time is used"}},
      {"0",
       {"QU_QUERY_WINDOW=\"0\": expected a whole number 1 to 16; one query at a time is used"}},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.setting != nullptr) setenv("QU_QUERY_WINDOW", c.setting, 1);
    AddTwoCurrentIcons();
    CheckIcons();
    const std::string label = c.setting == nullptr ? "unset" : c.setting;
    EXPECT_EQ(sim::Notes(), c.notes) << label;
    // The second icon is current only if the check ran through to its end, so a bad setting is
    // noted but stops nothing.
    EXPECT_EQ(IconEntry(2).Current, 1) << label;
  }
}

// Ten icons with names of every length the catalogue holds; the caller has
// the even ones as they are, an older copy of 3 and none of the rest.
class QueriesInFlightTest : public CheckIconsTest {
 protected:
  // The index starts at 0 and the icons at 1, so an odd index is an even icon. Sizes run from 100
  // to 109, which makes each reply fit one icon only.
  void AddTenIcons() {
    const char* names[] = {"A.ICN",      "BB.ICN",      "CCC.ICN",      "DDDD.ICN", "EEEEE.ICN",
                           "FFFFFF.ICN", "GGGGGGG.ICN", "HHHHHHHH.ICN", "I.ICN",    "JJJJJJJJ.ICN"};
    for (int i = 0; i < 10; ++i) {
      Add(MakeIcon(names[i], 100 + i, {2005, 6, 7, 8, 9, 10}));
      if (i % 2 == 1) {
        terminal_.replies[names[i]] = "1." + std::to_string(100 + i) + ".06/07/05.08:09:10";
      }
    }
    terminal_.replies["CCC.ICN"] = "1.102.06/07/04.08:09:10";
    // Some icons are out of date, so the offer always comes; "s" declines it and no update is
    // started.
    terminal_.offer_answer = "s";
  }
  // In list order, with icon 1 first, so a whole run can be compared with one vector.
  std::vector<int> Flags() {
    std::vector<int> flags;
    for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) flags.push_back(IconEntry(i).Current);
    return flags;
  }
};

// The three lines of one query as SendQuery puts them on the line, built by hand so that a change
// in the door's own text builders shows up.
std::string QueryLines(const std::string& name) {
  return "!|B0C1IHC2P\r\n!|@2F1HProcessing - " + name + "\r\n!|1F030000" + name + "\r\n";
}

TEST_F(QueriesInFlightTest, TheLineCarriesTheSameBytesWhateverTheWindow) {
  const std::string offer_status = "!|B0C1IHC2P\r\n!|@2F1HYour ICON's need updated.\r\n";
  std::string expected;
  for (const char* name : {"A.ICN", "BB.ICN", "CCC.ICN", "DDDD.ICN", "EEEEE.ICN", "FFFFFF.ICN",
                           "GGGGGGG.ICN", "HHHHHHHH.ICN", "I.ICN", "JJJJJJJJ.ICN"}) {
    expected += QueryLines(name);
  }
  // nullptr leaves the variable unset, which means sixteen; "none" is no number and falls back to
  // one at a time.
  const char* windows[] = {nullptr, "1", "2", "3", "8", "16", "none"};
  for (const char* window : windows) {
    SetUp();
    if (window != nullptr) setenv("QU_QUERY_WINDOW", window, 1);
    AddTenIcons();
    CheckIcons();
    const std::string label = window == nullptr ? "unset" : window;
    // Compared as a prefix, because the offer's lines follow the queries. The window decides only
    // when replies are read in between, never which lines go out or in what order.
    EXPECT_EQ(sim::Line().sent.substr(0, expected.size()), expected) << label;
    EXPECT_EQ(sim::Line().sent.substr(expected.size(), offer_status.size()), offer_status) << label;
    EXPECT_EQ(Flags(), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1})) << label;
    // Every reply and the offer's answer were read, nothing more.
    EXPECT_TRUE(sim::Line().incoming.empty()) << label;
    EXPECT_EQ(ScreenText(5, 8, 38), "Your ICON's need updating......" + std::string(7, ' '))
        << label;
  }
}

// A name such as ICON1000.ICN has 12 characters, so its three lines take 13 + 34 + 24 = 71 bytes.
// Sixteen make 1136; a limit one byte lower leaves room for fifteen. Under 150 bytes two fit with
// 142 and a third would make 213. Twenty icons are enough to fill the widest window and still have
// some waiting.
TEST_F(QueriesInFlightTest, TheWindowHoldsItsCountAndItsBytes) {
  struct Case {
    std::uint8_t queries;
    std::uint16_t bytes;
    std::size_t most_in_flight;
  } cases[] = {
      {1, 1536, 1},   {3, 1536, 3},   {8, 1536, 8},
      {16, 1536, 16}, {17, 1536, 16},  // never more than sixteen, whatever is asked
      {16, 1136, 16},                  // sixteen of these icons' lines take 1136 bytes
      {16, 1135, 15}, {8, 150, 2},     // two queries' lines fit in 150 bytes, three never do
      {8, 10, 1},                      // the oldest query goes however long it is
  };
  for (const Case& c : cases) {
    SetUp();
    for (int i = 0; i < 20; ++i) {
      const std::string name = "ICON" + std::to_string(1000 + i) + ".ICN";
      Add(MakeIcon(name, 10, {2005, 6, 7, 8, 9, 10}));
      terminal_.replies[name] = "1.10.06/07/05.08:09:10";
    }
    terminal_.round_trip_ms = 150;
    CheckIconsAhead(c.queries, c.bytes);
    const std::string label = std::to_string(c.queries) + " queries, " + std::to_string(c.bytes);
    // Has to hold before the maximum is taken, since max_element of an empty vector gives an end
    // iterator that must not be read.
    ASSERT_EQ(terminal_.queries.size(), 20u) << label;
    EXPECT_EQ(
        *std::max_element(terminal_.in_flight_at_query.begin(), terminal_.in_flight_at_query.end()),
        c.most_in_flight)
        << label;
    for (std::size_t i = 0; i < terminal_.unanswered_bytes_at_query.size(); ++i) {
      // A query that is alone in flight may exceed the limit: with 10 bytes allowed, each one
      // still takes 71. Holding it back would leave the door waiting for a reply to nothing.
      if (terminal_.in_flight_at_query[i] > 1) {
        EXPECT_LE(terminal_.unanswered_bytes_at_query[i], c.bytes) << label << " query " << i;
      }
    }
    EXPECT_EQ(Flags(), std::vector<int>(20, 1)) << label;
  }
}

// Behind a round trip of 150 ms, one query at a time waits one round trip an
// icon; eight in flight wait about one for every eight, sixteen one for
// every sixteen.
TEST_F(QueriesInFlightTest, QueriesInFlightSaveTheRoundTrips) {
  // With 24 icons the least is 24 round trips one at a time, 24 / 8 = 3 for eight, and 24 / 16
  // rounded up, 2, for sixteen. The upper bounds leave one or two round trips to spare.
  struct Case {
    const char* window;
    std::uint64_t least_ms, most_ms;
  } cases[] = {{"1", 24 * 150, 25 * 150}, {"8", 3 * 150, 5 * 150}, {"16", 2 * 150, 3 * 150}};
  for (const Case& c : cases) {
    SetUp();
    setenv("QU_QUERY_WINDOW", c.window, 1);
    for (int i = 0; i < 24; ++i) {
      const std::string name = "ICON" + std::to_string(1000 + i) + ".ICN";
      Add(MakeIcon(name, 10, {2005, 6, 7, 8, 9, 10}));
      terminal_.replies[name] = "1.10.06/07/05.08:09:10";
    }
    terminal_.round_trip_ms = 150;
    const std::uint64_t start_ms = sim::ClockMs();
    CheckIcons();
    // The check ends with its wait of 2000 ms after the all-current text.
    const std::uint64_t took_ms = sim::ClockMs() - start_ms - 2000;
    EXPECT_GE(took_ms, c.least_ms) << "window " << c.window;
    EXPECT_LE(took_ms, c.most_ms) << "window " << c.window;
    EXPECT_EQ(Flags(), std::vector<int>(24, 1)) << "window " << c.window;
  }
}

// A reply does not say which icon it is about; only its place in the order does. The alternating
// marks would flip if replies slipped by one icon, and the differing sizes would catch a slip by
// two.
TEST_F(QueriesInFlightTest, RepliesAreMatchedInOrderHoweverTheyArrive) {
  struct Case {
    const char* how;
    int round_trip_ms, byte_gap_ms;
    std::string line_end;
  } cases[] = {
      {"at once", 0, 0, "\r"},        {"a round trip later", 150, 0, "\r"},
      {"byte by byte", 0, 30, "\r"},  {"byte by byte after a round trip", 150, 70, "\r"},
      {"with CR LF", 150, 0, "\r\n"}, {"byte by byte with CR LF", 50, 20, "\r\n"},
  };
  for (const Case& c : cases) {
    for (const char* window : {"1", "8", "16"}) {
      SetUp();
      setenv("QU_QUERY_WINDOW", window, 1);
      AddTenIcons();
      // The terminal starts a reply no earlier than the last byte of the one before, so slow
      // replies queue up and do not mix. At 70 ms a byte, a full reply of 24 bytes with its CR
      // takes 23 * 70 = 1610 ms to come in.
      terminal_.round_trip_ms = c.round_trip_ms;
      terminal_.byte_gap_ms = c.byte_gap_ms;
      terminal_.line_end = c.line_end;
      CheckIcons();
      EXPECT_EQ(Flags(), (std::vector<int>{0, 1, 0, 1, 0, 1, 0, 1, 0, 1}))
          << c.how << ", window " << window;
      EXPECT_EQ(terminal_.queries.size(), 10u) << c.how << ", window " << window;
    }
  }
}

// A terminal that answers the first query and then stalls: whatever the
// window, the sysop sees the check waiting on the second icon, however many
// queries went out after it, until the idle limit ends the visit.
TEST_F(QueriesInFlightTest, TheStatusNamesTheIconWhoseReplyIsAwaited) {
  for (const char* window : {"1", "8", "16"}) {
    SetUp();
    setenv("QU_QUERY_WINDOW", window, 1);
    AddTenIcons();
    terminal_.queries_answered = 1;
    // The check does not return here: the idle limit ends the program, and ExitCodeOf hands back
    // its exit code so the screen can still be read.
    EXPECT_EQ(sim::ExitCodeOf([] { CheckIcons(); }), 0) << "window " << window;
    EXPECT_EQ(ScreenText(5, 8, 39), "Processing - BB.ICN" + std::string(20, ' '))
        << "window " << window;
  }
}

// The caller hangs up 160 ms into the check, a round trip away: the replies
// that came before count, every later icon is out of date, the rest of the
// queries go into the dead line, and the offer's answer is empty. One at a
// time, only the first reply was in; eight in flight, the first eight.
TEST_F(QueriesInFlightTest, AHangUpWithQueriesInFlightLeavesTheRestOutOfDate) {
  // One at a time, the first reply is in at 150 ms and the second query leaves at once, but its
  // answer is due at 300, after the drop at 160. With eight, the eight replies due at 150 are read
  // and make room for queries nine and ten, whose answers are lost; icon 10 stays 0 although the
  // caller holds it.
  struct Case {
    const char* window;
    std::vector<int> flags;
    std::size_t queries_before_hang_up;
  } cases[] = {
      {"1", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 2},
      {"8", {1, 1, 0, 1, 0, 1, 0, 1, 0, 0}, 10},
  };
  for (const Case& c : cases) {
    SetUp();
    setenv("QU_QUERY_WINDOW", c.window, 1);
    AddTenIcons();
    // Makes the first icon current, so that the one reply read in time at a window of 1 leaves a
    // visible mark.
    terminal_.replies["A.ICN"] = "1.100.06/07/05.08:09:10";
    terminal_.round_trip_ms = 150;
    // The drop is set as a moment on the simulated clock, not as a delay, hence the current time
    // added to the 160 ms.
    sim::Line().carrier_drop_ms = static_cast<std::int64_t>(sim::ClockMs()) + 160;
    CheckIcons();
    EXPECT_EQ(Flags(), c.flags) << "window " << c.window;
    EXPECT_EQ(terminal_.queries.size(), c.queries_before_hang_up) << "window " << c.window;
    EXPECT_TRUE(sim::Runs().empty()) << "window " << c.window;
    EXPECT_EQ(ScreenText(20, 20, 39), "(U)pdate now              (S)kip update")
        << "window " << c.window;
  }
}

// A terminal that never answers: the door waits out the idle limit for the
// first reply, with as many queries sent as the window allows, and hangs up.
TEST_F(QueriesInFlightTest, ASilentTerminalIsHungUpOnAfterTheIdleLimit) {
  // There are ten icons, more than either window, so it is the window that stops the sending and
  // not the end of the list.
  struct Case {
    const char* window;
    std::size_t queries_sent;
  } cases[] = {{"1", 1}, {"8", 8}};
  for (const Case& c : cases) {
    SetUp();
    setenv("QU_QUERY_WINDOW", c.window, 1);
    AddTenIcons();
    terminal_.round_trip_ms = 24 * 3600 * 1000;  // the replies never come in time
    const std::uint32_t start_ticks = sim::Ticks();
    EXPECT_EQ(sim::ExitCodeOf([] { CheckIcons(); }), 0) << "window " << c.window;
    EXPECT_EQ(terminal_.queries.size(), c.queries_sent) << "window " << c.window;
    EXPECT_LT(sim::IndexOf(sim::Events(), "hangup"), sim::Events().size()) << "window " << c.window;
    // The difference is taken in unsigned arithmetic, so it stays right even if the tick count
    // wraps during the wait.
    EXPECT_GT(sim::Ticks() - start_ticks, static_cast<std::uint32_t>(IdleLimit)) << c.window;
  }
}

}  // namespace
