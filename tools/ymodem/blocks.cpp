// Checks and blocks as they go on the wire.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ymodem.h"

namespace {

// The lowest three bits come out first, so digits are put in at the front: 8 gives "10". The loop
// body runs once even for zero, which gives "0".
std::string Octal(std::uint64_t value) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 7)));
    value >>= 3;
  } while (value != 0);
  return digits;
}

// Appends the block's check: CRC-16 high byte first, or the checksum.
void AppendCheck(std::string& block, std::string_view data, bool crc) {
  if (crc) {
    const std::uint16_t check = Crc16(data);
    block += static_cast<char>(check >> 8);
    block += static_cast<char>(check & 0xFF);
  } else {
    block += static_cast<char>(Checksum8(data));
  }
}

// Data must be exactly 128 or 1024 bytes, because the start byte is all that tells the receiver
// the length. The 5 covers start, number, complement and a check of up to two bytes.
std::string Framed(std::uint8_t number, const std::string& data, bool crc) {
  std::string block;
  block.reserve(data.size() + 5);
  block += data.size() == 1024 ? Stx : Soh;
  block += static_cast<char>(number);
  block += static_cast<char>(0xFF - number);
  block += data;
  AppendCheck(block, data, crc);
  return block;
}

// Reads a number at `at` in `text`, skipping blanks before it; false when
// there is none.
bool ReadNumber(std::string_view text, std::size_t& at, int base, std::uint64_t& value) {
  while (at < text.size() && text[at] == ' ') ++at;
  // Taken after the blanks, so blanks alone do not count as a number. On success `at` rests just
  // past the last digit, where the next call goes on.
  const std::size_t first = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] < '0' + base) {
    // Far beyond any file; also keeps the value within std::int64_t.
    if (value >= (std::uint64_t{1} << 59)) return false;
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(text[at] - '0');
    ++at;
  }
  return at > first;
}

}  // namespace

std::uint16_t Crc16(std::string_view bytes) {
  std::uint16_t crc = 0;
  for (const char byte : bytes) {
    // Each byte enters at the top and is shifted out high bit first; the casts to 16 bits drop
    // what integer promotion would keep above them.
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(byte) << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

std::uint8_t Checksum8(std::string_view bytes) {
  std::uint8_t sum = 0;
  for (const char byte : bytes)
    sum = static_cast<std::uint8_t>(sum + static_cast<std::uint8_t>(byte));
  return sum;
}

std::string HeaderBlock(const SendFile& file, std::int64_t size, std::size_t files_left,
                        std::int64_t bytes_left, bool crc) {
  std::string data = file.name;
  data += '\0';
  // Size is decimal, time and mode are octal: 1024 bytes, time 8 and mode 0644 start the fields as
  // "1024 10 644". A negative time is sent as 0, as the unsigned cast would make it huge.
  data += std::to_string(size) + " " +
          Octal(static_cast<std::uint64_t>(std::max<std::int64_t>(0, file.mtime_s))) + " " +
          Octal(file.mode) + " 0 " + std::to_string(files_left) + " " + std::to_string(bytes_left);
  // A name too long for 128 bytes (never a DOS name) takes a 1K block 0.
  data.resize(data.size() < 128 ? 128 : 1024, '\0');
  return Framed(0, data, crc);
}

// The empty name is the signal: ReadHeader returns it as such, and the receiver then ends the
// batch.
std::string EndOfBatchBlock(bool crc) {
  return Framed(0, std::string(128, '\0'), crc);
}

// block_size must not be below data.size(), or the resize would cut data off. The padding travels
// as data; the receiver trims it by the size in the header.
std::string DataBlock(std::uint8_t number, std::string_view data, std::size_t block_size,
                      bool crc) {
  std::string padded(data);
  padded.resize(block_size, PadByte);
  return Framed(number, padded, crc);
}

// Fields are read in order and reading stops at the first one missing, leaving it and the later
// ones at their defaults. "1024 10 644" gives size 1024, time 8 and mode 420.
ReceivedHeader ReadHeader(std::string_view data) {
  ReceivedHeader header;
  const std::size_t name_end = data.find('\0');
  header.name = std::string(data.substr(0, name_end));
  if (name_end == std::string_view::npos) return header;
  std::string_view fields = data.substr(name_end + 1);
  fields = fields.substr(0, fields.find('\0'));
  std::size_t at = 0;
  std::uint64_t value = 0;
  if (!ReadNumber(fields, at, 10, value)) return header;
  header.size = static_cast<std::int64_t>(value);
  if (!ReadNumber(fields, at, 8, value)) return header;
  header.mtime_s = static_cast<std::int64_t>(value);
  if (!ReadNumber(fields, at, 8, value)) return header;
  header.mode = static_cast<std::uint32_t>(value);
  return header;
}
