// QU_LOG as the three programs that write it meet it: a path that is not a
// regular file is said once on standard error and never written, and every
// program ends as it would without a log.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// A FIFO that nobody reads held each program in its open for good, where
// not even SIGTERM could end it.
TEST(Log, AFifoIsSaidOnceAndEveryProgramEndsAsWithoutALog) {
  BbsTree tree;
  const std::string fifo = tree.root.path() + "/vyse.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int exit_code;
    std::string message;  // the program's own, as without a log
  };
  const Case cases[] = {
      // No configuration file: the door's fatal stop.
      {"qu_vyse", {}, 0, "QU_VYSE.CFG not found."},
      {"qu_shell", {"/c", "no-such-program-anywhere"}, 127, "program not found"},
      {"qu_send", {}, 2, "usage: qu_send PORT @LISTFILE"},
  };
  for (const Case& c : cases) {
    Launch launch;
    launch.argv = {BuildProgram(c.program)};
    launch.argv.insert(launch.argv.end(), c.args.begin(), c.args.end());
    launch.env = tree.DoorEnv("/dev/null");
    launch.env["QU_LOG"] = fifo;
    launch.env["PATH"] = "/usr/bin:/bin";
    launch.stderr_path = tree.door_stderr;
    std::remove(tree.door_stderr.c_str());
    const Ended ended = WaitFor(Start(launch), std::chrono::seconds(20));
    ASSERT_TRUE(ended.in_time) << c.program;
    EXPECT_EQ(ended.exit_code, c.exit_code) << c.program;
    const std::string err = ReadFile(tree.door_stderr);
    EXPECT_TRUE(Holds(err, c.message)) << c.program << ":\n" << err;
    const std::string note = std::string(c.program) + ": QU_LOG=" + fifo +
                             ": a FIFO, not a regular file; this run is not logged\n";
    EXPECT_EQ(Count(err, note), 1u) << c.program << ":\n" << err;
  }
}

}  // namespace
