// qu_shell: starts the program directly (DOS paths keep their backslashes),
// finds it on PATH or beside itself, and passes its exit code on.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e_support.h"

namespace {

// The texts are read once the wait is over, so check ended.in_time before relying on them: a run
// that overran its limit may have written only part.
struct ShellRun {
  Ended ended;
  std::string out;
  std::string err;
};

// Runs shell with args and waits up to ten seconds. The default path lets plain names such as
// "echo" and "sh" be found.
ShellRun RunShell(const TempDir& dir, const std::string& shell, std::vector<std::string> args,
                  const std::string& path = "/usr/bin:/bin") {
  Launch launch;
  launch.argv = {shell};
  launch.argv.insert(launch.argv.end(), args.begin(), args.end());
  launch.env = {{"PATH", path}};
  launch.stdout_path = dir.path() + "/out";
  launch.stderr_path = dir.path() + "/err";
  // Tests call this repeatedly with one dir, so output from an earlier run must not pass for this
  // one's.
  std::remove(launch.stdout_path.c_str());
  std::remove(launch.stderr_path.c_str());
  ShellRun run;
  run.ended = WaitFor(Start(launch), std::chrono::seconds(10));
  run.out = ReadFile(launch.stdout_path);
  run.err = ReadFile(launch.stderr_path);
  return run;
}

TEST(QuShell, StartsTheProgramWithItsArgumentsUntouched) {
  TempDir dir;
  for (const char* command_switch : {"/c", "/C", "-c"}) {
    // A command interpreter on the way would expand "*" to file names; here echo must print it as
    // it stands, its arguments joined by single spaces.
    const ShellRun run = RunShell(dir, BuildProgram("qu_shell"),
                                  {command_switch, "echo", "2", "@C:\\ICONS\\QU_VYSE.LST", "*"});
    EXPECT_EQ(run.ended.exit_code, 0) << command_switch << run.err;
    EXPECT_EQ(run.out, "2 @C:\\ICONS\\QU_VYSE.LST *\n") << command_switch;
  }
}

TEST(QuShell, PassesTheExitCodeOn) {
  TempDir dir;
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
  };
  // A program that is not found gives 127, whether sought by bare name or by path; a missing or
  // unknown switch, or a missing command, gives 2.
  const Case cases[] = {
      {{"/c", "sh", "-c", "exit 7"}, 7, ""},
      {{"/c", "true"}, 0, ""},
      {{"/c", "no-such-program-anywhere"}, 127, "no-such-program-anywhere"},
      {{"/c", "/no/such/path/program"}, 127, "/no/such/path/program"},
      {{"/c"}, 2, "usage"},
      {{"/x", "true"}, 2, "usage"},
      {{}, 2, "usage"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    const ShellRun run = RunShell(dir, BuildProgram("qu_shell"), c.args);
    // Stops the whole test, so rows after one that hangs are not run.
    ASSERT_TRUE(run.ended.in_time) << shown;
    EXPECT_EQ(run.ended.exit_code, c.exit_code) << shown;
    EXPECT_TRUE(Holds(run.err, c.message)) << shown << run.err;
  }
}

TEST(QuShell, FindsTheProgramBesideItself) {
  TempDir dir;
  const std::string bin = dir.path() + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  // The copy makes the temporary bin its own directory; helper is there and not on the PATH that
  // RunShell passes.
  WriteFile(bin + "/qu_shell", ReadFile(BuildProgram("qu_shell")));
  WriteFile(bin + "/helper", "#!/bin/sh\necho \"helper $1\"\nexit 3\n");
  ASSERT_EQ(chmod((bin + "/qu_shell").c_str(), 0755), 0);
  ASSERT_EQ(chmod((bin + "/helper").c_str(), 0755), 0);
  const ShellRun run = RunShell(dir, bin + "/qu_shell", {"/c", "helper", "C:\\X"});
  EXPECT_EQ(run.ended.exit_code, 3) << run.err;
  EXPECT_EQ(run.out, "helper C:\\X\n");
}

// Only a regular file is a program: a directory of that name on an earlier
// PATH entry is passed over, as a shell passes it over.
TEST(QuShell, PassesOverADirectoryNamedLikeTheProgram) {
  TempDir dir;
  const std::string shadow = dir.path() + "/shadow";
  ASSERT_EQ(mkdir(shadow.c_str(), 0755), 0);
  // Mode 0755 gives the directory execute bits too, so a check of those bits alone would take it
  // for the program.
  ASSERT_EQ(mkdir((shadow + "/sh").c_str(), 0755), 0);
  const ShellRun run = RunShell(dir, BuildProgram("qu_shell"), {"/c", "sh", "-c", "exit 5"},
                                shadow + ":/usr/bin:/bin");
  EXPECT_EQ(run.ended.exit_code, 5) << run.err;
}

// Without PATH the usual system directories are searched, as the door's own
// program execution does.
TEST(QuShell, SearchesTheSystemDirectoriesWithoutPath) {
  TempDir dir;
  Launch launch;
  // RunShell sets PATH, so env removes it here and then becomes qu_shell, whose exit code is thus
  // the one seen.
  launch.argv = {"/usr/bin/env", "-u", "PATH", BuildProgram("qu_shell"),
                 "/c",           "sh", "-c",   "exit 5"};
  launch.stderr_path = dir.path() + "/err";
  launch.cwd = dir.path();
  const Ended ended = WaitFor(Start(launch), std::chrono::seconds(10));
  EXPECT_EQ(ended.exit_code, 5) << ReadFile(launch.stderr_path);
}

}  // namespace
