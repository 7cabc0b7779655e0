// Program runs on the simulated host: the sender's word handed to the door
// inside the run, what its records and its exit say afterwards, and an
// error in the door's handler held back until the run is over.
#include "platform/exec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"

namespace {

TEST(Exec, HandsTheWordOnWhileTheProgramRunsAndKeepsWhatItSaid) {
  sim::Reset();
  std::vector<std::string> order;
  sim::OnRun([&order](const sim::ProgramRun&) {
    order.push_back("started");
    sim::SenderSays("list-read\nprogress 1 2 0 5 0 9 A.ICN\n");
    order.push_back("went on");
    sim::SenderSays("whole 1 2 A.ICN\nprogress 2 2 1 4 6 9 B.ICN\n");
    sim::ExitWith(1);
    return 0;
  });
  ProgramWatch watch;
  watch.on_list_read = [&order] { order.push_back("word"); };
  EXPECT_EQ(Exec("C:\\BIN\\QU_SHELL.EXE", "/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST", watch), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"started", "word", "went on"}));
  EXPECT_EQ(watch.exit_code, 1);
  EXPECT_EQ(watch.ended_by, 0);
  EXPECT_TRUE(watch.report.list_read);
  EXPECT_EQ(watch.report.whole, std::vector<std::string>{"A.ICN"});
  EXPECT_EQ(watch.report.under_way, "B.ICN");
}

// The door's handler ends the run (a fatal error, say): the program is still
// waited for and the line taken back first, and the end comes after.
TEST(Exec, AnEndInTheDoorsHandlerWaitsUntilTheRunIsOver) {
  sim::Reset();
  bool ran_to_its_end = false;
  sim::OnRun([&ran_to_its_end](const sim::ProgramRun&) {
    sim::SenderSays("list-read\n");
    ran_to_its_end = true;
    return 0;
  });
  ProgramWatch watch;
  watch.on_list_read = [] { EndProgram(7); };
  int exit_code = -1;
  try {
    Exec("C:\\BIN\\QU_SHELL.EXE", "/c qu_send 2 @C:\\ICONS\\QU_VYSE.LST", watch);
  } catch (const ProgramEnd& end) {
    exit_code = end.exit_code;
  }
  EXPECT_EQ(exit_code, 7);
  EXPECT_TRUE(ran_to_its_end);
  EXPECT_TRUE(watch.report.list_read);
}

TEST(Exec, AProgramThatCannotStartSaysNothing) {
  sim::Reset();
  sim::OnRun([](const sim::ProgramRun&) { return 2; });
  ProgramWatch watch;
  bool word = false;
  watch.on_list_read = [&word] { word = true; };
  EXPECT_EQ(Exec("C:\\BIN\\QU_SHELL.EXE", "/c qu_send 2 @X", watch), 2);
  EXPECT_FALSE(word);
  EXPECT_EQ(watch.exit_code, -1);
  EXPECT_FALSE(watch.report.list_read);
}

}  // namespace
