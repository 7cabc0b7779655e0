// The caller's answer to a file query: any line the terminal sends is taken
// apart and read without fault, the separator search finds only real
// occurrences, a reply judged alone is current only as the icon's universal
// time, and the answer a terminal gives of the icon's own DOS time always
// agrees with it.
//
// Input: 8 bytes for the icon (packed date-time, size), then the reply.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "icons/icons.h"
#include "platform/dos_files.h"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

void CheckSeparatorSearch(const ShortString& text, char c) {
  std::uint8_t previous = 0;
  for (std::uint8_t count = 1; count <= 8; ++count) {
    const std::uint8_t at = NthCharPos(text, c, count);
    if (at == 0) {
      // Once an occurrence is missing, every later one is too.
      Expect(NthCharPos(text, c, static_cast<std::uint8_t>(count + 1)) == 0);
      return;
    }
    Expect(at > previous && at <= text.Size() && text[at - 1U] == c);
    for (std::uint8_t between = previous + 1; between < at; ++between) {
      Expect(text[between - 1U] != c);
    }
    previous = at;
  }
}

std::string TwoDigits(unsigned value) {
  return (value < 10 ? "0" : "") + std::to_string(value);
}

// "1.SIZE.MM/DD/YY.HH:MM:SS", as a terminal that holds the icon answers.
ShortString TerminalAnswer(const IconRecord& icon, char flag) {
  const DateTime stamp = UnpackTime(icon.Time);
  const unsigned year = stamp.year < 2000 ? stamp.year - 1900 : stamp.year - 2000;
  return ShortString(std::string(1, flag) + "." + std::to_string(icon.Size) + "." +
                     TwoDigits(stamp.month) + "/" + TwoDigits(stamp.day) + "/" + TwoDigits(year) +
                     "." + TwoDigits(stamp.hour) + ":" + TwoDigits(stamp.minute) + ":" +
                     TwoDigits(stamp.second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  IconRecord icon{};
  std::memcpy(&icon.Time, data, 4);
  std::memcpy(&icon.Size, data + 4, 4);
  const ShortString reply(std::string_view(reinterpret_cast<const char*>(data + 8), size - 8));

  for (char c : {'.', '/', ':'}) CheckSeparatorSearch(reply, c);
  ReplyNumber(reply.View());
  const FileQueryReply fields = ParseFileQueryReply(reply);
  const ReplyReading reading = ReadReply(icon, reply);
  if (ReplyMatches(icon, fields)) {
    Expect(fields.size == icon.Size);
    Expect(reading.held && reading.from_dos_s == 0);
  }
  if (reading.held) Expect(fields.size == icon.Size && reading.season < ZoneSeasons);

  // Judged alone, the reply is current only as the icon's universal time.
  JudgeReplies(&icon, &reading, 1, ReplyLineEnds{});
  Expect(icon.Current ==
         (reading.held && reading.universal_known && reading.from_universal_s == 0 ? 1 : 0));

  // A terminal's own answer of this very icon's DOS date and time agrees,
  // whatever its flag, for every date the calendar has.
  const DateTime stamp = UnpackTime(icon.Time);
  const std::chrono::year_month_day date{
      std::chrono::year{stamp.year}, std::chrono::month{stamp.month}, std::chrono::day{stamp.day}};
  const bool valid_date = date.ok() && stamp.hour < 24 && stamp.minute < 60 && stamp.second < 60;
  if (valid_date && icon.Size >= 0) {
    // The flag is any character but a separator, which would shift the
    // fields that are counted from the start of the line.
    const bool plain_flag =
        !reply.Empty() && std::string_view("./:").find(reply[0]) == std::string_view::npos;
    const char flag = plain_flag ? reply[0] : '1';
    const ShortString answer = TerminalAnswer(icon, flag);
    Expect(ReplyMatches(icon, ParseFileQueryReply(answer)));
    const ReplyReading own = ReadReply(icon, answer);
    Expect(own.held && own.from_dos_s == 0);
  }
  return 0;
}
