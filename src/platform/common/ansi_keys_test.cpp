#include "platform/common/ansi_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<int> Keys(const KeyDecoder& decoder) {
  return std::vector<int>(decoder.keys.begin(), decoder.keys.end());
}

// Every sequence arrives whole and is decoded at once.
TEST(AnsiKeys, TerminalSequencesBecomePcKeys) {
  const struct {
    const char* bytes;
    std::vector<int> keys;
  } cases[] = {
      {"a", {'a'}},
      {"U", {'U'}},
      {"\r", {13}},
      {"\n", {13}},  // a terminal sending LF for Enter
      {"\x7f", {8}},
      {"\x08", {8}},
      {"\x03", {3}},
      {"\x13", {19}},  // Ctrl-S is a key
      {"\x1bOP", {0, 59}},
      {"\x1bOS", {0, 62}},
      {"\x1bOA", {0, 72}},
      {"\x1bOZ", {}},
      {"\x1b[A", {0, 72}},
      {"\x1b[B", {0, 80}},
      {"\x1b[C", {0, 77}},
      {"\x1b[D", {0, 75}},
      {"\x1b[H", {0, 71}},
      {"\x1b[F", {0, 79}},
      {"\x1b[1;5C", {0, 77}},  // Ctrl-Right: its modifiers dropped
      {"\x1b[1~", {0, 71}},
      {"\x1b[7~", {0, 71}},
      {"\x1b[2~", {0, 82}},
      {"\x1b[3~", {0, 83}},
      {"\x1b[4~", {0, 79}},
      {"\x1b[8~", {0, 79}},
      {"\x1b[5~", {0, 73}},
      {"\x1b[6~", {0, 81}},
      {"\x1b[11~", {0, 59}},
      {"\x1b[14~", {0, 62}},
      {"\x1b[15~", {0, 63}},
      {"\x1b[17~", {0, 64}},
      {"\x1b[21~", {0, 68}},
      {"\x1b[23~", {0, 133}},
      {"\x1b[24~", {0, 134}},
      {"\x1b[3;2~", {0, 83}},
      {"\x1b[99~", {}},      // names no PC key: dropped whole
      {"\x1b[[A", {0, 59}},  // the Linux console's F1 to F5
      {"\x1b[[E", {0, 63}},
      {"\x1b[[Z", {}},
      {"\x1bx", {27, 'x'}},
      {"\x1b\x1b[A", {27, 0, 72}},
      {"\x1b[1\x07", {27, '[', '1', 7}},  // not a sequence: Escape, then as typed
      {"\x1b[0123456789012345",
       {27, '[', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2', '3', '4',
        '5'}},  // longer than any
      {"ab\x1b[Acd", {'a', 'b', 0, 72, 'c', 'd'}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    FeedKeyBytes(decoder, c.bytes, 1000);
    DecodeKeys(decoder, 1000);
    if (!decoder.raw.empty()) DecodeKeys(decoder, 1000 + EscapeWaitMs);
    EXPECT_EQ(Keys(decoder), c.keys) << testing::PrintToString(std::string(c.bytes));
    EXPECT_TRUE(decoder.raw.empty()) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(AnsiKeys, AnIncompleteSequenceWaitsThenStartsWithEscape) {
  const struct {
    const char* what;
    const char* first;
    long long second_at_ms;  // -1: nothing more comes
    const char* second;
    long long decoded_at_ms;
    std::vector<int> keys;
  } cases[] = {
      {"lone ESC, still waiting", "\x1b", -1, "", 49, {}},
      {"lone ESC, waited out", "\x1b", -1, "", 50, {27}},
      {"sequence in two reads", "\x1b[", 30, "A", 30, {0, 72}},
      {"split after ESC", "\x1b", 49, "OP", 49, {0, 59}},
      {"unfinished CSI waited out", "\x1b[1", -1, "", 60, {27, '[', '1'}},
      {"the rest comes too late", "\x1b", 60, "[A", 60, {27, '[', 'A'}},
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    FeedKeyBytes(decoder, c.first, 0);
    DecodeKeys(decoder, 0);
    EXPECT_TRUE(decoder.keys.empty()) << c.what;
    if (c.second_at_ms >= 0) {
      // What came first is decoded as the clock moves on; the bytes that
      // follow meet what is left of it.
      DecodeKeys(decoder, c.second_at_ms);
      FeedKeyBytes(decoder, c.second, c.second_at_ms);
    }
    DecodeKeys(decoder, c.decoded_at_ms);
    EXPECT_EQ(Keys(decoder), c.keys) << c.what;
  }
}

TEST(AnsiKeys, TheEscapeIsDueFiftyMillisecondsAfterItCame) {
  KeyDecoder decoder;
  EXPECT_EQ(EscapeDueMs(decoder, 0), -1);
  FeedKeyBytes(decoder, "\x1b", 100);
  // A later byte does not move the wait on.
  FeedKeyBytes(decoder, "[", 120);
  DecodeKeys(decoder, 120);
  EXPECT_EQ(EscapeDueMs(decoder, 100), 50);
  EXPECT_EQ(EscapeDueMs(decoder, 130), 20);
  EXPECT_EQ(EscapeDueMs(decoder, 150), 1);  // due now: poll once more, never 0
  EXPECT_EQ(EscapeDueMs(decoder, 400), 1);
  DecodeKeys(decoder, 150);
  EXPECT_EQ(Keys(decoder), (std::vector<int>{27, '['}));
  EXPECT_EQ(EscapeDueMs(decoder, 150), -1);
}

}  // namespace
