#include <cstdint>
#include <limits>
#include <string_view>

#include "control/local_console.h"
#include "icons/icons.h"
#include "link/serial_link.h"
#include "platform/dos_files.h"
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
  const int size = static_cast<int>(text.size());
  if (start > size || length <= 0) return {};
  const int available = size - start + 1;
  const int taken = length < available ? length : available;
  return text.view().substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(taken));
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

std::uint16_t TwoDigitYear(std::uint16_t year) {
  return static_cast<std::uint16_t>(year <= 1999 ? year - 1900 : year - 2000);
}

}  // namespace

std::uint8_t NthCharPos(const ShortString& text, char c, std::uint8_t count) {
  if (count == 0 || text.empty()) return 0;
  std::uint8_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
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
      ReplyNumber(Field(reply, colon2 + 1, static_cast<std::int16_t>(reply.size() - colon2))));
  return fields;
}

bool ReplyMatches(const IconRecord& icon, const FileQueryReply& reply) {
  const DateTime stamp = UnpackTime(icon.Time);
  return reply.size == icon.Size && reply.month == stamp.Month && reply.day == stamp.Day &&
         reply.year == TwoDigitYear(stamp.Year) && reply.hour == stamp.Hour &&
         reply.minute == stamp.Min && reply.second == stamp.Sec;
}

void CheckIcons() {
  bool all_current = true;
  for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) {
    IconRecord& icon = IconEntry(i);
    const ShortString name = IconName(icon);
    SendLine(RipStatusBar());
    SendLine(RipStatusText("Processing - " + name));
    SendLine(RipFileQuery(FileQueryMode, name));
    WriteStatus((ShortString("Processing - ") + name + std::string(20, ' ')).view());
    // One query at a time: the next goes out only after this reply.
    const ShortString reply = ReceiveLine();
    const bool current = reply != "0" && ReplyMatches(icon, ParseFileQueryReply(reply));
    icon.Current = current ? 1 : 0;
    if (!current) all_current = false;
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
