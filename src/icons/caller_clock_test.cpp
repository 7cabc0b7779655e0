#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "icons/icons.h"
#include "icons/icons_test_support.h"
#include "link/link_test_support.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/dos_files.h"
#include "platform/sim/sim_host.h"

// Failures name the clock.
void PrintTo(CallerClock clock, std::ostream* out) {
  constexpr const char* names[] = {"Universal", "Bbs", "OwnZone"};
  *out << names[static_cast<int>(clock)];
}

namespace {

constexpr std::int32_t Hour = 3600;

// --- Seasons and offsets ---------------------------------------------------------

TEST(ZoneSeason, SplitsTheYearByUniversalDate) {
  struct Case {
    std::int64_t universal_s;
    const char* when;
    std::uint8_t season;
  } cases[] = {
      {1712534399, "2024-04-07 23:59:59", 3}, {1712534400, "2024-04-08 00:00:00", 0},
      {1727049599, "2024-09-22 23:59:59", 0}, {1727049600, "2024-09-23 00:00:00", 1},
      {1731023999, "2024-11-07 23:59:59", 1}, {1731024000, "2024-11-08 00:00:00", 2},
      {1741391999, "2025-03-07 23:59:59", 2}, {1741392000, "2025-03-08 00:00:00", 3},
      {1704067199, "2023-12-31 23:59:59", 2}, {1704067200, "2024-01-01 00:00:00", 2},
      {1709208000, "2024-02-29 12:00:00", 2}, {315532800, "1980-01-01 00:00:00", 2},
      {4354819198, "2107-12-31 23:59:58", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(ZoneSeason(c.universal_s), c.season) << c.when;
  EXPECT_EQ(ZoneSeasonText(0), "8 Apr to 22 Sep");
  EXPECT_EQ(ZoneSeasonText(1), "23 Sep to 7 Nov");
  EXPECT_EQ(ZoneSeasonText(2), "8 Nov to 7 Mar");
  EXPECT_EQ(ZoneSeasonText(3), "8 Mar to 7 Apr");
}

TEST(IsZoneOffset, WholeQuarterHoursFromTwelveBehindToFourteenAhead) {
  struct Case {
    std::int64_t offset_s;
    bool zone;
    const char* text;  // nullptr: not one
  } cases[] = {
      {0, true, "UTC"},
      {Hour, true, "UTC+1"},
      {-5 * Hour, true, "UTC-5"},
      {9 * Hour + 1800, true, "UTC+9:30"},
      {5 * Hour + 2700, true, "UTC+5:45"},
      {-3 * Hour - 1800, true, "UTC-3:30"},
      {-12 * Hour, true, "UTC-12"},
      {14 * Hour, true, "UTC+14"},
      {-12 * Hour - 900, false, nullptr},
      {14 * Hour + 900, false, nullptr},
      {2, false, nullptr},
      {60, false, nullptr},
      {Hour + 600, false, nullptr},
      {24 * Hour, false, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsZoneOffset(c.offset_s), c.zone) << c.offset_s;
    if (c.text != nullptr) {
      EXPECT_EQ(ZoneOffsetText(static_cast<std::int32_t>(c.offset_s)), c.text) << c.offset_s;
    }
  }
}

// --- Judging the replies together ---------------------------------------------------

// A held copy: the reply less the icon's universal time and less its DOS
// time, and the season of its universal time.
ReplyReading Held(std::int32_t from_universal_s, std::int32_t from_dos_s, std::uint8_t season) {
  return {true, true, from_universal_s, from_dos_s, season};
}
const ReplyReading Missing{};

struct JudgeCase {
  const char* what;
  std::vector<ReplyReading> readings;
  bool crlf;
  std::vector<int> current;
  CallerClock clock;
};

void ExpectJudgements(const std::vector<JudgeCase>& cases) {
  for (const JudgeCase& c : cases) {
    std::vector<IconRecord> icons(c.readings.size());
    for (IconRecord& icon : icons) icon.Current = 7;
    const std::uint16_t count = static_cast<std::uint16_t>(icons.size());
    const ReplyLineEnds ends{static_cast<std::uint16_t>(count - 1),
                             static_cast<std::uint16_t>(c.crlf ? count - 1 : 0)};
    const ClockJudgement judgement = JudgeReplies(icons.data(), c.readings.data(), count, ends);
    std::vector<int> current;
    for (const IconRecord& icon : icons) current.push_back(icon.Current);
    EXPECT_EQ(current, c.current) << c.what;
    EXPECT_EQ(judgement.clock, c.clock) << c.what;
    int out_of_date = 0;
    for (int flag : c.current) out_of_date += flag == 0;
    EXPECT_EQ(judgement.out_of_date, out_of_date) << c.what;
  }
}

// On a New York board in summer (UTC-4) and winter (UTC-5): RIPterm's
// replies are the universal time, a terminal in New York answers the DOS
// time, one in Berlin is 2 (summer) or 1 (winter) hours ahead of UTC.
TEST(JudgeReplies, EachTerminalIsJudgedInTheClockItsIconsShow) {
  ExpectJudgements({
      {"RIPterm",
       {Held(0, 4 * Hour, 0), Held(0, 4 * Hour, 0), Held(0, 5 * Hour, 2), Held(0, 5 * Hour, 2)},
       false,
       {1, 1, 1, 1},
       CallerClock::Universal},
      {"a terminal in New York",
       {Held(-4 * Hour, 0, 0), Held(-4 * Hour, 0, 0), Held(-5 * Hour, 0, 2), Held(-5 * Hour, 0, 2)},
       true,
       {1, 1, 1, 1},
       CallerClock::Bbs},
      {"a terminal in Berlin",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0), Held(Hour, 6 * Hour, 2),
        Held(Hour, 6 * Hour, 2)},
       true,
       {1, 1, 1, 1},
       CallerClock::OwnZone},
      // The line ends tip ties alone: a bridge that rewrites them changes
      // nothing here.
      {"RIPterm behind a bridge that ends its replies CR LF",
       {Held(0, 4 * Hour, 0), Held(0, 4 * Hour, 0), Held(0, 5 * Hour, 2)},
       true,
       {1, 1, 1},
       CallerClock::Universal},
      {"a terminal in New York behind a bridge that ends its replies CR",
       {Held(-4 * Hour, 0, 0), Held(-4 * Hour, 0, 0), Held(-5 * Hour, 0, 2)},
       false,
       {1, 1, 1},
       CallerClock::Bbs},
      {"a terminal in Berlin behind a bridge that ends its replies CR",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0)},
       false,
       {1, 1},
       CallerClock::OwnZone},
  });
}

// An icon rewritten at its size is judged by the others: its reply fits
// another clock, or another offset, and is no copy of it.
TEST(JudgeReplies, AChangedIconIsOfferedWhateverClockItsReplyFits) {
  const ReplyReading ripterm = Held(0, 4 * Hour, 0);
  const ReplyReading new_york = Held(-4 * Hour, 0, 0);
  const ReplyReading berlin = Held(2 * Hour, 6 * Hour, 0);
  ExpectJudgements({
      {"RIPterm's copy, older by the board's offset: the DOS time now",
       {ripterm, Held(-4 * Hour, 0, 0), ripterm, ripterm},
       false,
       {1, 0, 1, 1},
       CallerClock::Universal},
      {"New York's copy, newer by the board's offset: the universal time now",
       {new_york, Held(0, 4 * Hour, 0), new_york, new_york},
       true,
       {1, 0, 1, 1},
       CallerClock::Bbs},
      {"Berlin's copy, older by Berlin's offset from New York: the DOS time now",
       {berlin, Held(-4 * Hour, 0, 0), berlin, berlin},
       true,
       {1, 0, 1, 1},
       CallerClock::OwnZone},
      {"Berlin's copy, older by Berlin's offset: the universal time now",
       {berlin, Held(0, 4 * Hour, 0), berlin, berlin},
       true,
       {1, 0, 1, 1},
       CallerClock::OwnZone},
      {"Berlin's copy, older by an hour: another zone's offset",
       {berlin, Held(3 * Hour, 7 * Hour, 0), berlin, berlin},
       true,
       {1, 0, 1, 1},
       CallerClock::OwnZone},
      {"RIPterm's copy, seven minutes older",
       {ripterm, Held(420, 4 * Hour + 420, 0), ripterm, ripterm},
       false,
       {1, 0, 1, 1},
       CallerClock::Universal},
  });
}

// Where nothing else shows the caller's clock, only the universal time the
// transfer gave counts: RIPterm's copy is current, a copy that reads in any
// zone is offered, even the BBS's own (it could be RIPterm's copy of an icon
// rewritten by the board's offset).
TEST(JudgeReplies, WithNothingElseToGoByOnlyTheUniversalTimeCounts) {
  ExpectJudgements({
      {"RIPterm, one icon", {Held(0, 4 * Hour, 0)}, false, {1}, CallerClock::Universal},
      {"New York, one icon", {Held(-4 * Hour, 0, 0)}, true, {0}, CallerClock::Universal},
      {"Berlin, one icon", {Held(2 * Hour, 6 * Hour, 0)}, true, {0}, CallerClock::Universal},
      {"New York, the other icon missing",
       {Missing, Held(-4 * Hour, 0, 0)},
       true,
       {0, 0},
       CallerClock::Universal},
      {"RIPterm, the other icon missing",
       {Held(0, 4 * Hour, 0), Missing},
       true,
       {1, 0},
       CallerClock::Universal},
      {"on a board in UTC, both clocks are one",
       {Held(0, 0, 0)},
       true,
       {1},
       CallerClock::Universal},
  });
}

// A zone's offset holds within a season; an icon of another season, or of
// the weeks in which zones change theirs, is no evidence for it.
TEST(JudgeReplies, AnOwnZoneIsConfirmedSeasonBySeason) {
  ExpectJudgements({
      {"alone in the autumn weeks of change",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0), Held(Hour, 6 * Hour, 2),
        Held(Hour, 6 * Hour, 2), Held(2 * Hour, 6 * Hour, 1)},
       true,
       {1, 1, 1, 1, 0},
       CallerClock::OwnZone},
      {"two in the spring weeks of change",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0), Held(Hour, 5 * Hour, 3),
        Held(Hour, 5 * Hour, 3)},
       true,
       {1, 1, 1, 1},
       CallerClock::OwnZone},
      // Summer's offset is no evidence for winter.
      {"alone in winter",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 7 * Hour, 2)},
       true,
       {1, 1, 0},
       CallerClock::OwnZone},
      // One changed icon of three: the other two still show the offset.
      {"one of three changed",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0), Held(5 * Hour, 9 * Hour, 0)},
       true,
       {1, 1, 0},
       CallerClock::OwnZone},
      // Two against two: no offset is shown by more of the others.
      {"two offsets as often",
       {Held(2 * Hour, 6 * Hour, 0), Held(2 * Hour, 6 * Hour, 0), Held(3 * Hour, 7 * Hour, 0),
        Held(3 * Hour, 7 * Hour, 0)},
       true,
       {0, 0, 0, 0},
       CallerClock::Universal},
  });
}

TEST(JudgeReplies, RepliesThatShowNoCopyCountForNothing) {
  const ReplyReading unknown_universal{true, false, 0, 0, 0};
  ExpectJudgements({
      {"missing icons beside RIPterm's",
       {Missing, Held(0, 4 * Hour, 0), Missing, Held(0, 5 * Hour, 2)},
       false,
       {0, 1, 0, 1},
       CallerClock::Universal},
      // A DOS time without an instant on the host: only its DOS time can
      // agree, and only where that is the caller's clock.
      {"no instant for the DOS time, beside a terminal in New York",
       {Held(-4 * Hour, 0, 0), Held(-4 * Hour, 0, 0), unknown_universal},
       true,
       {1, 1, 1},
       CallerClock::Bbs},
      {"no instant for the DOS time, beside RIPterm",
       {Held(0, 4 * Hour, 0), Held(0, 4 * Hour, 0), unknown_universal},
       false,
       {1, 1, 0},
       CallerClock::Universal},
  });
}

// Two icons that disagree, one of each clock: the third goes by the line
// ends, RIPterm's CR for the universal time, SyncTERM's CR LF for the BBS's
// zone.
TEST(JudgeReplies, LineEndsTipATie) {
  const std::vector<ReplyReading> readings = {Held(0, 4 * Hour, 0), Held(-4 * Hour, 0, 0),
                                              Held(0, 4 * Hour, 0)};
  ExpectJudgements({
      {"CR", readings, false, {1, 0, 1}, CallerClock::Universal},
      {"CR LF", readings, true, {0, 0, 0}, CallerClock::Bbs},
  });
}

TEST(ClockJudgementText, SaysWhatWasAssumedAndFromWhat) {
  struct Case {
    const char* what;
    std::vector<ReplyReading> readings;
    ReplyLineEnds ends;
    std::string text;
  };
  const Case cases[] = {
      {"RIPterm",
       {Held(0, 4 * Hour, 0), Held(0, 4 * Hour, 0), Held(-4 * Hour, 0, 0)},
       {2, 0},
       "file-query replies: 0 of 2 ended CR LF; 2 of 3 held icons show a terminal that answers "
       "in universal time, as the transfer gave it (as RIPterm does); 1 of 3 icons out of date"},
      {"New York",
       {Held(-4 * Hour, 0, 0), Held(-5 * Hour, 0, 2)},
       {1, 1},
       "file-query replies: 1 of 1 ended CR LF; 2 of 2 held icons show a terminal that answers "
       "in this BBS's time zone; 0 of 2 icons out of date"},
      {"Adelaide, on a board in UTC",
       {Held(10 * Hour + 1800, 10 * Hour + 1800, 2), Held(10 * Hour + 1800, 10 * Hour + 1800, 2),
        Held(9 * Hour + 1800, 9 * Hour + 1800, 0), Held(9 * Hour + 1800, 9 * Hour + 1800, 0),
        Held(9 * Hour + 1800, 9 * Hour + 1800, 1)},
       {4, 4},
       "file-query replies: 4 of 4 ended CR LF; 4 of 5 held icons show a terminal that answers "
       "in a time zone of its own: UTC+9:30 from 8 Apr to 22 Sep, UTC+10:30 from 8 Nov to 7 "
       "Mar; 1 of 5 icons out of date"},
      {"one icon",
       {Held(0, 0, 0)},
       {0, 0},
       "file-query replies: 1 reply, its line end unseen; 1 of 1 held icon shows a terminal "
       "that answers in universal time, as the transfer gave it (as RIPterm does); 0 of 1 icon "
       "out of date"},
      {"none held",
       {Missing, Missing, Missing},
       {2, 0},
       "file-query replies: 0 of 2 ended CR LF; no icon is held at its size, so nothing shows "
       "the caller's clock; 3 of 3 icons out of date"},
  };
  for (const Case& c : cases) {
    std::vector<IconRecord> icons(c.readings.size());
    const std::uint16_t count = static_cast<std::uint16_t>(icons.size());
    const ClockJudgement judgement = JudgeReplies(icons.data(), c.readings.data(), count, c.ends);
    EXPECT_EQ(ClockJudgementText(judgement, c.ends, count), c.text) << c.what;
  }
}

// --- Whole checks in the BBS's zone ----------------------------------------------------

// Six icons, three in the northern winter and three in its summer, one the
// year's last half hour.
struct ZoneIcon {
  const char* name;
  std::int32_t size;
  DateTime dos;
};
constexpr std::size_t IconsInZoneTable = 6;
constexpr std::array<ZoneIcon, IconsInZoneTable> ZoneIcons = {{
    {"WINTER1.ICN", 101, {2024, 1, 15, 12, 0, 0}},
    {"WINTER2.ICN", 102, {2023, 12, 1, 9, 30, 10}},
    {"NEWYEAR.ICN", 103, {2026, 12, 31, 23, 30, 0}},
    {"SUMMER1.ICN", 104, {2024, 7, 15, 12, 0, 0}},
    {"SUMMER2.ICN", 105, {2024, 6, 3, 18, 45, 20}},
    {"SUMMER3.ICN", 106, {2024, 8, 20, 6, 10, 40}},
}};
constexpr std::size_t Summer1 = 3;

// A kind of terminal: what it answers for each icon it holds as the
// transfer gave it ("MM/DD/YY.HH:MM:SS"), how it ends its replies, and what
// the log says it was taken for.
struct ZoneCaller {
  const char* what;
  std::array<const char*, IconsInZoneTable> times;
  const char* line_end;
  const char* taken_for;
};

constexpr const char* AsRipterm = "universal time, as the transfer gave it (as RIPterm does)";
constexpr const char* AsBbsZone = "this BBS's time zone";

struct ZoneTable {
  const char* zone;     // TZ: the BBS's zone
  std::time_t summer1;  // SUMMER1's instant there
  std::array<ZoneCaller, 3> callers;
  // Times SUMMER1 is rewritten at, its size kept, each offered to every
  // caller that holds it as it was.
  std::vector<DateTime> rewritten;
};

// The BBS's zone for one test: TZ as a POSIX rule, no zone data needed. The
// POSIX host reads TZ at once; the Windows host takes its zone when the
// program starts, and the Windows build gives each of these tests its TZ
// then (cmake/windows_unit_test_zones.cmake).
class BbsZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("TZ");
    had_zone_ = before != nullptr;
    if (had_zone_) zone_before_ = before;
  }
  void TearDown() override {
    if (had_zone_) {
      setenv("TZ", zone_before_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // False when the host does not keep the zone's time for `local`.
  bool InZone(const char* zone, const DateTime& local, std::time_t universal) {
    setenv("TZ", zone, 1);
    tzset();
    return HostTimeOf(local) == universal;
  }

  // A fresh door with the icons given and a terminal that answers `replies`
  // (by name; "0" for the others) ending them with `line_end`; the check's
  // Current flags.
  std::vector<int> Check(const std::vector<IconRecord>& icons,
                         const std::map<std::string, std::string>& replies,
                         const std::string& line_end) {
    ResetDoorState();
    Control.IconDir = "C:\\ICONS\\";
    list_.assign(IconCapacity, IconRecord{});
    Icons.IconList = list_.data();
    for (const IconRecord& icon : icons) list_[Icons.IconCount++] = icon;
    OpenSimPort(2);
    ShowLocalScreen();
    terminal_ = icons_test::Terminal{};
    terminal_.Attach();
    terminal_.replies = replies;
    terminal_.line_end = line_end;
    terminal_.offer_answer = "s";
    unsetenv("COMSPEC");
    unsetenv("QU_QUERY_WINDOW");
    CheckIcons();
    std::vector<int> flags;
    for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) flags.push_back(IconEntry(i).Current);
    return flags;
  }

  // The log's line on the caller's clock.
  static std::string ClockLine() {
    for (const std::string& entry : sim::LogEntries()) {
      if (entry.starts_with("file-query replies: ")) return entry;
    }
    return "";
  }

  static IconRecord Icon(const ZoneIcon& icon) {
    IconRecord record{};
    record.NameLength = static_cast<std::uint8_t>(std::strlen(icon.name));
    std::memcpy(record.NameText, icon.name, record.NameLength);
    record.Time = PackTime(icon.dos);
    record.Size = icon.size;
    return record;
  }

  static std::vector<IconRecord> TableIcons() {
    std::vector<IconRecord> icons;
    for (const ZoneIcon& icon : ZoneIcons) icons.push_back(Icon(icon));
    return icons;
  }

  static std::map<std::string, std::string> Replies(const ZoneCaller& caller) {
    std::map<std::string, std::string> replies;
    for (std::size_t i = 0; i < IconsInZoneTable; ++i) {
      replies[ZoneIcons[i].name] = "1." + std::to_string(ZoneIcons[i].size) + "." + caller.times[i];
    }
    return replies;
  }

  // Every caller of the table: a first visit that holds nothing and is
  // offered all, a second that holds all and is offered nothing, whichever
  // line ends a bridge gives its replies; then each rewritten SUMMER1 is
  // offered, and it alone.
  void RunTable(const ZoneTable& table) {
    ASSERT_TRUE(InZone(table.zone, ZoneIcons[Summer1].dos, table.summer1))
        << "the host is not on " << table.zone;
    const std::vector<int> none(IconsInZoneTable, 0);
    const std::vector<int> all(IconsInZoneTable, 1);
    for (const ZoneCaller& caller : table.callers) {
      const std::string label = std::string(table.zone) + ", " + caller.what;
      EXPECT_EQ(Check(TableIcons(), {}, caller.line_end), none) << label;
      EXPECT_EQ(ClockLine(),
                std::string("file-query replies: ") +
                    (caller.line_end == std::string("\r\n") ? "5" : "0") +
                    " of 5 ended CR LF; no icon is held at its size, so nothing shows the "
                    "caller's clock; 6 of 6 icons out of date")
          << label;

      EXPECT_EQ(Check(TableIcons(), Replies(caller), caller.line_end), all) << label;
      EXPECT_NE(sim::Line().sent.find(icons_test::AllUpToDateLines), std::string::npos) << label;
      EXPECT_EQ(sim::Line().sent.find("Your ICON's need updated."), std::string::npos) << label;
      EXPECT_EQ(ClockLine(), std::string("file-query replies: ") +
                                 (caller.line_end == std::string("\r\n") ? "5" : "0") +
                                 " of 5 ended CR LF; 6 of 6 held icons show a terminal that "
                                 "answers in " +
                                 caller.taken_for + "; 0 of 6 icons out of date")
          << label;

      for (const char* line_end : {"\r", "\r\n"}) {
        const std::string ends = label + (line_end == std::string("\r") ? ", CR" : ", CR LF");
        EXPECT_EQ(Check(TableIcons(), Replies(caller), line_end), all) << ends;
        for (const DateTime& time : table.rewritten) {
          std::vector<IconRecord> icons = TableIcons();
          icons[Summer1].Time = PackTime(time);
          std::vector<int> expected = all;
          expected[Summer1] = 0;
          EXPECT_EQ(Check(icons, Replies(caller), line_end), expected)
              << ends << ": SUMMER1.ICN rewritten at " << time.month << "/" << time.day << " "
              << time.hour << ":" << time.minute << ":" << time.second;
        }
      }
    }
  }

  bool had_zone_ = false;
  std::string zone_before_;
  std::vector<IconRecord> list_;
  icons_test::Terminal terminal_;
};

constexpr const char* Berlin = "CET-1CEST,M3.5.0,M10.5.0/3";

TEST_F(BbsZoneTest, OnUtc) {
  RunTable({"UTC0",
            1721044800,
            {{{"RIPterm",
               {"01/15/24.12:00:00", "12/01/23.09:30:10", "12/31/26.23:30:00", "07/15/24.12:00:00",
                "06/03/24.18:45:20", "08/20/24.06:10:40"},
               "\r",
               AsRipterm},
              {"a terminal on UTC",
               {"01/15/24.12:00:00", "12/01/23.09:30:10", "12/31/26.23:30:00", "07/15/24.12:00:00",
                "06/03/24.18:45:20", "08/20/24.06:10:40"},
               "\r\n",
               AsBbsZone},
              {"a terminal in Berlin",
               {"01/15/24.13:00:00", "12/01/23.10:30:10", "01/01/27.00:30:00", "07/15/24.14:00:00",
                "06/03/24.20:45:20", "08/20/24.08:10:40"},
               "\r\n",
               "a time zone of its own: UTC+2 from 8 Apr to 22 Sep, UTC+1 from 8 Nov to 7 Mar"}}},
            // Minutes, hours, and Berlin's offset either way.
            {{2024, 7, 15, 12, 7, 0},
             {2024, 7, 15, 15, 0, 0},
             {2024, 7, 15, 14, 0, 0},
             {2024, 7, 15, 10, 0, 0}}});
}

TEST_F(BbsZoneTest, InNewYork) {
  RunTable({"EST5EDT,M3.2.0,M11.1.0",
            1721059200,
            {{{"RIPterm",
               {"01/15/24.17:00:00", "12/01/23.14:30:10", "01/01/27.04:30:00", "07/15/24.16:00:00",
                "06/03/24.22:45:20", "08/20/24.10:10:40"},
               "\r",
               AsRipterm},
              {"a terminal in New York",
               {"01/15/24.12:00:00", "12/01/23.09:30:10", "12/31/26.23:30:00", "07/15/24.12:00:00",
                "06/03/24.18:45:20", "08/20/24.06:10:40"},
               "\r\n",
               AsBbsZone},
              {"a terminal in Berlin",
               {"01/15/24.18:00:00", "12/01/23.15:30:10", "01/01/27.05:30:00", "07/15/24.18:00:00",
                "06/04/24.00:45:20", "08/20/24.12:10:40"},
               "\r\n",
               "a time zone of its own: UTC+2 from 8 Apr to 22 Sep, UTC+1 from 8 Nov to 7 Mar"}}},
            // Minutes, hours, the board's offset either way, and Berlin's
            // offset from the board's either way.
            {{2024, 7, 15, 12, 7, 0},
             {2024, 7, 15, 15, 0, 0},
             {2024, 7, 15, 16, 0, 0},
             {2024, 7, 15, 8, 0, 0},
             {2024, 7, 15, 18, 0, 0},
             {2024, 7, 15, 6, 0, 0}}});
}

TEST_F(BbsZoneTest, InAdelaide) {
  RunTable({"ACST-9:30ACDT,M10.1.0,M4.1.0/3",
            1721010600,
            {{{"RIPterm",
               {"01/15/24.01:30:00", "11/30/23.23:00:10", "12/31/26.13:00:00", "07/15/24.02:30:00",
                "06/03/24.09:15:20", "08/19/24.20:40:40"},
               "\r",
               AsRipterm},
              {"a terminal in Adelaide",
               {"01/15/24.12:00:00", "12/01/23.09:30:10", "12/31/26.23:30:00", "07/15/24.12:00:00",
                "06/03/24.18:45:20", "08/20/24.06:10:40"},
               "\r\n",
               AsBbsZone},
              {"a terminal in Berlin",
               {"01/15/24.02:30:00", "12/01/23.00:00:10", "12/31/26.14:00:00", "07/15/24.04:30:00",
                "06/03/24.11:15:20", "08/19/24.22:40:40"},
               "\r\n",
               "a time zone of its own: UTC+2 from 8 Apr to 22 Sep, UTC+1 from 8 Nov to 7 Mar"}}},
            {{2024, 7, 15, 12, 7, 0},
             {2024, 7, 15, 15, 0, 0},
             {2024, 7, 15, 21, 30, 0},
             {2024, 7, 15, 2, 30, 0},
             {2024, 7, 15, 4, 30, 0},
             {2024, 7, 15, 19, 30, 0}}});
}

// Japan keeps no daylight saving time; its caller here is in New York.
TEST_F(BbsZoneTest, InTokyo) {
  RunTable({"JST-9",
            1721012400,
            {{{"RIPterm",
               {"01/15/24.03:00:00", "12/01/23.00:30:10", "12/31/26.14:30:00", "07/15/24.03:00:00",
                "06/03/24.09:45:20", "08/19/24.21:10:40"},
               "\r",
               AsRipterm},
              {"a terminal in Tokyo",
               {"01/15/24.12:00:00", "12/01/23.09:30:10", "12/31/26.23:30:00", "07/15/24.12:00:00",
                "06/03/24.18:45:20", "08/20/24.06:10:40"},
               "\r\n",
               AsBbsZone},
              {"a terminal in New York",
               {"01/14/24.22:00:00", "11/30/23.19:30:10", "12/31/26.09:30:00", "07/14/24.23:00:00",
                "06/03/24.05:45:20", "08/19/24.17:10:40"},
               "\r\n",
               "a time zone of its own: UTC-4 from 8 Apr to 22 Sep, UTC-5 from 8 Nov to 7 Mar"}}},
            {{2024, 7, 15, 12, 7, 0},
             {2024, 7, 15, 15, 0, 0},
             {2024, 7, 15, 21, 0, 0},
             {2024, 7, 15, 3, 0, 0},
             {2024, 7, 14, 23, 0, 0},
             {2024, 7, 16, 1, 0, 0}}});
}

// One icon alone shows nothing of its caller's clock: only RIPterm's copy,
// the universal time the transfer gave it, is taken as current. A copy that
// reads in the board's zone could be RIPterm's copy of the icon rewritten
// by the board's offset, and is offered.
TEST_F(BbsZoneTest, OneIconInNewYork) {
  ASSERT_TRUE(InZone("EST5EDT,M3.2.0,M11.1.0", ZoneIcons[Summer1].dos, 1721059200));
  const std::vector<IconRecord> icons = {Icon(ZoneIcons[Summer1])};
  struct Case {
    const char* what;
    const char* reply;
    const char* line_end;
    int current;
  } cases[] = {
      {"RIPterm", "1.104.07/15/24.16:00:00", "\r", 1},
      {"a terminal in Berlin", "1.104.07/15/24.18:00:00", "\r\n", 0},
      {"a terminal in New York", "1.104.07/15/24.12:00:00", "\r\n", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(icons, {{"SUMMER1.ICN", c.reply}}, c.line_end), std::vector<int>{c.current})
        << c.what;
  }
  // With a second icon held, the first shows the clock and both are current.
  const std::vector<IconRecord> two = {Icon(ZoneIcons[Summer1]), Icon(ZoneIcons[0])};
  EXPECT_EQ(Check(two,
                  {{"SUMMER1.ICN", "1.104.07/15/24.12:00:00"},
                   {"WINTER1.ICN", "1.101.01/15/24.12:00:00"}},
                  "\r\n"),
            (std::vector<int>{1, 1}));
}

// A caller that took its icons from an earlier door on a board in UTC holds
// them at their DOS times, which are their universal times there: none is
// offered again, a lone icon included, whatever its terminal.
TEST_F(BbsZoneTest, IconsFromAnEarlierDoorOnUtcStayCurrent) {
  ASSERT_TRUE(InZone("UTC0", ZoneIcons[Summer1].dos, 1721044800));
  const std::map<std::string, std::string> held = {
      {"WINTER1.ICN", "1.101.01/15/24.12:00:00"}, {"WINTER2.ICN", "1.102.12/01/23.09:30:10"},
      {"NEWYEAR.ICN", "1.103.12/31/26.23:30:00"}, {"SUMMER1.ICN", "1.104.07/15/24.12:00:00"},
      {"SUMMER2.ICN", "1.105.06/03/24.18:45:20"}, {"SUMMER3.ICN", "1.106.08/20/24.06:10:40"},
  };
  for (const char* line_end : {"\r", "\r\n"}) {
    EXPECT_EQ(Check(TableIcons(), held, line_end), std::vector<int>(IconsInZoneTable, 1));
    EXPECT_EQ(Check({Icon(ZoneIcons[Summer1])}, held, line_end), std::vector<int>{1});
  }
}

TEST_F(BbsZoneTest, ReadReplyInNewYork) {
  ASSERT_TRUE(InZone("EST5EDT,M3.2.0,M11.1.0", ZoneIcons[Summer1].dos, 1721059200));
  const IconRecord summer = Icon(ZoneIcons[Summer1]);
  const IconRecord new_year = Icon(ZoneIcons[2]);
  const IconRecord last_of_1999 = Icon({"Y2K.ICN", 10, {1999, 12, 31, 22, 0, 0}});
  struct Case {
    const IconRecord* icon;
    const char* reply;
    bool held;
    std::int32_t from_universal_s, from_dos_s;
    std::uint8_t season;
  } cases[] = {
      {&summer, "1.104.07/15/24.16:00:00", true, 0, 4 * Hour, 0},
      {&summer, "1.104.07/15/24.12:00:00", true, -4 * Hour, 0, 0},
      {&summer, "1.104.07/15/24.18:00:00", true, 2 * Hour, 6 * Hour, 0},
      {&summer, "\n1.104.07/15/24.16:00:00", true, 0, 4 * Hour, 0},
      {&summer, "1.104.07/15/24.16:00:01", true, 1, 4 * Hour + 1, 0},
      {&summer, "1.104.7/15/95.16:00:00", true, -915235200, -915220800, 0},
      // 2107 is 83 years on: past what 32 bits hold.
      {&summer, "1.104.07/15/107.16:00:00", true, 2147483647, 2147483647, 0},
      {&new_year, "1.103.01/01/27.04:30:00", true, 0, 5 * Hour, 2},
      {&last_of_1999, "1.10.01/01/00.03:00:00", true, 0, 5 * Hour, 2},
      {&last_of_1999, "1.10.12/31/99.22:00:00", true, -5 * Hour, 0, 2},
      {&summer, "0", false, 0, 0, 0},
      {&summer, "1.105.07/15/24.16:00:00", false, 0, 0, 0},
      {&summer, "1.104.02/30/24.16:00:00", false, 0, 0, 0},
      {&summer, "1.104.13/15/24.16:00:00", false, 0, 0, 0},
      {&summer, "1.104.07/15/24.24:00:00", false, 0, 0, 0},
      {&summer, "1.104.07/15/24.16:60:00", false, 0, 0, 0},
      {&summer, "1.104.07/15/2024.16:00:00", false, 0, 0, 0},
      {&summer, "", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const ReplyReading reading = ReadReply(*c.icon, c.reply);
    EXPECT_EQ(reading.held, c.held) << c.reply;
    if (!c.held) continue;
    EXPECT_TRUE(reading.universal_known) << c.reply;
    EXPECT_EQ(reading.from_universal_s, c.from_universal_s) << c.reply;
    EXPECT_EQ(reading.from_dos_s, c.from_dos_s) << c.reply;
    EXPECT_EQ(reading.season, c.season) << c.reply;
  }
}

}  // namespace
