#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_test_support.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_host.h"
#include "rip/rip.h"

namespace {

// The scene line by line, with the door's copyright wording.
const std::string ExpectedScene =
    "\f\r\n"
    "!|1K|*|c08|W00|=00000001|R0000HR3B|R0505HM37|S0107|F8Q0208|S0102|FBM2M08|S0107\r\n"
    "!|R0A16HD1A|F761908|c00|Y01000400|@5S08Quorant Vyse|Y02000400|@BP0Vv1.0|c08\r\n"
    "!|R0B1HHD2Q|F8U1Y08|c02|Y02000500|@9B98Copyright (C) 2026 Quorant Vyse project\r\n"
    "!|#|#|#\r\n"
    "\r\n";

TEST(TitleScene, HoldsTheSixLines) {
  EXPECT_EQ(ExpectedScene.size(), 251u);
  EXPECT_EQ(TitleScene, ExpectedScene);
}

class SendTitleSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    ASSERT_EQ(OpenSimPort(2), 0);
    ASSERT_EQ(SioFlow(1, CtsWait), 0);
  }
};

TEST_F(SendTitleSceneTest, SendsExactlyTheScene) {
  Link.LinkStatus = -1;
  SendTitleScene();
  EXPECT_EQ(sim::Line().sent, ExpectedScene);
  EXPECT_EQ(Link.LinkStatus, 0);
}

TEST_F(SendTitleSceneTest, GoesOnAfterFailedBytes) {
  sim::Line().cts = false;
  const std::uint32_t start_ticks = sim::Ticks();
  SendTitleScene();
  // Each of the 251 bytes waited its full CtsWait and failed.
  EXPECT_EQ(sim::Ticks() - start_ticks, 251u * CtsWait);
  EXPECT_TRUE(sim::Line().sent.empty());
  EXPECT_EQ(Link.LinkStatus, SioCode::Timeout);
}

TEST_F(SendTitleSceneTest, StallMidwayStillOffersEveryByte) {
  // The line stalls for good once the form feed is out.
  sim::Line().on_sent = [](std::uint8_t) { sim::Line().cts = false; };
  const std::uint32_t start_ticks = sim::Ticks();
  SendTitleScene();
  EXPECT_EQ(sim::Line().sent, "\f");
  EXPECT_EQ(sim::Ticks() - start_ticks, 250u * CtsWait);
  EXPECT_EQ(Link.LinkStatus, SioCode::Timeout);
}

}  // namespace
