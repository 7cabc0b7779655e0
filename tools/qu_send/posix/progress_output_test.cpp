/*
 * Drives the progress report through real descriptors and compares the exact text that comes out.
 * The fixture makes a pipe and names its write end in QU_PROGRESS_FD, which OpenProgressOutput
 * reads, so the variable must be set before a report is opened. Progress calls take the time as an
 * argument, so no test has to wait. The last test uses a socket pair instead, to show that nothing
 * is written to it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "qu_send/progress_report.h"
#include "qu_send/send_host.h"

namespace {

class ProgressPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(pipe(fds_), 0);
    setenv("QU_PROGRESS_FD", std::to_string(fds_[1]).c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QU_PROGRESS_FD");
    close(fds_[0]);
    close(fds_[1]);
  }
  std::string Records() {
    // The write end stays open here, so a blocking read would hang once the pipe is empty instead
    // of ending the loop.
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) all.append(buffer, n);
    return all;
  }
  int fds_[2] = {-1, -1};
};

TEST_F(ProgressPipe, ReportsEachFileItsBytesAndTheBatch) {
  ProgressReport report = OpenProgressReport({1200, 800, 1500}, OpenProgressOutput());
  ASSERT_TRUE(report.listened);
  ReportProgress(report, 1, "BUTTON.ICN", 0, 1200, 0);
  ReportProgress(report, 1, "BUTTON.ICN", 1024, 1200, 300);
  ReportProgress(report, 1, "BUTTON.ICN", 1200, 1200, 320);  // done: at once
  ReportProgress(report, 2, "ARROW.ICN", 0, 800, 330);       // a new file: at once
  ReportProgress(report, 2, "ARROW.ICN", 800, 800, 340);
  // The batch count adds the files before: 1200 + 800 + 1024 = 3024.
  ReportProgress(report, 3, "DISK.ICN", 1024, 1500, 900);
  EXPECT_EQ(Records(),
            "progress 1 3 0 1200 0 3500 BUTTON.ICN\n"
            "progress 1 3 1024 1200 1024 3500 BUTTON.ICN\n"
            "progress 1 3 1200 1200 1200 3500 BUTTON.ICN\n"
            "progress 2 3 0 800 1200 3500 ARROW.ICN\n"
            "progress 2 3 800 800 2000 3500 ARROW.ICN\n"
            "progress 3 3 1024 1500 3024 3500 DISK.ICN\n");
}

TEST_F(ProgressPipe, AtMostFourRecordsASecondWithinAFile) {
  ProgressReport report = OpenProgressReport({100000}, OpenProgressOutput());
  // 101 calls yield five records, 250 ms apart: the one at 250 ms shows 250 x 10 = 2500 bytes.
  for (int ms = 0; ms <= 1000; ms += 10) {
    ReportProgress(report, 1, "BIG.ICN", ms * 10, 100000, ms);
  }
  EXPECT_EQ(Records(),
            "progress 1 1 0 100000 0 100000 BIG.ICN\n"
            "progress 1 1 2500 100000 2500 100000 BIG.ICN\n"
            "progress 1 1 5000 100000 5000 100000 BIG.ICN\n"
            "progress 1 1 7500 100000 7500 100000 BIG.ICN\n"
            "progress 1 1 10000 100000 10000 100000 BIG.ICN\n");
}

// Each file the receiver took whole is said once, numbered in the batch.
TEST_F(ProgressPipe, ReportsEachFileTheReceiverTookWhole) {
  ProgressReport report = OpenProgressReport({1200, 800}, OpenProgressOutput());
  ReportProgress(report, 1, "BUTTON.ICN", 1200, 1200, 0);
  ReportWhole(report, 1, "BUTTON.ICN");
  ReportWhole(report, 2, "ARROW.ICN");
  // A file past the list's count still says where it stands.
  ReportWhole(report, 3, "EXTRA.ICN");
  // File 0 stands for no file yet, so no record comes of it.
  ReportWhole(report, 0, "NONE.ICN");
  EXPECT_EQ(Records(),
            "progress 1 2 1200 1200 1200 2000 BUTTON.ICN\n"
            "whole 1 2 BUTTON.ICN\n"
            "whole 2 2 ARROW.ICN\n"
            "whole 3 3 EXTRA.ICN\n");
}

// The file as the sender finds it rules over the list's size, and nothing
// sent is ever shown as more than the file holds.
TEST_F(ProgressPipe, HoldsTheCountsToTheFile) {
  ProgressReport report = OpenProgressReport({100, 200}, OpenProgressOutput());
  // 150 takes the place of the listed 100, so the total becomes 150 + 200 = 350.
  ReportProgress(report, 1, "A.ICN", 0, 150, 0);
  // 1024 is held to 150, which completes the file, so the record goes out after only 10 ms.
  ReportProgress(report, 1, "A.ICN", 1024, 150, 10);
  EXPECT_EQ(Records(),
            "progress 1 2 0 150 0 350 A.ICN\n"
            "progress 1 2 150 150 150 350 A.ICN\n");
}

TEST(ProgressReport, WritesOnlyToAPipe) {
  int sockets[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
  // The last two differ by a space: the first fails as a number, the second is a good number but
  // names a socket.
  const std::string bad[] = {
      "", "x", "-1", "999", std::to_string(sockets[0]) + " ", std::to_string(sockets[0])};
  for (const std::string& value : bad) {
    setenv("QU_PROGRESS_FD", value.c_str(), 1);
    ProgressReport report = OpenProgressReport({10}, OpenProgressOutput());
    EXPECT_FALSE(report.listened) << value;
    ReportProgress(report, 1, "A.ICN", 5, 10, 0);
  }
  unsetenv("QU_PROGRESS_FD");
  EXPECT_FALSE(OpenProgressReport({10}, OpenProgressOutput()).listened);
  // Both ends are open, so an empty socket must fail the read at once rather than block it.
  fcntl(sockets[1], F_SETFL, O_NONBLOCK);
  char byte;
  EXPECT_EQ(read(sockets[1], &byte, 1), -1);  // the line got nothing
  close(sockets[0]);
  close(sockets[1]);
}

}  // namespace
