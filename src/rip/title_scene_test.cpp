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
  EXPECT_EQ(Link.LinkStatus, 0);
  EXPECT_EQ(SioFlush(1), 0);
  EXPECT_EQ(sim::Line().sent, TitleSceneBytes);
  EXPECT_EQ(sim::Line().writes.size(), 1u) << "the scene is one burst";
}

// The collection fills ten bytes into the scene and the line takes none of
// it: that byte fails and is ignored, and the rest of the scene is still
// offered, to go out once the line takes bytes again.
TEST_F(SendTitleSceneTest, GoesOnAfterFailedBytes) {
  for (int i = 0; i < OutputBufferBytes - 10; ++i) ASSERT_EQ(SioPutByte(1, 'z'), 0);
  sim::Line().cts = false;
  const std::uint32_t start_ticks = sim::Ticks();
  SendTitleScene();
  EXPECT_EQ(sim::Ticks() - start_ticks, std::uint32_t{CtsWait});
  EXPECT_EQ(Link.LinkStatus, 0) << "the last byte was taken";
  EXPECT_TRUE(sim::Line().sent.empty());
  sim::Line().cts = true;
  EXPECT_EQ(SioFlush(1), 0);
  EXPECT_EQ(sim::Line().sent, TitleSceneBytes.substr(11));
}

TEST_F(SendTitleSceneTest, StallMidwayStillOffersEveryByte) {
  // The line stalls for good once the form feed is out.
  sim::Line().cts_bytes = 1;
  SendTitleScene();
  EXPECT_EQ(Link.LinkStatus, 0);
  const std::uint32_t start_ticks = sim::Ticks();
  EXPECT_EQ(SioFlush(1), SioCode::Timeout);
  EXPECT_EQ(sim::Line().sent, "\f");
  EXPECT_EQ(sim::Ticks() - start_ticks, std::uint32_t{CtsWait});
}

}  // namespace
