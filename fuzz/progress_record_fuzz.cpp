// The sender's progress records, as the door reads them from its pipe: any
// line is taken apart without fault, a record accepted holds together and
// reads back the same, and the console's line for it (or for any counts at
// all, after any time) is made without overflow and fits the screen. The
// door's reading of the whole stream, in pieces of any size, says the list
// was read at most once, keeps no more than a record's worth of an unended
// line, and names only files a record could name.
//
// Input: 8 bytes of elapsed milliseconds, 16 of raw batch counts (sent,
// size), then the pipe's bytes, split at line ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/common/transfer_progress.h"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

constexpr std::int64_t LargestCountBytes = std::int64_t{1} << 40;

void CheckAccepted(const TransferProgress& p, std::int64_t elapsed_ms) {
  Expect(p.file >= 1 && p.file <= p.files);
  Expect(p.sent >= 0 && p.sent <= p.size && p.size <= LargestCountBytes);
  Expect(p.total_sent >= 0 && p.total_sent <= p.total_size && p.total_size <= LargestCountBytes);
  Expect(!p.name.empty());
  for (const char c : p.name) Expect(c > ' ' && c <= '~');
  // What a sender would write for it reads back the same.
  std::string record = ProgressRecord(p);
  Expect(!record.empty() && record.back() == '\n');
  record.pop_back();
  TransferProgress again;
  Expect(ParseProgressRecord(record, again));
  Expect(again.file == p.file && again.files == p.files && again.sent == p.sent &&
         again.size == p.size && again.total_sent == p.total_sent &&
         again.total_size == p.total_size && again.name == p.name);
  Expect(ProgressText(p, elapsed_ms).size() <= 80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 24) return 0;
  std::int64_t elapsed_ms = 0;
  std::int64_t raw[2] = {};
  std::memcpy(&elapsed_ms, data, 8);
  std::memcpy(raw, data + 8, 16);

  // Counts no record could carry still make a line.
  TransferProgress any;
  any.file = 1;
  any.files = 1;
  any.total_sent = raw[0];
  any.total_size = raw[1];
  any.name = "A.ICN";
  Expect(ProgressText(any, elapsed_ms).size() <= 80);

  std::string_view rest(reinterpret_cast<const char*>(data + 24), size - 24);
  SenderRecords records;
  int words = 0;
  records.on_list_read = [&words] { ++words; };
  // The pieces' sizes come from the stream itself.
  for (std::size_t at = 0; at < rest.size();) {
    const std::size_t piece = 1 + static_cast<unsigned char>(rest[at]) % 64;
    TakeSenderBytes(records, rest.substr(at, piece), elapsed_ms);
    at += piece;
  }
  Expect(words <= 1 && records.report.list_read == (words == 1));
  Expect(records.partial.size() <= 512);
  for (const std::string& name : records.report.whole) {
    Expect(!name.empty());
    for (const char c : name) Expect(c > ' ' && c <= '~');
  }
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    TransferProgress p;
    p.name = "untouched";
    if (ParseProgressRecord(line, p)) {
      CheckAccepted(p, elapsed_ms);
    } else {
      Expect(p.name == "untouched");
    }
  }
  return 0;
}
