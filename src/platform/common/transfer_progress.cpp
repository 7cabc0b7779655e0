/*
 * Turns a transfer's state into a one-line text record, reads such a record back, and words the
 * state for a console line. The parser eats the line from the front: the helpers share one view
 * that shrinks with each field taken, so the order of the calls is the order of the fields. The
 * writer and the parser must therefore change together. No state is kept between calls, so the
 * elapsed time comes from the caller.
 */
#include "platform/common/transfer_progress.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

namespace {

constexpr std::string_view RecordWord = "progress";
constexpr std::size_t ConsoleWidth = 80;
// Below this the rate says more about start-up than about the line.
constexpr std::int64_t ShortestRateMs = 1000;
// No batch of icons comes near a tebibyte; with byte counts below it the
// rate and the time left (counts times 1000) stay far inside 64 bits.
constexpr std::int64_t LargestCountBytes = std::int64_t{1} << 40;
// A century: a longer transfer is a clock gone wrong.
constexpr std::int64_t LongestElapsedMs = std::int64_t{100} * 366 * 24 * 3600 * 1000;

// Cuts at the first blank and drops that blank. Two blanks in a row leave an empty word, which
// fails.
bool TakeWord(std::string_view& rest, std::string_view& word) {
  if (rest.empty()) return false;
  const std::size_t blank = rest.find(' ');
  word = rest.substr(0, blank);
  rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
  return !word.empty();
}

template <typename Number>
bool TakeNumber(std::string_view& rest, Number& value, Number largest) {
  std::string_view word;
  if (!TakeWord(rest, word)) return false;
  // from_chars takes no leading blank or plus sign and reports overflow as an error; comparing
  // `end` refuses a number with a tail, such as "5x".
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  return error == std::errc{} && end == word.data() + word.size() && value >= 0 && value <= largest;
}

bool TakeCount(std::string_view& rest, int& value) {
  return TakeNumber(rest, value, std::numeric_limits<int>::max());
}

bool TakeBytes(std::string_view& rest, std::int64_t& value) {
  return TakeNumber(rest, value, LargestCountBytes);
}

std::string Duration(std::int64_t seconds) {
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

}  // namespace

std::string ProgressRecord(const TransferProgress& p) {
  // The name goes out unchecked: one with a blank in it makes a record that ParseProgressRecord
  // refuses.
  return std::string(RecordWord) + " " + std::to_string(p.file) + " " + std::to_string(p.files) +
         " " + std::to_string(p.sent) + " " + std::to_string(p.size) + " " +
         std::to_string(p.total_sent) + " " + std::to_string(p.total_size) + " " + p.name + "\n";
}

bool ParseProgressRecord(std::string_view line, TransferProgress& progress) {
  TransferProgress p;
  std::string_view word;
  if (!TakeWord(line, word) || word != RecordWord) return false;
  if (!TakeCount(line, p.file) || !TakeCount(line, p.files) || !TakeBytes(line, p.sent) ||
      !TakeBytes(line, p.size) || !TakeBytes(line, p.total_sent) ||
      !TakeBytes(line, p.total_size)) {
    return false;
  }
  // The name is all that is left: one word, no blank after it.
  const std::string_view name = line;
  if (name.empty()) return false;
  for (const char c : name) {
    // A blank is 0x20, so this also refuses a further field, a trailing blank and a line end left
    // on.
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  if (p.file < 1 || p.file > p.files || p.sent > p.size || p.total_sent > p.total_size) {
    return false;
  }
  p.name = std::string(name);
  // Assigned after the last check, so a refused line leaves the caller's values as they were.
  progress = p;
  return true;
}

std::string ProgressText(const TransferProgress& p, std::int64_t elapsed_ms) {
  std::string text = "Sending file " + std::to_string(p.file) + " of " + std::to_string(p.files) +
                     ": " + p.name + "   " + std::to_string(p.sent) + " of " +
                     std::to_string(p.size) + " bytes";
  // Held to what a record can say, so that no product below overflows.
  const std::int64_t total_size = std::clamp<std::int64_t>(p.total_size, 0, LargestCountBytes);
  // Needs total_size clamped first: a negative size becomes 0, which forces this to 0 and shows no
  // rate.
  const std::int64_t total_sent = std::clamp<std::int64_t>(p.total_sent, 0, total_size);
  if (elapsed_ms >= ShortestRateMs && total_sent > 0) {
    const std::int64_t cps = total_sent * 1000 / std::min(elapsed_ms, LongestElapsedMs);
    text += "   " + std::to_string(cps) + " cps";
    if (cps > 0) {
      const std::int64_t left = total_size - total_sent;
      // Rounds up: 15360 bytes left at 1841 cps give 17200 / 1841, shown as 0:09.
      text += "   " + Duration((left + cps - 1) / cps) + " left";
    }
  }
  // Cuts from the end, so a long line loses its time left first.
  if (text.size() > ConsoleWidth) text.resize(ConsoleWidth);
  return text;
}
