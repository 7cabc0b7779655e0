/*
 * Checks the PATH search against a temporary tree with one real match and two decoys, built afresh
 * for each fixture test. The tests set or unset PATH for a scope; two also change the process-wide
 * working directory and put it back at their end. The last test asks the executable check directly
 * about system paths.
 */
#include "platform/posix/program_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using posix_test::ScopedEnv;
using posix_test::WriteFile;

// Three PATH entries: "dir" holds a directory named "prog", "plain" a file
// "prog" that may not be executed, "bin" the program itself.
class FindOnPathTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& name : {dir_dir, plain_dir, bin_dir}) mkdir(name.c_str(), 0755);
    mkdir((dir_dir + "/prog").c_str(), 0755);
    WriteFile(plain_dir + "/prog", "#!/bin/sh\n");
    // On Linux, access refuses X_OK even to root when no execute bit is set, so this decoy holds
    // for root too.
    chmod((plain_dir + "/prog").c_str(), 0644);
    WriteFile(bin_dir + "/prog", "#!/bin/sh\n");
    chmod((bin_dir + "/prog").c_str(), 0755);
  }

  // Declared first: the three paths below are initialised from it, in order of declaration.
  TempDir temp_;
  std::string dir_dir = temp_.File("dir");
  std::string plain_dir = temp_.File("plain");
  std::string bin_dir = temp_.File("bin");
};

TEST_F(FindOnPathTest, TakesTheFirstExecutableRegularFile) {
  struct Case {
    std::string path;
    std::string found;
  };
  // The last case's PATH is set but empty: that is one empty entry, so ./prog is tried, not the
  // default directories.
  const Case cases[] = {
      {dir_dir + ":" + plain_dir + ":" + bin_dir, bin_dir + "/prog"},
      {bin_dir + ":" + dir_dir, bin_dir + "/prog"},
      {dir_dir + ":" + plain_dir, ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    ScopedEnv path("PATH", c.path);
    EXPECT_EQ(FindOnPath("prog"), c.found) << c.path;
  }
}

TEST_F(FindOnPathTest, AnEmptyEntryIsTheWorkingDirectory) {
  const std::string before = std::filesystem::current_path();
  ASSERT_EQ(chdir(bin_dir.c_str()), 0);
  for (const char* path : {":/no/such/dir", "/no/such/dir:", "/no/such/dir::/no/such/dir"}) {
    ScopedEnv set("PATH", path);
    EXPECT_EQ(FindOnPath("prog"), "./prog") << path;
  }
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(FindOnPathTest, WithoutPathSearchesTheSystemDirectoriesOnly) {
  ScopedEnv unset("PATH", std::nullopt);
  const std::string before = std::filesystem::current_path();
  // Standing beside an executable prog shows that the default list does not reach the working
  // directory.
  ASSERT_EQ(chdir(bin_dir.c_str()), 0);
  EXPECT_EQ(FindOnPath("prog"), "");
  const std::string sh = FindOnPath("sh");
  EXPECT_TRUE(sh == "/usr/local/bin/sh" || sh == "/usr/bin/sh" || sh == "/bin/sh") << sh;
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST(IsExecutableFile, OnlyARegularFileThatMayBeExecuted) {
  EXPECT_TRUE(IsExecutableFile("/bin/sh"));
  EXPECT_FALSE(IsExecutableFile("/bin"));
  EXPECT_FALSE(IsExecutableFile("/dev/null"));
  EXPECT_FALSE(IsExecutableFile("/no/such/program"));
}

}  // namespace
