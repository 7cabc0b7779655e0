// Several nodes of one BBS serving their callers at the same moment from one
// shared icon directory: each node has its own drive C: (configuration and
// DOOR.SYS) and its own caller on a pseudo-terminal, and all of them share
// D:\ICONS, where each door writes QU_VYSE.LST for its own sender. Every
// caller accepts the update at once; each must receive exactly the icons it
// lacked, and every door must end normally.
//
// 2 and 8 nodes run with the suite. 32 nodes are a longer run, off by default:
//   build/e2e_tests --gtest_also_run_disabled_tests --gtest_filter='NodesTest.*'
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr int IconCount = 8;
constexpr std::time_t IconTime = 1718000000;  // even: the caller's copies agree
constexpr char BlockTransferRequest[] =
    "!|9\x1b"
    "06040000<>\r";

std::string IconName(int icon) {
  return "ICON" + std::to_string(icon) + ".ICN";
}

// Each caller lacks an icon that its neighbours hold, and may hold an older
// copy of another: each node's list differs from the others'.
bool Lacks(int node, int icon) {
  return icon == node % IconCount;
}
bool HoldsOlder(int node, int icon) {
  return icon == (node + 3) % IconCount;
}
bool Sent(int node, int icon) {
  return Lacks(node, icon) || HoldsOlder(node, icon);
}

struct Node {
  BbsTree tree;
  std::unique_ptr<Visit> visit;
  VisitResult result;
};

class NodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    icons_ = shared_.path() + "/ICONS";
    ASSERT_EQ(mkdir(icons_.c_str(), 0755), 0);
    for (int icon = 0; icon < IconCount; ++icon) {
      contents_.push_back(AllByteValues(2 + icon % 3, icon) + IconName(icon));
      WriteFile(icons_ + "/" + IconName(icon), contents_.back());
      SetModified(icons_ + "/" + IconName(icon), IconTime);
    }
  }

  void RunNodes(int count, std::chrono::seconds limit) {
    std::vector<std::unique_ptr<Node>> nodes;
    for (int node = 0; node < count; ++node) {
      auto& n = *nodes.emplace_back(std::make_unique<Node>());
      n.tree.WriteConfig("D:\\ICONS");
      n.tree.WriteDoorSys("COM2:");
      for (int icon = 0; icon < IconCount; ++icon) {
        const std::string copy = n.tree.caller_icons + "/" + IconName(icon);
        if (HoldsOlder(node, icon)) {
          WriteFile(copy, "older");
          SetModified(copy, IconTime - 86400);
        } else if (!Lacks(node, icon)) {
          WriteFile(copy, contents_[icon]);
          SetModified(copy, IconTime);
        }
      }
      n.visit = std::make_unique<Visit>(
          n.tree, std::vector<std::string>{"--timeout", std::to_string(limit.count())});
    }
    for (auto& n : nodes) ASSERT_TRUE(n->visit->Start({{"QU_DRIVE_D", shared_.path()}}));
    for (auto& n : nodes) n->result = n->visit->Finish(limit);

    for (int node = 0; node < count; ++node) {
      const Node& n = *nodes[node];
      const std::string who = "node " + std::to_string(node);
      ASSERT_TRUE(n.result.door.in_time) << who;
      EXPECT_EQ(n.result.door.exit_code, 0) << who << "\n" << ReadFile(n.tree.door_stderr);
      EXPECT_EQ(n.result.caller.exit_code, 0) << who << "\n" << ReadFile(n.tree.caller_stderr);
      EXPECT_TRUE(Holds(n.result.log, "Thanks for using Quorant Vyse"))
          << who << " did not say goodbye\n"
          << n.result.log;
      const std::size_t request = n.result.record.find(BlockTransferRequest);
      ASSERT_NE(request, std::string::npos) << who;
      const std::string transfer = n.result.record.substr(request);
      for (int icon = 0; icon < IconCount; ++icon) {
        const std::string name = IconName(icon);
        // A YMODEM batch names each file in its header block.
        const bool sent = Holds(transfer, name + std::string(1, '\0'));
        EXPECT_EQ(sent, Sent(node, icon)) << who << ": " << name;
        EXPECT_TRUE(ReadFile(n.tree.caller_icons + "/" + name) == contents_[icon])
            << who << ": " << name << " missing or changed";
        EXPECT_EQ(Modified(n.tree.caller_icons + "/" + name), IconTime) << who << ": " << name;
      }
      EXPECT_EQ(ListNames(n.tree.caller_icons).size(), static_cast<std::size_t>(IconCount)) << who;
    }
    // How many found another node sending and waited (all of them would
    // have overwritten each other's list file without the lock).
    int waited = 0;
    for (const auto& n : nodes) waited += Holds(n->result.log, "waiting for it.");
    std::printf("%d of %d nodes waited for their turn\n", waited, count);
    // The lock file stays for the next visits; no list file is left.
    std::vector<std::string> expected;
    for (int icon = 0; icon < IconCount; ++icon) expected.push_back(IconName(icon));
    expected.push_back("QU_VYSE.LCK");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ListNames(icons_), expected);
    for (int icon = 0; icon < IconCount; ++icon) {
      EXPECT_TRUE(ReadFile(icons_ + "/" + IconName(icon)) == contents_[icon]);
    }
  }

  TempDir shared_;  // drive D:
  std::string icons_;
  std::vector<std::string> contents_;
};

TEST_F(NodesTest, TwoNodesEachSendTheirOwnCallersIcons) {
  RunNodes(2, std::chrono::seconds(100));
}

TEST_F(NodesTest, EightNodesEachSendTheirOwnCallersIcons) {
  RunNodes(8, std::chrono::seconds(100));
}

TEST_F(NodesTest, DISABLED_ThirtyTwoNodesEachSendTheirOwnCallersIcons) {
  RunNodes(32, std::chrono::seconds(300));
}

}  // namespace
