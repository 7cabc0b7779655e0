#include "platform/common/transfer_progress.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TransferProgress SecondOfFive() {
  TransferProgress p;
  p.file = 2;
  p.files = 5;
  p.sent = 4096;
  p.size = 10240;
  p.total_sent = 5120;
  p.total_size = 20480;
  p.name = "BUTTON.ICN";
  return p;
}

TEST(ProgressRecord, IsOneLineOfBlankSeparatedFields) {
  EXPECT_EQ(ProgressRecord(SecondOfFive()), "progress 2 5 4096 10240 5120 20480 BUTTON.ICN\n");
}

TEST(ProgressRecord, ReadsBackWhatTheSenderWrote) {
  TransferProgress read;
  ASSERT_TRUE(ParseProgressRecord("progress 2 5 4096 10240 5120 20480 BUTTON.ICN", read));
  EXPECT_EQ(read.file, 2);
  EXPECT_EQ(read.files, 5);
  EXPECT_EQ(read.sent, 4096);
  EXPECT_EQ(read.size, 10240);
  EXPECT_EQ(read.total_sent, 5120);
  EXPECT_EQ(read.total_size, 20480);
  EXPECT_EQ(read.name, "BUTTON.ICN");
}

TEST(ProgressRecord, RefusesAnythingElse) {
  const char* lines[] = {
      "",
      "progress",
      "progress 2 5 4096 10240 5120 20480",             // no name
      "progress 2 5 4096 10240 5120 20480 A.ICN more",  // a field too many
      "progress 2 5 4096 10240 5120 20480 A.ICN ",      // trailing blank
      "progres 2 5 4096 10240 5120 20480 A.ICN",
      "progress 0 5 0 10 0 10 A.ICN",                    // files count from 1
      "progress 6 5 0 10 0 10 A.ICN",                    // beyond the batch
      "progress 1 1 11 10 11 10 A.ICN",                  // more sent than the file holds
      "progress 1 1 5 10 12 10 A.ICN",                   // more sent than the batch holds
      "progress 1 1 -5 10 0 10 A.ICN",                   // negative
      "progress 1 1 5x 10 5 10 A.ICN",                   // not a number
      "progress  1 1 5 10 5 10 A.ICN",                   // two blanks
      "progress 1 1 5 10 5 10 A\x1b[2J.ICN",             // a control sequence in the name
      "progress 1 1 5 99999999999999999999 5 10 A.ICN",  // out of range
      // Past 2^40 bytes: no batch of icons; as the pipe brought it,
      // 9223372036854775807 made the rate's arithmetic overflow.
      "progress 1 1 0 1099511627777 0 1099511627777 A.ICN",
      "progress 1 1 0 10 0 9223372036854775807 A.ICN",
      "progress 1 1 9223372036854775807 9223372036854775807 9223372036854775807 "
      "9223372036854775807 X.ICN",
      "progress 2147483648 2147483648 0 10 0 10 A.ICN",
  };
  for (const char* line : lines) {
    TransferProgress read;
    read.name = "untouched";
    EXPECT_FALSE(ParseProgressRecord(line, read)) << line;
    EXPECT_EQ(read.name, "untouched") << line;
  }
}

struct TextCase {
  std::int64_t elapsed_ms;
  std::int64_t total_sent;
  const char* text;
};

TEST(ProgressText, ShowsRateAndTimeLeftOnceThereIsARate) {
  const TextCase cases[] = {
      // Too early for a rate.
      {0, 5120, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes"},
      {999, 5120, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes"},
      {1000, 0, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes"},
      // 5120 bytes in 2.78 s: 1841 cps; 15360 left take 8.34 s, shown as 9.
      {2781, 5120, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   1841 cps   0:09 left"},
      // Exactly 1000 cps, 15360 left: 15.36 s rounded up.
      {5120, 5120, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   1000 cps   0:16 left"},
      // A slow line: 10 cps, 15360 left is 25:36; over an hour shows hours.
      {512000, 5120, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   10 cps   25:36 left"},
      {5120000, 5120,
       "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   1 cps   4:16:00 left"},
      // Under one byte a second: the rate is 0 and no time can be told.
      {10000000, 5120, "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes   0 cps"},
  };
  for (const TextCase& c : cases) {
    TransferProgress p = SecondOfFive();
    p.total_sent = c.total_sent;
    EXPECT_EQ(ProgressText(p, c.elapsed_ms), c.text) << c.elapsed_ms << " ms";
  }
}

TEST(ProgressRecord, TakesByteCountsUpTo2To40) {
  TransferProgress read;
  ASSERT_TRUE(ParseProgressRecord("progress 1 1 0 1099511627776 0 1099511627776 BIG.ICN", read));
  EXPECT_EQ(read.total_size, std::int64_t{1} << 40);
  EXPECT_EQ(ProgressText(read, 1000), "Sending file 1 of 1: BIG.ICN   0 of 1099511627776 bytes");
  read.total_sent = read.total_size / 2;
  // Half of it in a second: 549755813888000 before the division fits. The
  // line is cut at the screen's width.
  EXPECT_EQ(ProgressText(read, 1000),
            "Sending file 1 of 1: BIG.ICN   0 of 1099511627776 bytes   549755813888 cps   0:0");
}

// Values no record can carry still make a line, and no overflow.
TEST(ProgressText, ValuesPastARecordsMakeNoOverflow) {
  TransferProgress p = SecondOfFive();
  p.total_sent = 9223372036854775807;
  p.total_size = 9223372036854775807;
  EXPECT_EQ(ProgressText(p, 9223372036854775807).substr(0, 53),
            "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes");
  p.total_sent = 5;
  p.total_size = -9223372036854775807 - 1;
  EXPECT_EQ(ProgressText(p, 2000), "Sending file 2 of 5: BUTTON.ICN   4096 of 10240 bytes");
}

TEST(ProgressText, TheLastFileDoneLeavesNoTime) {
  TransferProgress p = SecondOfFive();
  p.file = 5;
  p.sent = p.size;
  p.total_sent = p.total_size;
  EXPECT_EQ(ProgressText(p, 4000),
            "Sending file 5 of 5: BUTTON.ICN   10240 of 10240 bytes   5120 cps   0:00 left");
}

TEST(ProgressText, NeverWiderThanTheScreen) {
  TransferProgress p = SecondOfFive();
  p.sent = 999999999999;
  p.size = 999999999999;
  p.total_sent = 999999999999;
  p.total_size = 9999999999999;
  p.file = 2000;
  p.files = 2900;
  EXPECT_EQ(ProgressText(p, 1000).size(), 80u);
}

TEST(WholeRecord, SaysWhichFileOfTheBatchCameWholeAndReadsBack) {
  EXPECT_EQ(WholeRecord(2, 5, "BUTTON.ICN"), "whole 2 5 BUTTON.ICN\n");
  EXPECT_EQ(ListReadRecord(), "list-read\n");
  const struct {
    const char* line;
    bool whole;
  } cases[] = {
      {"whole 2 5 BUTTON.ICN", true}, {"whole 1 1 A.ICN", true},   {"whole 0 5 A.ICN", false},
      {"whole 6 5 A.ICN", false},     {"whole 2 5", false},        {"whole 2 5 A.ICN more", false},
      {"whole 2 5 A\x1b.ICN", false}, {"whole -1 5 A.ICN", false}, {"whole x 5 A.ICN", false},
      {"wholes 2 5 A.ICN", false},
  };
  for (const auto& c : cases) {
    int file = -7;
    int files = -7;
    std::string name = "untouched";
    EXPECT_EQ(ParseWholeRecord(c.line, file, files, name), c.whole) << c.line;
    if (!c.whole) {
      EXPECT_EQ(name, "untouched") << c.line;
    }
  }
  int file = 0;
  int files = 0;
  std::string name;
  ASSERT_TRUE(ParseWholeRecord("whole 2 5 BUTTON.ICN", file, files, name));
  EXPECT_EQ(file, 2);
  EXPECT_EQ(files, 5);
  EXPECT_EQ(name, "BUTTON.ICN");
}

// What the door keeps of a sender's records, however the bytes come: the
// word that the list was read (said to the door once), the files that came
// whole, and the file under way when the records ended.
TEST(SenderRecords, KeepWhatTheRecordsSay) {
  const struct {
    const char* what;
    std::vector<std::string> pieces;
    int words;
    std::vector<std::string> whole;
    const char* under_way;
  } cases[] = {
      {"a whole batch",
       {"list-read\nprogress 1 2 0 10 0 20 A.ICN\n", "whole 1 2 A.ICN\n",
        "progress 2 2 0 10 10 20 B.ICN\nwhole 2 2 B.ICN\n"},
       1,
       {"A.ICN", "B.ICN"},
       ""},
      {"a batch that broke off in its second file",
       {"list-read\n", "progress 1 2 10 10 10 20 A.ICN\nwhole 1 2 A.ICN\n",
        "progress 2 2 4 10 14 20 B.ICN\n"},
       1,
       {"A.ICN"},
       "B.ICN"},
      {"records split anywhere", {"li", "st-read\nwho", "le 1 1 A.ICN", "\n"}, 1, {"A.ICN"}, ""},
      {"the word twice, a whole record twice",
       {"list-read\nlist-read\nwhole 1 2 A.ICN\nwhole 1 2 A.ICN\n"},
       1,
       {"A.ICN"},
       ""},
      {"lines that are no record of ours",
       {"hello\nlist-read \nwhole 1 2\nLIST-READ\nprogress 1\n"},
       0,
       {},
       ""},
      {"a record's tail after an overlong line", {std::string(600, 'x'), "list-read\n"}, 0, {}, ""},
      {"no line end yet", {"list-read"}, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SenderRecords records;
    int words = 0;
    records.on_list_read = [&words] { ++words; };
    for (const std::string& piece : c.pieces) TakeSenderBytes(records, piece, 0);
    EXPECT_EQ(words, c.words) << c.what;
    EXPECT_EQ(records.report.list_read, c.words > 0) << c.what;
    EXPECT_EQ(records.report.whole, c.whole) << c.what;
    EXPECT_EQ(records.report.under_way, c.under_way) << c.what;
  }
}

}  // namespace
