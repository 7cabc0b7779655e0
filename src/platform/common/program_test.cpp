#include "platform/program.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "link/link_test_support.h"
#include "platform/sim/sim_host.h"

namespace {

TEST(RunProgram, GivesTheEndsExitCodeAndReleasesThePort) {
  const struct {
    const char* what;
    void (*body)();
    int exit_code;
  } cases[] = {
      {"body returns", [] { OpenSimPort(2); }, 0},
      {"EndProgram(0)",
       [] {
         OpenSimPort(2);
         EndProgram(0);
       },
       0},
      {"fatal error 5",
       [] {
         OpenSimPort(2);
         FatalIoError(5, "C:\\X");
       },
       5},
  };
  for (const auto& c : cases) {
    sim::Reset();
    EXPECT_EQ(RunProgram(c.body), c.exit_code) << c.what;
    EXPECT_EQ(sim::Line().closes, 1) << c.what;
    EXPECT_EQ(sim::Line().open_port, -1) << c.what;
  }
}

TEST(RunProgram, AnUnexpectedFailureStillReleasesThePortFirst) {
  sim::Reset();
  EXPECT_THROW(RunProgram([] {
                 OpenSimPort(2);
                 throw std::runtime_error("unexpected");
               }),
               std::runtime_error);
  EXPECT_EQ(sim::Line().closes, 1);
}

TEST(FatalIoReport, NamesTheErrorAndTheFile) {
  EXPECT_EQ(FatalIoReport(2, "C:\\ICONS\\QU_VYSE.LST"),
            "Input/output error 2 (file not found): C:\\ICONS\\QU_VYSE.LST");
  EXPECT_EQ(FatalIoReport(101, ""), "Input/output error 101 (disk write error)");
}

}  // namespace
