/*
 * Runs whole bodies through RunProgram on the simulated host and checks that the port is closed
 * exactly once, whether the body returns, ends the program or throws something unexpected.
 */
#include "platform/program.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "platform/serial_port.h"
#include "platform/sim/sim_host.h"

namespace {

// Enables COM2: on the simulated line, as the door does before its visit.
void OpenSimPort() {
  // Static because the port service keeps the pointer after this function has returned.
  static std::array<std::uint8_t, 128> buffer{};
  ASSERT_EQ(SioRxBuf(1, buffer.data(), 4), 0);
  ASSERT_EQ(SioReset(1, KeepPortSettings), 0);
}

TEST(RunProgram, GivesTheEndsExitCodeAndReleasesThePort) {
  const struct {
    const char* what;
    void (*body)();
    int exit_code;
  } cases[] = {
      {"body returns", [] { OpenSimPort(); }, 0},
      {"EndProgram(0)",
       [] {
         OpenSimPort();
         EndProgram(0);
       },
       0},
      {"fatal error 5",
       [] {
         OpenSimPort();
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

// RunProgram's catch-all branch releases the host before it throws again, so the close is already
// counted when the exception arrives here.
TEST(RunProgram, AnUnexpectedFailureStillReleasesThePortFirst) {
  sim::Reset();
  EXPECT_THROW(RunProgram([] {
                 OpenSimPort();
                 throw std::runtime_error("unexpected");
               }),
               std::runtime_error);
  EXPECT_EQ(sim::Line().closes, 1);
}

TEST(FatalIoReport, NamesTheErrorAndTheFile) {
  EXPECT_EQ(FatalIoReport(2, "C:\\ICONS\\QU_VYSE.LST"),
            "Input/output error 2 (file not found): C:\\ICONS\\QU_VYSE.LST");
  // With no name given, the colon is left out as well.
  EXPECT_EQ(FatalIoReport(101, ""), "Input/output error 101 (disk write error)");
}

}  // namespace
