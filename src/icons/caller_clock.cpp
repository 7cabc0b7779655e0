// How a caller's terminal tells the time it holds an icon at, judged from all
// of a visit's replies.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "icons/icons.h"
#include "platform/dos_files.h"

namespace {

constexpr std::int64_t SecondsPerDay = 24 * 3600;
constexpr std::int64_t ZoneStepS = 15 * 60;
constexpr std::int64_t WestmostOffsetS = -12 * 3600;
constexpr std::int64_t EastmostOffsetS = 14 * 3600;
constexpr std::size_t ZoneOffsetCount = (EastmostOffsetS - WestmostOffsetS) / ZoneStepS + 1;

// A date and time as seconds of a clock without a zone: the wall clock read
// as if it were universal time. Nothing for one that does not exist.
std::optional<std::int64_t> WallSeconds(int year, unsigned month, unsigned day, unsigned hour,
                                        unsigned minute, unsigned second) {
  const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month},
                                         std::chrono::day{day}};
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  const std::int64_t days = std::chrono::sys_days{date}.time_since_epoch().count();
  return days * SecondsPerDay + hour * 3600 + minute * 60 + second;
}

// The year a reply's year field stands for. A terminal writes the DOS form:
// the last two digits, or 100 to 107 for 2100 to 2107. Two digits are read
// in the century nearest the icon's year, so a reply across New Year from
// the icon's own date reads right.
std::optional<int> ReplyYear(std::uint16_t field, int icon_year) {
  if (field >= 100 && field <= 107) return 2000 + field;
  if (field > 99) return std::nullopt;
  int nearest = 1900 + field;
  for (int year : {2000 + field, 2100 + field}) {
    if (std::abs(year - icon_year) < std::abs(nearest - icon_year)) nearest = year;
  }
  return nearest;
}

std::optional<std::int64_t> ReplyWallSeconds(const FileQueryReply& reply, int icon_year) {
  const std::optional<int> year = ReplyYear(reply.year, icon_year);
  if (!year) return std::nullopt;
  return WallSeconds(*year, reply.month, reply.day, reply.hour, reply.minute, reply.second);
}

std::optional<std::int64_t> DosWallSeconds(const DateTime& stamp) {
  return WallSeconds(stamp.year, stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second);
}

std::int32_t Held32(std::int64_t seconds) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(seconds, -std::numeric_limits<std::int32_t>::max(),
                               std::numeric_limits<std::int32_t>::max()));
}

std::size_t ZoneOffsetIndex(std::int64_t offset_s) {
  return static_cast<std::size_t>((offset_s - WestmostOffsetS) / ZoneStepS);
}

std::int32_t ZoneOffsetAt(std::size_t index) {
  return static_cast<std::int32_t>(WestmostOffsetS + static_cast<std::int64_t>(index) * ZoneStepS);
}

bool FitsUniversal(const ReplyReading& reading) {
  return reading.held && reading.universal_known && reading.from_universal_s == 0;
}
bool FitsBbs(const ReplyReading& reading) {
  return reading.held && reading.from_dos_s == 0;
}
bool ShowsZone(const ReplyReading& reading) {
  return reading.held && reading.universal_known && IsZoneOffset(reading.from_universal_s);
}

// How many held icons of each season show each zone offset.
using SeasonTally = std::array<std::uint16_t, ZoneOffsetCount>;
using ZoneTally = std::array<SeasonTally, ZoneSeasons>;

// How many of a season's icons show the offset at `index`, the icon that
// shows the one at `left_out` not counted.
std::uint16_t ShownBy(const SeasonTally& season, std::size_t index,
                      std::optional<std::size_t> left_out) {
  return static_cast<std::uint16_t>(season[index] - (left_out && *left_out == index ? 1 : 0));
}

// The offset most of a season's icons show (the first of several shown as
// often), the one icon left out: how many show it, and which.
struct SeasonOffset {
  std::uint16_t count = 0;
  std::size_t index = 0;
};

SeasonOffset MostShown(const SeasonTally& season, std::optional<std::size_t> left_out) {
  SeasonOffset most;
  for (std::size_t i = 0; i < ZoneOffsetCount; ++i) {
    const std::uint16_t count = ShownBy(season, i, left_out);
    if (count > most.count) most = {count, i};
  }
  return most;
}

// A zone of its own accounts for an icon when other held icons of its
// season show its offset, and none shows another offset more often.
bool ConfirmedInOwnZone(const ZoneTally& zones, const ReplyReading& reading) {
  if (!ShowsZone(reading)) return false;
  const SeasonTally& season = zones[reading.season];
  const std::size_t own = ZoneOffsetIndex(reading.from_universal_s);
  const std::uint16_t shown = ShownBy(season, own, own);
  return shown > 0 && shown == MostShown(season, own).count;
}

// How many held icons each clock accounts for.
struct ClockCounts {
  std::uint16_t universal = 0;
  std::uint16_t bbs = 0;
  std::uint16_t own_zone = 0;
};

std::uint16_t CountOf(const ClockCounts& counts, CallerClock clock) {
  switch (clock) {
    case CallerClock::Universal:
      return counts.universal;
    case CallerClock::Bbs:
      return counts.bbs;
    case CallerClock::OwnZone:
      return counts.own_zone;
  }
  return 0;
}

// In a tie, the clock a terminal of these line ends most likely has. A
// bridge that rewrites line ends can only tip a tie, and a tie needs icons
// that disagree, which an accepted update ends.
std::array<CallerClock, 3> TieOrder(bool crlf) {
  return crlf ? std::array{CallerClock::Bbs, CallerClock::Universal, CallerClock::OwnZone}
              : std::array{CallerClock::Universal, CallerClock::Bbs, CallerClock::OwnZone};
}

CallerClock MostCounted(const ClockCounts& counts, bool crlf) {
  const std::array<CallerClock, 3> order = TieOrder(crlf);
  CallerClock best = order[0];
  for (CallerClock clock : order) {
    if (CountOf(counts, clock) > CountOf(counts, best)) best = clock;
  }
  return best;
}

void AddOne(ClockCounts& counts, CallerClock clock) {
  switch (clock) {
    case CallerClock::Universal:
      ++counts.universal;
      break;
    case CallerClock::Bbs:
      ++counts.bbs;
      break;
    case CallerClock::OwnZone:
      ++counts.own_zone;
      break;
  }
}

ClockCounts CountOne(const ReplyReading& reading, bool in_own_zone) {
  return {static_cast<std::uint16_t>(FitsUniversal(reading)),
          static_cast<std::uint16_t>(FitsBbs(reading)), static_cast<std::uint16_t>(in_own_zone)};
}

ClockCounts Plus(const ClockCounts& all, const ClockCounts& one) {
  return {static_cast<std::uint16_t>(all.universal + one.universal),
          static_cast<std::uint16_t>(all.bbs + one.bbs),
          static_cast<std::uint16_t>(all.own_zone + one.own_zone)};
}

ClockCounts Less(const ClockCounts& all, const ClockCounts& one) {
  return {static_cast<std::uint16_t>(all.universal - one.universal),
          static_cast<std::uint16_t>(all.bbs - one.bbs),
          static_cast<std::uint16_t>(all.own_zone - one.own_zone)};
}

bool MostlyCrLf(const ReplyLineEnds& ends) {
  return ends.crlf * 2 > ends.seen;
}

std::string Plural(std::uint16_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

std::uint8_t ZoneSeason(std::int64_t universal_s) {
  const std::int64_t day =
      (universal_s >= 0 ? universal_s : universal_s - (SecondsPerDay - 1)) / SecondsPerDay;
  const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{day}}};
  const unsigned month_day =
      static_cast<unsigned>(date.month()) * 100 + static_cast<unsigned>(date.day());
  if (month_day >= 408 && month_day <= 922) return 0;
  if (month_day >= 923 && month_day <= 1107) return 1;
  if (month_day >= 308 && month_day <= 407) return 3;
  return 2;
}

std::string_view ZoneSeasonText(std::uint8_t season) {
  constexpr std::array<std::string_view, ZoneSeasons> texts = {"8 Apr to 22 Sep", "23 Sep to 7 Nov",
                                                               "8 Nov to 7 Mar", "8 Mar to 7 Apr"};
  return season < ZoneSeasons ? texts[season] : std::string_view{};
}

bool IsZoneOffset(std::int64_t offset_s) {
  return offset_s % ZoneStepS == 0 && offset_s >= WestmostOffsetS && offset_s <= EastmostOffsetS;
}

std::string ZoneOffsetText(std::int32_t offset_s) {
  if (offset_s == 0) return "UTC";
  const std::int32_t minutes = (offset_s < 0 ? -offset_s : offset_s) / 60;
  std::string text = std::string(offset_s < 0 ? "UTC-" : "UTC+") + std::to_string(minutes / 60);
  if (minutes % 60 != 0)
    text += ":" + std::string(minutes % 60 < 10 ? "0" : "") + std::to_string(minutes % 60);
  return text;
}

bool ReplyMatches(const IconRecord& icon, const FileQueryReply& reply) {
  const DateTime stamp = UnpackTime(icon.Time);
  const std::optional<std::int64_t> dos = DosWallSeconds(stamp);
  const std::optional<std::int64_t> wall = ReplyWallSeconds(reply, stamp.year);
  return reply.size == icon.Size && dos && wall && *wall == *dos;
}

ReplyReading ReadReply(const IconRecord& icon, const ShortString& reply) {
  ReplyReading reading;
  if (reply == "0") return reading;
  const FileQueryReply fields = ParseFileQueryReply(reply);
  const DateTime stamp = UnpackTime(icon.Time);
  const std::optional<std::int64_t> dos = DosWallSeconds(stamp);
  const std::optional<std::int64_t> wall = ReplyWallSeconds(fields, stamp.year);
  if (fields.size != icon.Size || !dos || !wall) return reading;
  reading.held = true;
  reading.from_dos_s = Held32(*wall - *dos);
  // The same instant the host's senders put in the header for this DOS time.
  const std::time_t universal = HostTimeOf(stamp);
  if (universal == -1) return reading;
  reading.universal_known = true;
  reading.from_universal_s = Held32(*wall - static_cast<std::int64_t>(universal));
  reading.season = ZoneSeason(universal);
  return reading;
}

ClockJudgement JudgeReplies(IconRecord* icons, const ReplyReading* readings, std::uint16_t count,
                            const ReplyLineEnds& ends) {
  const bool crlf = MostlyCrLf(ends);
  ZoneTally zones{};
  for (std::uint16_t i = 0; i < count; ++i) {
    const ReplyReading& reading = readings[i];
    if (ShowsZone(reading)) ++zones[reading.season][ZoneOffsetIndex(reading.from_universal_s)];
  }
  std::vector<bool> in_own_zone(count);
  ClockCounts all;
  for (std::uint16_t i = 0; i < count; ++i) {
    in_own_zone[i] = ConfirmedInOwnZone(zones, readings[i]);
    all = Plus(all, CountOne(readings[i], in_own_zone[i]));
  }

  ClockJudgement judgement;
  ClockCounts judged_in;  // how many held icons were judged in each clock
  for (std::uint16_t i = 0; i < count; ++i) {
    const ReplyReading& reading = readings[i];
    bool current = false;
    if (reading.held) {
      const ClockCounts one = CountOne(reading, in_own_zone[i]);
      const ClockCounts others = Less(all, one);
      // With no other icon to show the caller's clock, only the time the
      // transfer gave the icon is taken as its copy.
      const bool none_shown = others.universal == 0 && others.bbs == 0 && others.own_zone == 0;
      const CallerClock clock = none_shown ? CallerClock::Universal : MostCounted(others, crlf);
      current = CountOf(one, clock) == 1;
      ++judgement.held;
      AddOne(judged_in, clock);
    }
    icons[i].Current = current ? 1 : 0;
    if (!current) ++judgement.out_of_date;
  }

  judgement.clock = judgement.held == 0 ? CallerClock::Universal : MostCounted(judged_in, crlf);
  judgement.shown = CountOf(all, judgement.clock);
  for (std::uint8_t season = 0; season < ZoneSeasons; ++season) {
    const SeasonOffset most = MostShown(zones[season], std::nullopt);
    // An offset one icon shows alone accounts for none.
    judgement.season_shown[season] = most.count > 1;
    judgement.season_offset_s[season] = ZoneOffsetAt(most.index);
  }
  return judgement;
}

std::string ClockJudgementText(const ClockJudgement& judgement, const ReplyLineEnds& ends,
                               std::uint16_t count) {
  std::string text = "file-query replies: ";
  if (ends.seen == 0) {
    text += Plural(count, "reply, its line end unseen", "replies, their line ends unseen");
  } else {
    text += std::to_string(ends.crlf) + " of " + std::to_string(ends.seen) + " ended CR LF";
  }
  text += "; ";
  if (judgement.held == 0) {
    text += "no icon is held at its size, so nothing shows the caller's clock";
  } else {
    text += std::to_string(judgement.shown) + " of " +
            Plural(judgement.held, "held icon shows", "held icons show") +
            " a terminal that answers in ";
    switch (judgement.clock) {
      case CallerClock::Universal:
        text += "universal time, as the transfer gave it (as RIPterm does)";
        break;
      case CallerClock::Bbs:
        text += "this BBS's time zone";
        break;
      case CallerClock::OwnZone: {
        text += "a time zone of its own";
        const char* separator = ": ";
        for (std::uint8_t season = 0; season < ZoneSeasons; ++season) {
          if (!judgement.season_shown[season]) continue;
          text += separator + ZoneOffsetText(judgement.season_offset_s[season]) + " from " +
                  std::string(ZoneSeasonText(season));
          separator = ", ";
        }
        break;
      }
    }
  }
  text += "; " + std::to_string(judgement.out_of_date) + " of " + Plural(count, "icon", "icons") +
          " out of date";
  return text;
}
