// What the host gave as the cause of a failure reaches the sysop: in the
// visit's log and on standard error, as a note before the door's own fixed
// texts and exit codes, which stay. Each case meets the cause on a real
// machine: too many open files, a full TMPDIR, no permission, a FIFO where
// the nodes' lock file belongs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

constexpr int CannotHere = 77;  // hemmed_in: this machine cannot give it

struct Case {
  const char* cause;
  // Lays the tree out; returns the options for hemmed_in (empty: the door
  // runs as it is).
  std::function<std::vector<std::string>(BbsTree&)> lay_out;
  bool with_caller;  // a visit with an accepted update, else the door alone
  int exit_code;
  std::vector<std::string> logged;  // in order: the note, then the door's own texts
};

std::string Icons(const BbsTree& tree) {
  return tree.door_icons;
}

TEST(HostCauses, EachNoteCarriesTheCauseTheHostGave) {
  const bool root = geteuid() == 0;
  const std::vector<Case> cases = {
      {"too many open files",
       [](BbsTree& tree) {
         tree.WriteConfig();
         // The door holds standard input, output and error and its log when it
         // opens the configuration: the next descriptor is one too many.
         return std::vector<std::string>{"--open-files", "4"};
       },
       false,
       0,
       {"note: c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG is ", "/QU_VYSE.CFG: Too many open files",
        "QU_VYSE.CFG not found.", "end: fatal stop: QU_VYSE.CFG not found.; exit code 0"}},
      {"no space left in TMPDIR",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM2:");
         WriteFile(Icons(tree) + "/BIG.ICN", std::string(64 * 1024, 'b'));
         const std::string small = tree.root.path() + "/small";
         mkdir(small.c_str(), 0777);
         return std::vector<std::string>{"--small-tmpdir", small, "16384"};
       },
       true,
       0,
       {"qu_send: cannot copy C:\\ICONS\\BIG.ICN (writing ", "/BIG.ICN: No space left on device)",
        "end: finished; exit code 0"}},
      {"no permission to make the lock file",
       [root](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM2:");
         WriteFile(Icons(tree) + "/A.ICN", "a");
         // The BBS's user, who may not write the icon directory (root may).
         for (const std::string& dir :
              {tree.root.path(), tree.drive_c, tree.bbs, tree.drive_c + "/slbbs",
               tree.drive_c + "/slbbs/doors", tree.drive_c + "/slbbs/doors/vyse"}) {
           chmod(dir.c_str(), 0777);
         }
         chmod(tree.ConfigPath().c_str(), 0666);
         chmod((tree.bbs + "/DOOR.SYS").c_str(), 0666);
         chmod(Icons(tree).c_str(), 0555);
         return root ? std::vector<std::string>{"--user", "65534"} : std::vector<std::string>{};
       },
       true,
       5,
       {"note: C:\\ICONS\\QU_VYSE.LCK (",
        "/ICONS/QU_VYSE.LCK) cannot be locked: Permission denied; "
        "no update can be sent until it is a file that every node may lock",
        "Input/output error 5 (access denied): C:\\ICONS\\QU_VYSE.LCK", "exit code 5"}},
      {"a FIFO where the lock file belongs",
       [](BbsTree& tree) {
         tree.WriteConfig();
         tree.WriteDoorSys("COM2:");
         WriteFile(Icons(tree) + "/A.ICN", "a");
         mkfifo((Icons(tree) + "/QU_VYSE.LCK").c_str(), 0666);
         return std::vector<std::string>{};
       },
       true,
       5,
       {"note: C:\\ICONS\\QU_VYSE.LCK (",
        "/ICONS/QU_VYSE.LCK) cannot be locked: a FIFO stands in "
        "its place; no update can be sent until it is a file that every node may lock",
        "Input/output error 5 (access denied): C:\\ICONS\\QU_VYSE.LCK", "exit code 5"}},
  };
  for (const Case& c : cases) {
    BbsTree tree;
    std::vector<std::string> before = c.lay_out(tree);
    if (!before.empty()) {
      before.insert(before.begin(), BuildProgram("hemmed_in"));
      before.push_back("--");
    }
    Ended door;
    std::string log;
    if (c.with_caller) {
      // On the door's standard input and output: a door run as another user
      // could not open the pseudo-terminal by its name.
      Visit visit(tree, {});
      ASSERT_TRUE(visit.Start({}, true, false, before)) << c.cause;
      const VisitResult result = visit.Finish();
      door = result.door;
      log = result.log;
    } else {
      Launch launch;
      launch.argv = before;
      launch.argv.push_back(BuildProgram("qu_vyse"));
      launch.env = tree.DoorEnv("/dev/null");
      // A sanitizer build's leak check at the end needs descriptors that the
      // case leaves none of; what is tested is the door's note.
      launch.env["ASAN_OPTIONS"] = "detect_leaks=0";
      launch.stderr_path = tree.door_stderr;
      door = WaitFor(Start(launch), std::chrono::seconds(20));
      log = ReadFile(tree.log);
    }
    ASSERT_TRUE(door.in_time) << c.cause;
    if (door.exit_code == CannotHere) {
      std::printf("[ passed over ] %s: %s", c.cause, ReadFile(tree.door_stderr).c_str());
      continue;
    }
    EXPECT_EQ(door.exit_code, c.exit_code) << c.cause << "\n" << ReadFile(tree.door_stderr);
    std::size_t at = 0;
    for (const std::string& part : c.logged) {
      const std::size_t found = log.find(part, at);
      EXPECT_NE(found, std::string::npos) << c.cause << ": " << part << "\n" << log;
      if (found != std::string::npos) at = found + part.size();
    }
    // On standard error too, as every note; and no note is ever empty.
    const std::string err = ReadFile(tree.door_stderr);
    const std::string first =
        c.logged[0].starts_with("note: ") ? "qu_vyse: " + c.logged[0] : c.logged[0];
    EXPECT_TRUE(Holds(err, first)) << c.cause << ":\n" << err;
    EXPECT_FALSE(Holds(log, "note: \n") || log.ends_with("note:")) << c.cause;
    EXPECT_FALSE(Holds(log + err, "note:\n")) << c.cause << ":\n" << log;
  }
}

}  // namespace
