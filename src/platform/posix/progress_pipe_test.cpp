#include "platform/posix/progress_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/common/transfer_progress.h"
#include "platform/console.h"

namespace {

// The console's top row, where the sender's progress is shown.
std::string TopRow() {
  std::string row;
  for (int column = 1; column <= 80; ++column) row += static_cast<char>(ScreenChar(column, 1));
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

class ProgressPipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartConsole();
    ASSERT_TRUE(OpenProgressPipe(pipe_));
    // As the door reads it.
    pipe_.take = [this](std::string_view bytes) { TakeSenderBytes(records_, bytes, 0); };
    // As the door has it once the sender runs: the sender holds the write end.
    writer_ = dup(pipe_.write_fd);
    ProgressPipeForked(pipe_);
    fcntl(writer_, F_SETFL, O_NONBLOCK);
  }
  void TearDown() override {
    if (writer_ >= 0) close(writer_);
    CloseProgressPipe(pipe_);
  }
  void Write(const std::string& bytes) {
    ASSERT_EQ(write(writer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int Waiting() {
    int count = 0;
    ioctl(pipe_.read_fd, FIONREAD, &count);
    return count;
  }

  ProgressPipe pipe_;
  SenderRecords records_;
  int writer_ = -1;
};

// A sender writing without end (one writing /dev/zero there took the door
// to 325 MB): each wake takes a few KiB, and keeps no more than a record's
// worth of a line that never ends.
TEST_F(ProgressPipeTest, EachWakeTakesAFewKilobytesAndKeepsNoOverlongLine) {
  const std::string junk(4096, '\0');
  std::size_t written = 0;
  while (write(writer_, junk.data(), junk.size()) > 0) written += junk.size();
  ASSERT_GE(written, 32768u);
  EXPECT_EQ(TakeProgress(pipe_), 8192u);
  EXPECT_GE(static_cast<std::size_t>(Waiting()), written - 8192);
  EXPECT_LE(records_.partial.size(), 512u);
  while (Waiting() > 0) TakeProgress(pipe_);
  EXPECT_LE(records_.partial.size(), 512u);
  EXPECT_EQ(TakeProgress(pipe_), 0u) << "nothing more had come";
  EXPECT_EQ(TopRow(), "");
}

TEST_F(ProgressPipeTest, ShowsTheLatestWholeRecordAndNoTailOfAnOverlongLine) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"progress 1 2 0 10 0 30 A.ICN\nprogress 2 2 5 20 15 30 B.ICN\n",
       "Sending file 2 of 2: B.ICN   5 of 20 bytes"},
      // A record in two pieces is whole once its line end has come.
      {"progress 1 1 3 9 3 9 C.ICN", ""},
      {"\n", "Sending file 1 of 1: C.ICN   3 of 9 bytes"},
      // The end of a line far too long, read in another piece, is no record.
      {std::string(6000, 'x') + "progress 1 1 4 9 4 9 D.ICN\n", ""},
      {"progress 1 1 5 9 5 9 E.ICN\n", "Sending file 1 of 1: E.ICN   5 of 9 bytes"},
  };
  for (const Case& c : cases) {
    StartConsole();
    Write(c.bytes);
    while (Waiting() > 0) TakeProgress(pipe_);
    EXPECT_EQ(TopRow(), c.shown) << c.bytes.substr(0, 40);
  }
}

}  // namespace
