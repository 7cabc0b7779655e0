#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "icons/icons.h"
#include "link/serial_link.h"
#include "local/local_console.h"
#include "platform/exec.h"
#include "platform/host_note.h"
#include "platform/speaker.h"
#include "rip/rip.h"

namespace {

constexpr std::uint16_t FileQueryMode = 3;
constexpr std::uint16_t AllCurrentWaitMs = 2000;

// Substring by 1-based start and signed length: a start of 1 or less begins
// at the first character, a start past the end or a length of 0 or less
// gives nothing, and a length past the end stops there.
std::string_view Field(const ShortString& text, int start, std::int16_t length) {
  if (start < 1) start = 1;
  const int size = static_cast<int>(text.Size());
  if (start > size || length <= 0) return {};
  const int available = size - start + 1;
  const int taken = length < available ? length : available;
  return text.View().substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(taken));
}

// The field between the separators at `before` and `after` (positions, 0 when
// missing), its length taken as a signed 16-bit number.
std::string_view Between(const ShortString& text, std::uint8_t before, std::uint8_t after) {
  return Field(text, before + 1, static_cast<std::int16_t>(after - before - 1));
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

std::uint16_t Low16(std::int32_t value) {
  return static_cast<std::uint16_t>(value);
}

// The three lines that ask the caller's terminal about one icon.
struct IconQuery {
  ShortString status_bar;
  ShortString status_text;
  ShortString file_query;
  std::uint16_t bytes;  // on the line, line ends included
};

std::uint16_t LineBytes(const ShortString& text) {
  return static_cast<std::uint16_t>((text + "\r\n").Size());
}

IconQuery QueryFor(const ShortString& name) {
  IconQuery query{RipStatusBar(), RipStatusText("Processing - " + name),
                  RipFileQuery(FileQueryMode, name), 0};
  query.bytes = static_cast<std::uint16_t>(
      LineBytes(query.status_bar) + LineBytes(query.status_text) + LineBytes(query.file_query));
  return query;
}

void SendQuery(const IconQuery& query) {
  SendLine(query.status_bar);
  SendLine(query.status_text);
  SendLine(query.file_query);
}

// The sysop's status names the icon whose reply is awaited, which may be
// several behind the newest query: a terminal that stalls is seen stalling
// on the icon it was asked about.
void ShowAwaited(const IconRecord& icon) {
  WriteStatus((ShortString("Processing - ") + IconName(icon) + std::string(20, ' ')).View());
}

}  // namespace

std::uint8_t NthCharPos(const ShortString& text, char c, std::uint8_t count) {
  if (count == 0 || text.Empty()) return 0;
  std::uint8_t seen = 0;
  for (std::size_t i = 0; i < text.Size(); ++i) {
    if (text[i] == c && ++seen == count) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}

std::int32_t ReplyNumber(std::string_view field) {
  std::size_t at = 0;
  while (at < field.size() && field[at] == ' ') ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < field.size() && field[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == field.size()) return 0;
  // The magnitude may reach one past the largest positive value, for the
  // most negative number.
  const std::int64_t limit =
      static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + (negative ? 1 : 0);
  std::int64_t magnitude = 0;
  for (; at < field.size(); ++at) {
    const int digit = DigitValue(field[at]);
    if (digit >= base) return 0;
    magnitude = magnitude * base + digit;
    if (magnitude > limit) return 0;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

FileQueryReply ParseFileQueryReply(const ShortString& reply) {
  const std::uint8_t dot1 = NthCharPos(reply, '.', 1);
  const std::uint8_t dot2 = NthCharPos(reply, '.', 2);
  const std::uint8_t dot3 = NthCharPos(reply, '.', 3);
  const std::uint8_t slash1 = NthCharPos(reply, '/', 1);
  const std::uint8_t slash2 = NthCharPos(reply, '/', 2);
  const std::uint8_t colon1 = NthCharPos(reply, ':', 1);
  const std::uint8_t colon2 = NthCharPos(reply, ':', 2);

  FileQueryReply fields;
  // The size is kept whole: icons of 64 KiB and more exist, and a copy of
  // another size must not agree through its low 16 bits.
  fields.size = ReplyNumber(Between(reply, dot1, dot2));
  fields.month = Low16(ReplyNumber(Between(reply, dot2, slash1)));
  fields.day = Low16(ReplyNumber(Between(reply, slash1, slash2)));
  fields.year = Low16(ReplyNumber(Between(reply, slash2, dot3)));
  fields.hour = Low16(ReplyNumber(Between(reply, dot3, colon1)));
  fields.minute = Low16(ReplyNumber(Between(reply, colon1, colon2)));
  fields.second = Low16(
      ReplyNumber(Field(reply, colon2 + 1, static_cast<std::int16_t>(reply.Size() - colon2))));
  return fields;
}

std::uint8_t QueryWindow(const ShortString& setting) {
  if (setting.Empty()) return MaxQueriesInFlight;
  // Digits alone, without a leading zero: "08" or " 4" may be a slip.
  if (setting.Size() > 2 || setting[0] < '1' || setting[0] > '9') return 1;
  int window = 0;
  for (const char digit : setting.View()) {
    if (digit < '0' || digit > '9') return 1;
    window = window * 10 + (digit - '0');
  }
  return window <= MaxQueriesInFlight ? static_cast<std::uint8_t>(window) : 1;
}

void CheckIcons() {
  const ShortString setting = GetEnv(QueryWindowVariable);
  const std::uint8_t window = QueryWindow(setting);
  if (window == 1 && setting != "1") {
    HostNote(std::string(QueryWindowVariable) + "=\"" + setting.Str() +
             "\": expected a whole number 1 to 16; one query at a time is used");
  }
  CheckIconsAhead(window, MaxUnansweredBytes);
}

void CheckIconsAhead(std::uint8_t queries, std::uint16_t unanswered_limit) {
  const std::uint8_t window = std::clamp<std::uint8_t>(queries, 1, MaxQueriesInFlight);
  bool all_current = true;
  // Icons 1 to `asked` have had their queries sent, 1 to `answered` their
  // replies read; the replies come in the order of the queries. The bytes
  // each unanswered icon put on the line, oldest first, in a ring.
  std::uint16_t asked = 0;
  std::uint16_t answered = 0;
  std::array<std::uint16_t, MaxQueriesInFlight> query_bytes{};
  std::uint16_t unanswered_bytes = 0;
  // Each icon is judged once every reply is in: what the others show of
  // the caller's clock decides how its own reply reads.
  std::vector<ReplyReading> readings(Icons.IconCount);
  ReplyLineEnds ends;
  while (answered < Icons.IconCount) {
    while (asked < Icons.IconCount && asked - answered < window) {
      const IconQuery query = QueryFor(IconName(IconEntry(asked + 1)));
      // A terminal without flow control loses what overflows its input; the
      // oldest query always goes, however long.
      if (asked > answered && unanswered_bytes + query.bytes > unanswered_limit) break;
      SendQuery(query);
      query_bytes[asked % MaxQueriesInFlight] = query.bytes;
      unanswered_bytes = static_cast<std::uint16_t>(unanswered_bytes + query.bytes);
      ++asked;
    }
    const IconRecord& icon = IconEntry(answered + 1);
    ShowAwaited(icon);
    const ShortString reply = ReceiveLine();
    unanswered_bytes =
        static_cast<std::uint16_t>(unanswered_bytes - query_bytes[answered % MaxQueriesInFlight]);
    // The LF of a reply ended CR LF stays on the line and begins the next.
    if (answered > 0) {
      ++ends.seen;
      if (!reply.Empty() && reply[0] == '\n') ++ends.crlf;
    }
    readings[answered] = ReadReply(icon, reply);
    ++answered;
  }
  if (Icons.IconCount > 0) {
    const ClockJudgement judgement =
        JudgeReplies(Icons.IconList, readings.data(), Icons.IconCount, ends);
    HostLogEntry(ClockJudgementText(judgement, ends, Icons.IconCount));
    all_current = judgement.out_of_date == 0;
  }

  if (!all_current) {
    OfferUpdate();
    return;
  }
  SendLine(RipStatusBar());
  SendLine(RipStatusText("All ICON's up to date."));
  // The caller reads it during the wait.
  FlushLink();
  Delay(AllCurrentWaitMs);
}
