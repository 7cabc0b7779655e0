#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "link/link_test_support.h"
#include "link/serial_link.h"
#include "platform/serial_port.h"
#include "platform/sim/sim_host.h"
#include "rip/rip.h"
#include "rip/rip_bytes_test_support.h"

namespace {

using rip_test::TitleSceneBytes;

TEST(TitleScene, HoldsTheSixLines) {
  EXPECT_EQ(TitleSceneBytes.size(), 251u);
  EXPECT_EQ(TitleScene, TitleSceneBytes);
}

class SendTitleSceneTest : public SimLineTest {};

TEST_F(SendTitleSceneTest, SendsExactlyTheScene) {
  Link.LinkStatus = -1;
  SendTitleScene();
  EXPECT_EQ(sim::Line().sent, TitleSceneBytes);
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
