#include "platform/common/ansi_keys.h"

#include <cstddef>

namespace {

void PushScan(std::deque<std::uint8_t>& keys, std::uint8_t scan) {
  keys.push_back(0);
  keys.push_back(scan);
}

// The scan code of a key whose sequence ends in `c`, after "ESC O" or a
// CSI's parameters, 0 when none.
std::uint8_t LetterScan(char c) {
  switch (c) {
    case 'P':
      return 59;
    case 'Q':
      return 60;
    case 'R':
      return 61;
    case 'S':
      return 62;
    case 'A':
      return 72;
    case 'B':
      return 80;
    case 'C':
      return 77;
    case 'D':
      return 75;
    case 'H':
      return 71;
    case 'F':
      return 79;
    default:
      return 0;
  }
}

// The scan code of a CSI sequence "ESC [ params final", 0 when none.
std::uint8_t CsiScan(std::string_view params, char final) {
  // Terminals end arrows, Home, End and F1-F4 with the same letters in both
  // forms; only "~" keys are told apart by their number.
  if (final != '~') return LetterScan(final);
  int first = 0;
  for (char c : params) {
    if (c < '0' || c > '9') break;
    first = first * 10 + (c - '0');
    if (first > 1000) break;
  }
  switch (first) {
    case 1:
    case 7:
      return 71;
    case 2:
      return 82;
    case 3:
      return 83;
    case 4:
    case 8:
      return 79;
    case 5:
      return 73;
    case 6:
      return 81;
    case 11:
      return 59;
    case 12:
      return 60;
    case 13:
      return 61;
    case 14:
      return 62;
    case 15:
      return 63;
    case 17:
      return 64;
    case 18:
      return 65;
    case 19:
      return 66;
    case 20:
      return 67;
    case 21:
      return 68;
    case 23:
      return 133;
    case 24:
      return 134;
    default:
      return 0;
  }
}

// Bytes taken from the front of `raw` for one key (queued in `keys`); 0
// when the sequence there is not complete yet.
std::size_t TakeKey(std::string_view raw, std::deque<std::uint8_t>& keys) {
  const auto byte = static_cast<std::uint8_t>(raw[0]);
  if (byte != 27) {
    if (byte == 127 || byte == 8) {
      keys.push_back(8);
    } else if (byte == 10) {
      keys.push_back(13);
    } else {
      keys.push_back(byte);
    }
    return 1;
  }
  if (raw.size() < 2) return 0;
  if (raw[1] == 'O') {
    if (raw.size() < 3) return 0;
    if (const std::uint8_t scan = LetterScan(raw[2])) PushScan(keys, scan);
    return 3;
  }
  if (raw[1] != '[') {
    keys.push_back(27);
    return 1;
  }
  if (raw.size() < 3) return 0;
  if (raw[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A to E
    if (raw.size() < 4) return 0;
    if (raw[3] >= 'A' && raw[3] <= 'E')
      PushScan(keys, static_cast<std::uint8_t>(59 + (raw[3] - 'A')));
    return 4;
  }
  constexpr std::size_t LongestSequence = 16;
  for (std::size_t i = 2; i < raw.size(); ++i) {
    const auto c = static_cast<std::uint8_t>(raw[i]);
    if (c >= 0x40 && c <= 0x7E) {
      if (const std::uint8_t scan = CsiScan(raw.substr(2, i - 2), static_cast<char>(c))) {
        PushScan(keys, scan);
      }
      return i + 1;
    }
    if (c < 0x20 || c > 0x3F || i >= LongestSequence) {
      // Not a sequence: the Escape key, then the bytes as typed.
      keys.push_back(27);
      return 1;
    }
  }
  return 0;
}

}  // namespace

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, long long now_ms) {
  if (decoder.raw.empty()) decoder.raw_since_ms = now_ms;
  decoder.raw.append(bytes);
}

void DecodeKeys(KeyDecoder& decoder, long long now_ms) {
  while (!decoder.raw.empty()) {
    std::size_t used = TakeKey(decoder.raw, decoder.keys);
    if (used == 0) {
      if (now_ms - decoder.raw_since_ms < EscapeWaitMs) return;
      decoder.keys.push_back(27);
      used = 1;
    }
    decoder.raw.erase(0, used);
    decoder.raw_since_ms = now_ms;
  }
}

long long EscapeDueMs(const KeyDecoder& decoder, long long now_ms) {
  if (decoder.raw.empty()) return -1;
  const long long due = decoder.raw_since_ms + EscapeWaitMs - now_ms;
  return due < 1 ? 1 : due;
}
