/*
 * Tests staging and list reading against real files in a temporary directory. QU_DRIVE_C makes its
 * "c" subdirectory stand for drive C:, and TMPDIR makes the staging directory appear inside it
 * too, so nothing outside is touched. The staging tests check names, sizes, skip messages, times
 * and cleanup; the last test checks which list files are read. Both variables belong to the whole
 * process, so each test sets what it needs before the call and unsets it at the end.
 */
#include "send_list.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(StageFiles, CopiesUnderDosNamesAndSkipsWhatIsMissing) {
  const TempDir temp("send_list_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  std::ofstream(dir + "/c/ICONS/button.icn") << "button";
  // An odd second, which a DOS time cannot hold because it counts in steps of two: 1718000001 must
  // come back as 1718000000.
  const timespec odd[2] = {{1718000001, 0}, {1718000001, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/c/ICONS/button.icn").c_str(), odd, 0), 0);
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  // The first and third paths differ only in case and both lead to button.icn. They share the DOS
  // name BUTTON.ICN, so one copy is made and the repeat adds no skip message; only GONE.ICN does.
  ASSERT_TRUE(StageFiles({"C:\\ICONS\\BUTTON.ICN", "C:\\ICONS\\GONE.ICN", "C:\\ICONS\\button.icn"},
                         staging, error))
      << error;
  ASSERT_EQ(staging.files.size(), 1u);
  EXPECT_EQ(staging.files[0].name, "BUTTON.ICN");
  // "button" is six bytes, written without a line end.
  EXPECT_EQ(staging.files[0].size, 6);
  ASSERT_EQ(staging.skipped.size(), 1u);
  EXPECT_NE(staging.skipped[0].find("C:\\ICONS\\GONE.ICN"), std::string::npos);
  struct stat info {};
  EXPECT_EQ(stat((staging.dir + "/BUTTON.ICN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1718000000) << "not rounded down to an even second";
  // RemoveStaging clears staging.dir, so the path is saved first to check that the directory is
  // gone.
  const std::string copies = staging.dir;
  RemoveStaging(staging);
  EXPECT_NE(stat(copies.c_str(), &info), 0) << "the copies were left behind";
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

TEST(StageFiles, SaysWhyAListedPathIsSkipped) {
  const TempDir temp("send_list_test");
  const std::string& dir = temp.path();
  // The door catalogues a subdirectory whose name matches, so it may be listed.
  std::filesystem::create_directories(dir + "/c/ICONS/OLD.ICN");
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  // Staging succeeds even though no file can be copied; the three paths cover a directory, a
  // missing file and a missing parent directory.
  ASSERT_TRUE(StageFiles({"C:\\ICONS\\OLD.ICN", "C:\\ICONS\\GONE.ICN", "C:\\NOWHERE\\A.ICN"},
                         staging, error))
      << error;
  EXPECT_TRUE(staging.files.empty());
  // The whole vector is compared, so the messages must also keep the order of the list.
  EXPECT_EQ(staging.skipped, (std::vector<std::string>{
                                 "C:\\ICONS\\OLD.ICN is not a file; skipped",
                                 "C:\\ICONS\\GONE.ICN not found; skipped",
                                 "C:\\NOWHERE\\A.ICN not found; skipped",
                             }));
  RemoveStaging(staging);
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

// The caller's terminal reports the copy's local time back to the door, which
// compares it with the date-time its directory search gave the original.
TEST(StageFiles, GivesEachCopyTheDosDateTimeOfItsOriginal) {
  struct Case {
    const char* name;
    DateTime modified;  // local
    DateTime staged;    // local
  };
  // DOS dates run from 1980 to 2107 in two-second steps. Second 21 becomes 20, an even time stays
  // as it is, 1975 is raised to the first DOS moment and 2110 is lowered to the last, 2107-12-31
  // 23:59:58.
  const Case cases[] = {
      {"ODD.ICN", {2024, 6, 10, 6, 13, 21}, {2024, 6, 10, 6, 13, 20}},
      {"EVEN.ICN", {1999, 12, 31, 23, 59, 58}, {1999, 12, 31, 23, 59, 58}},
      {"OLD.ICN", {1975, 5, 15, 9, 30, 7}, {1980, 1, 1, 0, 0, 0}},
      {"FUTURE.ICN", {2110, 1, 1, 12, 0, 1}, {2107, 12, 31, 23, 59, 58}},
  };
  const TempDir temp("send_list_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    const std::string host = dir + "/c/ICONS/" + c.name;
    // The temporary stream closes at the end of this statement, so the content is on file before
    // utimensat sets the time; a later write would change it again.
    std::ofstream(host) << c.name;
    const timespec times[2] = {{HostTimeOf(c.modified), 0}, {HostTimeOf(c.modified), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << c.name;
    paths.push_back(std::string("C:\\ICONS\\") + c.name);
  }
  Staging staging;
  std::string error;
  ASSERT_TRUE(StageFiles(paths, staging, error)) << error;
  EXPECT_TRUE(staging.skipped.empty());
  for (const Case& c : cases) {
    struct stat info {};
    ASSERT_EQ(stat((staging.dir + "/" + c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mtim.tv_sec, HostTimeOf(c.staged)) << c.name;
    // The fraction must be zero as well, since StageFiles sets whole seconds.
    EXPECT_EQ(info.st_mtim.tv_nsec, 0) << c.name;
  }
  RemoveStaging(staging);
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

// The list is read by the rule for the files it names.
TEST(ReadListFile, ReadsOnlyAFileOfTheIconDirectory) {
  TempDir temp("send_list_test");
  std::filesystem::create_directories(temp.path() + "/c/ICONS");
  // This file holds the same text as the plain list, so the link can only be refused for where it
  // leads, not for its content.
  std::ofstream(temp.path() + "/elsewhere") << "C:\\ICONS\\A.ICN\r\n";
  setenv("QU_DRIVE_C", (temp.path() + "/c").c_str(), 1);
  const std::string list = temp.path() + "/c/ICONS/QU_VYSE.LST";
  struct Case {
    const char* what;
    std::string target;  // of the link in the list file's place; empty: a plain file
    bool read;
    std::string message;
  };
  const Case cases[] = {
      {"a plain list", "", true, ""},
      {"a link out of the directory", temp.path() + "/elsewhere", false,
       "it is a link to " + temp.path() + "/elsewhere, outside the icon directory"},
  };
  for (const Case& c : cases) {
    // Clears the previous case's entry: symlink fails if the name exists, and a stream opened on a
    // leftover link would write to its target. In the first case there is nothing to remove, which
    // is not an error.
    std::filesystem::remove(list);
    if (c.target.empty()) {
      std::ofstream(list) << "C:\\ICONS\\A.ICN\r\n";
    } else {
      ASSERT_EQ(symlink(c.target.c_str(), list.c_str()), 0) << c.what;
    }
    std::string content;
    std::string error;
    EXPECT_EQ(ReadListFile("C:\\ICONS\\QU_VYSE.LST", content, error), c.read) << c.what;
    if (c.read) {
      EXPECT_EQ(content, "C:\\ICONS\\A.ICN\r\n") << c.what;
    } else {
      // Only part of the message is matched, because ReadListFile puts the DOS path and host path
      // before the reason.
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
  }
  unsetenv("QU_DRIVE_C");
}

}  // namespace
