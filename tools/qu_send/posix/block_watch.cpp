#include "block_watch.h"

#include <charconv>

namespace {

constexpr std::uint8_t Soh = 0x01;  // 128-byte packet
constexpr std::uint8_t Stx = 0x02;  // 1024-byte packet
constexpr std::uint8_t Eot = 0x04;
constexpr std::uint8_t Ack = 0x06;
constexpr std::uint8_t Nak = 0x15;

enum Stage { Between = 0, BlockNumber, Complement, Data, Check };

void StartFile(BlockWatch& w) {
  const std::string& data = w.header;
  const std::size_t name_end = data.find('\0');
  const std::string name = data.substr(0, name_end);
  if (name.empty()) {
    w.batch_done = true;
    return;
  }
  ++w.file;
  w.name = name;
  w.size = 0;
  w.sent = 0;
  w.file_done = false;
  w.last_data_block = -1;
  w.expect_header = false;
  if (name_end == std::string::npos) return;
  const char* size_start = data.data() + name_end + 1;
  std::from_chars(size_start, data.data() + data.size(), w.size);
  if (w.size < 0) w.size = 0;
}

void PacketDone(BlockWatch& w) {
  if (w.block == 0 && w.expect_header) {
    StartFile(w);
    return;
  }
  // Block 0 again before any data: the header was sent once more.
  if (w.file == 0 || w.file_done || (w.block == 0 && w.last_data_block < 0)) return;
  if (w.block == w.last_data_block) return;  // sent again after a NAK
  w.last_data_block = w.block;
  w.sent += static_cast<std::int64_t>(w.length);
  // The last packet is padded out.
  if (w.size > 0 && w.sent > w.size) w.sent = w.size;
}

void Take(BlockWatch& w, std::uint8_t byte) {
  switch (w.stage) {
    case Between:
      if (byte == Soh || byte == Stx) {
        w.length = byte == Soh ? 128 : 1024;
        w.stage = BlockNumber;
      } else if (byte == Eot && w.file > 0 && !w.file_done) {
        w.file_done = true;
        if (w.size > 0) w.sent = w.size;
        w.expect_header = true;
      }
      return;
    case BlockNumber:
      w.block = byte;
      w.stage = Complement;
      return;
    case Complement:
      w.complement = byte;
      if (static_cast<std::uint8_t>(w.block + w.complement) != 0xFF) {
        w.stage = Between;  // not a packet after all
        return;
      }
      w.have = 0;
      w.header.clear();
      w.stage = Data;
      return;
    case Data:
      if (w.block == 0 && w.expect_header) w.header += static_cast<char>(byte);
      if (++w.have == w.length) {
        w.have = 0;
        w.stage = Check;
      }
      return;
    case Check:
      if (++w.have == (w.crc ? 2u : 1u)) {
        w.stage = Between;
        PacketDone(w);
      }
      return;
  }
}

}  // namespace

// Only the first start chooses: later NAKs ask for a packet again. Between a
// file's EOT and the next block 0 the only ACK is the one of its end (a NAK
// there asks for the EOT again).
void WatchReceiverByte(BlockWatch& watch, std::uint8_t byte) {
  if (byte == Ack && watch.file_done && watch.whole < watch.file) watch.whole = watch.file;
  if (watch.start_seen) return;
  if (byte != 'C' && byte != 'G' && byte != Nak) return;
  watch.start_seen = true;
  watch.crc = byte != Nak;
}

void WatchSenderBytes(BlockWatch& watch, std::string_view bytes) {
  for (const char c : bytes) Take(watch, static_cast<std::uint8_t>(c));
}
