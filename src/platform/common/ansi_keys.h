// Keys from an ANSI (VT) terminal as the PC keyboard gives them: bytes and
// the time they came in, PC key codes out. Pure: the host reads the
// terminal and feeds what it read.
//
//   EscapeWaitMs     how long a lone ESC waits to become the Escape key
//   KeyDecoder       bytes not yet whole keys, and keys ready
//   FeedKeyBytes     bytes read at a moment
//   DecodeKeys       whole sequences into keys
//   EscapeDueMs      how long until a waiting ESC is the Escape key
//
// A PC key is one code, or 0 and then the scan code for function and cursor
// keys (F1 0 59, Up 0 72, Delete 0 83). DEL and BS are 8, LF is 13, and a
// sequence that names no PC key is dropped whole.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

constexpr int EscapeWaitMs = 50;

struct KeyDecoder {
  std::string raw;             // bytes read but not yet whole keys
  long long raw_since_ms = 0;  // when the front of `raw` started waiting
  std::deque<std::uint8_t> keys;
};

void FeedKeyBytes(KeyDecoder& decoder, std::string_view bytes, long long now_ms);
// An incomplete sequence that has waited EscapeWaitMs by `now_ms` starts
// with the Escape key, and the bytes after it count as typed.
void DecodeKeys(KeyDecoder& decoder, long long now_ms);
// Milliseconds from `now_ms` until DecodeKeys would take a waiting ESC for
// the Escape key (at least 1); -1 when no bytes wait.
long long EscapeDueMs(const KeyDecoder& decoder, long long now_ms);
