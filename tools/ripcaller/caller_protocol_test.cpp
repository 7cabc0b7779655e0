/*
 * Pins down the terminal's plain-value functions with tables of cases: door bytes to lines, lines
 * to commands, the text of answers, file times and options. Most tests loop over literal rows,
 * call the function under test and attach the row's input or label to each expectation, so a
 * failure names its case. No line, process or file is opened, but the clock test changes the
 * process-wide TZ variable and has to put it back before it ends.
 */
#include "caller_protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../../tests/e2e/visible_bytes.h"

namespace {

// The chunks of one case go through the same assembler in turn, so whatever a chunk leaves
// unfinished has to survive in pending until the next call.
TEST(TakeLines, SplitsAtCrLfAcrossChunks) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    std::string left;
  };
  // Traced for "ab\r" then "\nc\r\n": the first call completes nothing, as the CR may still be
  // followed by LF; the second returns "ab" and "c" and leaves pending empty. The transfer rows
  // are split after \x1b because a hex escape takes in every hex digit that follows, so "\x1b06"
  // in one literal would not be ESC and "06".
  const Case cases[] = {
      {{"abc\r\n"}, {"abc"}, ""},
      {{"ab\r", "\nc\r\n"}, {"ab", "c"}, ""},
      {{"ab", "\r", "\n"}, {"ab"}, ""},
      {{"\x0c\r\n!|*\r\nTesting"}, {"\x0c", "!|*"}, "Testing"},
      {{"a\rb\r\n"}, {"a\rb"}, ""},
      {{"a\nb\r\n"}, {"a\nb"}, ""},
      {{"\r\n\r\n"}, {"", ""}, ""},
      {{"!|w0000000011", "!|c0A\r\n"}, {"!|w0000000011!|c0A"}, ""},
      {{"RIP?\x1b[!\r", "\n"}, {"RIP?\x1b[!"}, ""},
      // A block-transfer request ends at its CR; what follows is the
      // transfer's, an LF after it too.
      {{"!|*\r\n!|9\x1b"
        "06040000<>\r"},
       {"!|*",
        "!|9\x1b"
        "06040000<>"},
       ""},
      {{"!|9\x1b"
        "0504",
        "0000<>", "\r"},
       {"!|9\x1b"
        "05040000<>"},
       ""},
      {{"!|9\x1b"
        "05040000<>\r\n"},
       {"!|9\x1b"
        "05040000<>"},
       "\n"},
      {{"!|9\x1b"
        "05040000<>\r\x01\xfe\xff"},
       {"!|9\x1b"
        "05040000<>"},
       "\x01\xfe\xff"},
      {{"!|9",
        "\x1b"
        "06040000<>\r"},
       {"!|9\x1b"
        "06040000<>"},
       ""},
  };
  for (const Case& c : cases) {
    LineAssembler assembler;
    std::vector<std::string> lines;
    for (const std::string& chunk : c.chunks) {
      for (std::string& line : TakeLines(assembler, chunk)) lines.push_back(line);
    }
    // Each chunk gets its own brackets, since two rows can hold the same bytes and differ only in
    // where they are cut.
    std::string input;
    for (const std::string& chunk : c.chunks) input += "[" + Visible(chunk) + "]";
    EXPECT_EQ(lines, c.lines) << input;
    // The remainder matters as much as the lines: after a transfer request it holds the first
    // bytes meant for the receiver, such as \x01\xfe\xff.
    EXPECT_EQ(assembler.pending, c.left) << input;
  }
}

TEST(TakeLines, ThrowsAwayAnEndlessLine) {
  LineAssembler assembler;
  // One byte over the limit, 65537 in all. The next expectation shows that the noise is dropped
  // and not kept: otherwise "next" would come back with the x's in front of it.
  EXPECT_TRUE(TakeLines(assembler, std::string(LongestLine + 1, 'x')).empty());
  EXPECT_EQ(TakeLines(assembler, "next\r\n"), std::vector<std::string>{"next"});
}

TEST(ReadDoorCommand, TellsTheCommandsATerminalAnswers) {
  struct Case {
    std::string line;
    DoorCommandKind kind;
    int mode;
    int protocol;
    std::string name;
  };
  // A file query with an empty name is still a query, while "!|1F03" lacks the "0000" after its
  // mode and is nothing. -1 marks a field that the kind of command does not fill.
  const Case cases[] = {
      {"RIP?\x1b[!", DoorCommandKind::DetectionQuery, -1, -1, ""},
      {"Testing for RIP terminal Program......", DoorCommandKind::None, -1, -1, ""},
      {"!|1F030000BUTTON.ICN", DoorCommandKind::FileQuery, 3, -1, "BUTTON.ICN"},
      {"!|1F030000", DoorCommandKind::FileQuery, 3, -1, ""},
      {"!|1F000000A.ICN", DoorCommandKind::FileQuery, 0, -1, "A.ICN"},
      {"!|1F03", DoorCommandKind::None, -1, -1, ""},
      {"!|@2F1HProcessing - BUTTON.ICN", DoorCommandKind::None, -1, -1, ""},
      {"!|1UA65E00002B00<>Skip update<>s^M", DoorCommandKind::UpdateOffer, -1, -1, ""},
      {"!|1U3F5E00002D00<>Update now<>u^M", DoorCommandKind::None, -1, -1, ""},
      {"!|9\x1b"
       "05040000<>",
       DoorCommandKind::BlockTransfer, 0, 5, ""},
      {"!|9\x1b"
       "07050000NAME.ICN<>",
       DoorCommandKind::BlockTransfer, 0, 7, "NAME.ICN"},
      {"!|0\x1b"
       "07050000<>",
       DoorCommandKind::None, -1, -1, ""},
      {"!|9\x1b"
       "05",
       DoorCommandKind::None, -1, -1, ""},
  };
  for (const Case& c : cases) {
    const DoorCommand command = ReadDoorCommand(c.line);
    EXPECT_EQ(command.kind, c.kind) << Visible(c.line);
    // The other fields are compared only when the kind is right, so a wrong kind gives one failure
    // instead of four; for None they are not checked at all.
    if (command.kind == c.kind && c.kind != DoorCommandKind::None) {
      EXPECT_EQ(command.mode, c.mode) << Visible(c.line);
      EXPECT_EQ(command.protocol, c.protocol) << Visible(c.line);
      EXPECT_EQ(command.name, c.name) << Visible(c.line);
    }
  }
}

// Takes calendar numbers and stores them as std::tm counts them, years from 1900 and months from
// 0: 2005, 3 becomes 105 and 2. Weekday, day of the year and the daylight flag stay zero.
std::tm Time(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  return time;
}

TEST(FileQueryReply, HasTheFormTheDoorTakesApart) {
  struct Case {
    std::int64_t size;
    std::tm time;
    std::string line_end;
    std::string reply;
  };
  // Single digits are padded to two, the size is not padded, and the year is cut to two digits, so
  // 2100 gives 00.
  const Case cases[] = {
      {1234, Time(2005, 3, 7, 9, 5, 4), "\r", "1.1234.03/07/05.09:05:04\r"},
      {0, Time(1993, 12, 31, 23, 59, 58), "\r\n", "1.0.12/31/93.23:59:58\r\n"},
      {70000, Time(2100, 1, 1, 0, 0, 0), "\r", "1.70000.01/01/00.00:00:00\r"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileFoundReply(c.size, c.time, c.line_end), c.reply) << c.reply;
  }
  EXPECT_EQ(FileMissingReply("\r"), "0\r");
  EXPECT_EQ(FileMissingReply("\r\n"), "0\r\n");
}

// 31 Dec 2024, 23:59:58 and 59 UTC: 18:59 in New York, by its POSIX rule.
TEST(EvenSecondTime, TellsEitherClockWithTheSecondsRoundedDown) {
  const char* before = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer getenv returned. Afterwards `before`
  // serves only to tell whether TZ was set.
  const std::string saved = before != nullptr ? before : "";
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  // Years count from 1900 and months from 0, so 124 and 11 are December 2024. Minute 59 and second
  // 58 hold for every row and are checked in the loop.
  struct Case {
    std::time_t time;
    ReplyClock clock;
    int year, month, day, hour;
  } cases[] = {
      {1735689598, ReplyClock::Universal, 124, 11, 31, 23},
      {1735689599, ReplyClock::Universal, 124, 11, 31, 23},
      {1735689598, ReplyClock::Local, 124, 11, 31, 18},
      {1735689599, ReplyClock::Local, 124, 11, 31, 18},
  };
  for (const Case& c : cases) {
    const std::tm even = EvenSecondTime(c.time, c.clock);
    const std::string label =
        std::to_string(c.time) + (c.clock == ReplyClock::Universal ? " universal" : " local");
    EXPECT_EQ(even.tm_year, c.year) << label;
    EXPECT_EQ(even.tm_mon, c.month) << label;
    EXPECT_EQ(even.tm_mday, c.day) << label;
    EXPECT_EQ(even.tm_hour, c.hour) << label;
    EXPECT_EQ(even.tm_min, 59) << label;
    EXPECT_EQ(even.tm_sec, 58) << label;
  }
  // The checks above are EXPECTs, which do not leave the test, so a failed one still reaches this
  // restoring of TZ.
  if (before != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// A terminal answers as RIPterm does (universal time, CR) unless given a
// zone, in which it answers as SyncTERM does (CR LF); a line end given
// holds either way.
TEST(ParseCallerOptions, AZoneAnswersWithCrLfUnlessToldOtherwise) {
  // The order of options is part of the test: --cr before --zone must not be overwritten by the
  // zone's CR LF.
  struct Case {
    std::vector<const char*> argv;
    std::string zone;
    std::string line_end;
  } cases[] = {
      {{"ripcaller"}, "", "\r"},
      {{"ripcaller", "--crlf"}, "", "\r\n"},
      {{"ripcaller", "--zone", "CET-1CEST,M3.5.0,M10.5.0/3"}, "CET-1CEST,M3.5.0,M10.5.0/3", "\r\n"},
      {{"ripcaller", "--cr", "--zone", "JST-9"}, "JST-9", "\r"},
      {{"ripcaller", "--zone", "JST-9", "--cr"}, "JST-9", "\r"},
      {{"ripcaller", "--zone", "JST-9", "--crlf"}, "JST-9", "\r\n"},
  };
  for (const Case& c : cases) {
    CallerOptions options;
    std::string error;
    std::string shown;
    for (const char* arg : c.argv) shown += std::string(arg) + " ";
    // Ends the whole test on failure, as options left by a refused command line say nothing worth
    // comparing.
    ASSERT_TRUE(ParseCallerOptions(static_cast<int>(c.argv.size()), c.argv.data(), options, error))
        << shown << error;
    EXPECT_EQ(options.zone, c.zone) << shown;
    EXPECT_EQ(options.line_end, c.line_end) << shown;
  }
}

TEST(ParseCallerOptions, ReadsSettingsAndRefusesBadOnes) {
  {
    const char* argv[] = {"ripcaller",  "--icons",
                          "/tmp/x",     "--crlf",
                          "--answer",   "s",
                          "--no-rip",   "--fd",
                          "5",          "--hangup-at-query",
                          "2",          "--timeout",
                          "30",         "--record",
                          "rec",        "--no-transfer",
                          "--receiver", "rb"};
    CallerOptions options;
    std::string error;
    ASSERT_TRUE(ParseCallerOptions(std::size(argv), argv, options, error)) << error;
    EXPECT_EQ(options.icon_dir, "/tmp/x");
    EXPECT_EQ(options.line_end, "\r\n");
    EXPECT_EQ(options.answer, OfferAnswer::Skip);
    EXPECT_FALSE(options.answers_rip);
    EXPECT_EQ(options.fd, 5);
    EXPECT_EQ(options.hangup_at_query, 2);
    EXPECT_EQ(options.timeout_s, 30);
    EXPECT_EQ(options.record_path, "rec");
    EXPECT_FALSE(options.takes_transfers);
    EXPECT_EQ(options.receiver, CallerReceiver::Rb);
  }
  {
    // The program name alone is a valid command line and keeps the default receiver.
    const char* argv[] = {"ripcaller"};
    CallerOptions options;
    std::string error;
    ASSERT_TRUE(ParseCallerOptions(std::size(argv), argv, options, error)) << error;
    EXPECT_EQ(options.receiver, CallerReceiver::Builtin);
  }
  // Covers values out of range, trailing characters after a number ("3x"), unknown words, missing
  // values, and two ways of getting a line asked for at once (--fd with --slave-path-file).
  const std::vector<std::vector<const char*>> bad = {
      {"ripcaller", "--answer", "x"},
      {"ripcaller", "--timeout", "0"},
      {"ripcaller", "--fd", "-1"},
      {"ripcaller", "--fd", "3x"},
      {"ripcaller", "--bogus"},
      {"ripcaller", "--icons"},
      {"ripcaller", "--fd", "3", "--slave-path-file", "f"},
      {"ripcaller", "--hangup-at-query", "0"},
      {"ripcaller", "--receiver", "sz"},
      {"ripcaller", "--zone", ""},
      {"ripcaller", "--zone"},
  };
  for (const auto& argv : bad) {
    CallerOptions options;
    std::string error;
    std::string shown;
    for (const char* arg : argv) shown += std::string(arg) + " ";
    EXPECT_FALSE(ParseCallerOptions(static_cast<int>(argv.size()), argv.data(), options, error))
        << shown;
    // A refusal must also say why, because main prints this text before the usage.
    EXPECT_FALSE(error.empty()) << shown;
  }
}

}  // namespace
