// Runs that end before any caller is served: a bad port in DOOR.SYS, no
// DOOR.SYS, no usable configuration file. Each ends with exit code 0 and its
// lines in the door's transcript.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr char Copyright[] = "Copyright (C) 2026 Quorant Vyse project";

// Where the first line of `lines` after the previous one stands, in order.
std::string MissingInOrder(const std::string& text, const std::vector<std::string>& lines) {
  std::size_t from = 0;
  for (const std::string& line : lines) {
    const std::size_t at = text.find(line, from);
    if (at == std::string::npos) return line;
    from = at + line.size();
  }
  return {};
}

TEST(DoorAlone, EndsWithItsMessages) {
  struct Case {
    std::string name;
    std::function<void(BbsTree&)> lay_out;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"port 5",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM5:");
       },
       {"Unrecoverable communications error.", "Program terminating.", Copyright, "-4",
        "Bad port. Expect 0 to 3.", "buffer"}},
      {"no DOOR.SYS",
       [](BbsTree& tree) { tree.WriteConfig(); },
       {"DOOR.SYS file not found", "Program TERMINATING!", Copyright}},
      {"no configuration file",
       [](BbsTree&) {},
       {"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright}},
      {"read-only configuration file",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM2:");
         chmod(tree.ConfigPath().c_str(), 0444);
       },
       {"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", Copyright}},
  };
  for (const Case& c : cases) {
    BbsTree tree;
    c.lay_out(tree);
    const Ended door = RunDoorAlone(tree, std::chrono::seconds(20));
    ASSERT_TRUE(door.in_time) << c.name;
    EXPECT_EQ(door.exit_code, 0) << c.name;
    const std::string log = ReadFile(tree.log);
    EXPECT_EQ(MissingInOrder(log, c.lines), "") << c.name << ":\n" << log;
    // The same lines reach standard error, which is not the caller's line.
    EXPECT_EQ(MissingInOrder(ReadFile(tree.door_stderr), c.lines), "") << c.name;
  }
}

}  // namespace
