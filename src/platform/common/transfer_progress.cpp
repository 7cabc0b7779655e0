#include "platform/common/transfer_progress.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "platform/console.h"

namespace {

constexpr std::string_view RecordWord = "progress";
constexpr std::string_view ListReadWord = "list-read";
constexpr std::string_view WholeWord = "whole";
// A record is a short line; anything longer is no record of ours.
constexpr std::size_t LongestRecordBytes = 512;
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

// The name ends a record: one word of printable characters, no blank after it.
bool IsRecordName(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  return true;
}

}  // namespace

std::string ProgressRecord(const TransferProgress& p) {
  // The name goes out unchecked: one with a blank in it makes a record that ParseProgressRecord
  // refuses.
  return std::string(RecordWord) + " " + std::to_string(p.file) + " " + std::to_string(p.files) +
         " " + std::to_string(p.sent) + " " + std::to_string(p.size) + " " +
         std::to_string(p.total_sent) + " " + std::to_string(p.total_size) + " " + p.name + "\n";
}

std::string ListReadRecord() {
  return std::string(ListReadWord) + "\n";
}

std::string WholeRecord(int file, int files, std::string_view name) {
  return std::string(WholeWord) + " " + std::to_string(file) + " " + std::to_string(files) + " " +
         std::string(name) + "\n";
}

bool ParseWholeRecord(std::string_view line, int& file, int& files, std::string& name) {
  std::string_view word;
  int f = 0;
  int n = 0;
  if (!TakeWord(line, word) || word != WholeWord || !TakeCount(line, f) || !TakeCount(line, n) ||
      f < 1 || f > n || !IsRecordName(line)) {
    return false;
  }
  file = f;
  files = n;
  name = std::string(line);
  return true;
}

namespace {

void TakeRecordLine(SenderRecords& records, std::string_view line, TransferProgress& latest,
                    bool& have_progress) {
  SenderReport& report = records.report;
  TransferProgress progress;
  int file = 0;
  int files = 0;
  std::string name;
  if (ParseProgressRecord(line, progress)) {
    report.under_way = progress.name;
    records.under_way_file = progress.file;
    latest = progress;
    have_progress = true;
  } else if (line == ListReadWord) {
    if (!report.list_read) {
      report.list_read = true;
      if (records.on_list_read) records.on_list_read();
    }
  } else if (ParseWholeRecord(line, file, files, name)) {
    // A record said twice counts once.
    if (file != records.last_whole_file) report.whole.push_back(name);
    records.last_whole_file = file;
    if (file == records.under_way_file) report.under_way.clear();
  }
}

}  // namespace

void TakeSenderBytes(SenderRecords& records, std::string_view bytes, std::int64_t now_ms) {
  // Only the latest progress among what came is worth showing.
  TransferProgress latest;
  bool have_progress = false;
  records.partial.append(bytes);
  std::size_t end;
  while ((end = records.partial.find('\n')) != std::string::npos) {
    // The rest of a line too long to be a record is no record either.
    if (!records.overlong) {
      TakeRecordLine(records, std::string_view(records.partial).substr(0, end), latest,
                     have_progress);
    }
    records.overlong = false;
    records.partial.erase(0, end + 1);
  }
  if (records.partial.size() > LongestRecordBytes) {
    records.partial.clear();
    records.overlong = true;
  }
  if (!have_progress) return;
  if (records.first_progress_ms < 0) records.first_progress_ms = now_ms;
  ShowProgressLine(ProgressText(latest, now_ms - records.first_progress_ms));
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
  if (!IsRecordName(name)) return false;
  if (p.file < 1 || p.file > p.files || p.sent > p.size || p.total_sent > p.total_size) {
    return false;
  }
  p.name = std::string(name);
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
