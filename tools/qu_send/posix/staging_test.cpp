/*
 * Runs StageFiles and ReadListFile on real files in a temporary directory. Each test builds
 * c/ICONS there and points QU_DRIVE_C at c, so that a path such as C:\ICONS\A.ICN leads into it.
 * The StageFiles tests set TMPDIR to the temporary directory as well, look at the copies, the
 * skipped messages or both, and then call RemoveStaging. The environment belongs to the whole
 * process, so the variables are unset again at a test's end.
 */
#include "qu_send/posix/staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "qu_send/send_host.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(StageFiles, CopiesUnderDosNamesAndSkipsWhatIsMissing) {
  const TempDir temp("staging_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  std::ofstream(dir + "/c/ICONS/button.icn") << "button";
  // Access and modification time, in that order. The odd second is the point: DOS file times count
  // in steps of two seconds, so 1718000001 has to come out as 1718000000 on the copy.
  const timespec odd[2] = {{1718000001, 0}, {1718000001, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/c/ICONS/button.icn").c_str(), odd, 0), 0);
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  // The first and third paths name one file in different case. One staged file and one skipped
  // message mean that the repeat gives neither a second copy nor a complaint.
  ASSERT_TRUE(StageFiles(dir + "/c/ICONS",
                         {"C:\\ICONS\\BUTTON.ICN", "C:\\ICONS\\GONE.ICN", "C:\\ICONS\\button.icn"},
                         staging, error))
      << error;
  ASSERT_EQ(staging.files.size(), 1u);
  // The file on disk is button.icn in lower case; the copy bears the DOS spelling in capitals, and
  // the stat below finds it under that name.
  EXPECT_EQ(staging.files[0].name, "BUTTON.ICN");
  EXPECT_EQ(staging.files[0].size, 6);
  ASSERT_EQ(staging.skipped.size(), 1u);
  EXPECT_NE(staging.skipped[0].find("C:\\ICONS\\GONE.ICN"), std::string::npos);
  struct stat info {};
  EXPECT_EQ(stat((staging.dir + "/BUTTON.ICN").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1718000000) << "not rounded down to an even second";
  // Taken as a string of its own, so that the check after RemoveStaging does not depend on what
  // that call leaves in staging.dir.
  const std::string copies = staging.dir;
  RemoveStaging(staging);
  EXPECT_NE(stat(copies.c_str(), &info), 0) << "the copies were left behind";
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

TEST(StageFiles, SaysWhyAListedPathIsSkipped) {
  const TempDir temp("staging_test");
  const std::string& dir = temp.path();
  // The door catalogues a subdirectory whose name matches, so it may be listed.
  std::filesystem::create_directories(dir + "/c/ICONS/OLD.ICN");
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  // True although nothing could be staged: paths that are passed over are told in staging.skipped
  // and do not make the call fail.
  ASSERT_TRUE(StageFiles(dir + "/c/ICONS",
                         {"C:\\ICONS\\OLD.ICN", "C:\\ICONS\\GONE.ICN", "C:\\NOWHERE\\A.ICN"},
                         staging, error))
      << error;
  EXPECT_TRUE(staging.files.empty());
  // The whole vector is compared, so the wording and the order of the list both count. C:\NOWHERE
  // is not the list's directory either, yet a path that does not exist is called not found, not
  // refused.
  EXPECT_EQ(staging.skipped, (std::vector<std::string>{
                                 "C:\\ICONS\\OLD.ICN is not a file; skipped",
                                 "C:\\ICONS\\GONE.ICN not found; skipped",
                                 "C:\\NOWHERE\\A.ICN not found; skipped",
                             }));
  RemoveStaging(staging);
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

// Whoever can write the list names only what the door's catalogue could
// have listed: icons of the list file's own directory.
TEST(StageFiles, RefusesWhatTheCatalogueCouldNotHaveListed) {
  const TempDir temp("staging_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  std::filesystem::create_directories(dir + "/c/OTHER");
  std::filesystem::create_directories(dir + "/c/ICONS/SUB");
  for (const char* file : {"/c/SECRET.TXT", "/c/SECRET.ICN", "/c/OTHER/A.ICN", "/c/ICONS/A.ICN",
                           "/c/ICONS/NOTES.TXT", "/c/ICONS/LONGNAME9.ICN", "/c/ICONS/SUB/B.ICN"}) {
    // Each path refused below leads to something that exists, so the refusals cannot come from a
    // missing file.
    std::ofstream(dir + file) << file;
  }
  // A directory of the icon directory that leads elsewhere.
  ASSERT_EQ(symlink((dir + "/c/OTHER").c_str(), (dir + "/c/ICONS/LINKED").c_str()), 0);
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  // The first six lie outside the directory or below it: by plain path, by "..", through the link,
  // or in a real subdirectory. NOTES.TXT has the wrong extension, and LONGNAME9 has nine
  // characters where 8.3 allows eight. A.ICN comes last to show that refusals do not end the
  // staging.
  ASSERT_TRUE(StageFiles(dir + "/c/ICONS",
                         {"C:\\SECRET.TXT", "C:\\SECRET.ICN", "C:\\ICONS\\..\\SECRET.ICN",
                          "C:\\OTHER\\A.ICN", "C:\\ICONS\\LINKED\\A.ICN", "C:\\ICONS\\SUB\\B.ICN",
                          "C:\\ICONS\\NOTES.TXT", "C:\\ICONS\\LONGNAME9.ICN", "C:\\ICONS\\A.ICN"},
                         staging, error))
      << error;
  ASSERT_EQ(staging.files.size(), 1u);
  EXPECT_EQ(staging.files[0].name, "A.ICN");
  // SECRET.TXT breaks both rules, being outside the directory and no icon, and is told of the
  // directory: that reason goes before the one about the name.
  EXPECT_EQ(staging.skipped,
            (std::vector<std::string>{
                "C:\\SECRET.TXT is not in the list file's directory; refused",
                "C:\\SECRET.ICN is not in the list file's directory; refused",
                "C:\\ICONS\\..\\SECRET.ICN is not in the list file's directory; refused",
                "C:\\OTHER\\A.ICN is not in the list file's directory; refused",
                "C:\\ICONS\\LINKED\\A.ICN is not in the list file's directory; refused",
                "C:\\ICONS\\SUB\\B.ICN is not in the list file's directory; refused",
                "C:\\ICONS\\NOTES.TXT is not an icon (an 8.3 name *.ICN); refused",
                "C:\\ICONS\\LONGNAME9.ICN is not an icon (an 8.3 name *.ICN); refused",
            }));
  RemoveStaging(staging);
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

// An icon of any size is copied a block at a time: staging one far larger
// than the memory qu_send may use still works.
TEST(StageFiles, CopiesAnIconLargerThanTheMemoryItMayUse) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
#else
  const TempDir temp("staging_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  // Three times the 32 MiB of headroom that the child gets below, so a copy that held the whole
  // icon in memory could not succeed.
  constexpr off_t IconBytes = 96 * 1024 * 1024;
  { std::ofstream(dir + "/c/ICONS/HUGE.ICN") << "h"; }
  // Lengthens the one-byte file to 96 MiB. The added part reads as zeros and need not be written
  // out here.
  ASSERT_EQ(truncate((dir + "/c/ICONS/HUGE.ICN").c_str(), IconBytes), 0);
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  // The limit is set in a child because it covers a whole process, and a lowered hard limit cannot
  // be raised again without privilege; the tests that follow must not run under it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the process has mapped now, and 32 MiB more.
    long pages = 0;
    // The first number in statm is the total mapped size, counted in pages and not in bytes.
    std::ifstream("/proc/self/statm") >> pages;
    // With 10000 pages of 4096 bytes, say, the limit is 40960000 + 33554432 = 74514432 bytes, less
    // than the icon's 100663296.
    const rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + 32 * 1024 * 1024;
    const rlimit tight{limit, limit};
    // _exit runs no destructors and no exit handlers, so the child leaves alone what it shares
    // with the parent, such as the temporary directory. Code 3 tells a limit that could not be set
    // from a staging that failed, which is 1.
    if (setrlimit(RLIMIT_AS, &tight) != 0) _exit(3);
    Staging staging;
    std::string error;
    // The outcome is gathered in a bool and handed over as the exit code, since a gtest
    // expectation that fails in the child would be recorded only in the child's memory.
    const bool staged = StageFiles(dir + "/c/ICONS", {"C:\\ICONS\\HUGE.ICN"}, staging, error);
    const bool whole = staged && staging.files.size() == 1 && staging.files[0].size == IconBytes;
    RemoveStaging(staging);
    _exit(whole ? 0 : 1);
  }
  int status = 0;
  // Waits for the child before the test ends, as the child works in the directory that temp holds.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                              : "exit " + std::to_string(WEXITSTATUS(status)));
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
#endif
}

// The door gives its sender a few seconds once it asks it to stop: a stop
// ends the staging, and no copy is left half made.
TEST(StageFiles, AStopEndsTheStaging) {
  const TempDir temp("staging_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  std::ofstream(dir + "/c/ICONS/A.ICN") << "a";
  std::ofstream(dir + "/c/ICONS/B.ICN") << "b";
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  // The last argument is asked whether to stop, and here it says yes from the first time. The call
  // still returns true: a stop is not an error.
  ASSERT_TRUE(StageFiles(dir + "/c/ICONS", {"C:\\ICONS\\A.ICN", "C:\\ICONS\\B.ICN"}, staging, error,
                         [] { return true; }))
      << error;
  EXPECT_TRUE(staging.files.empty());
  // Icons left out because of the stop are not reported as skipped, though both could have been
  // staged.
  EXPECT_TRUE(staging.skipped.empty());
  // The staging directory itself is still there, as is_empty throws for a path that does not
  // exist; it only holds no copies.
  EXPECT_TRUE(std::filesystem::is_empty(staging.dir));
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
  // A DOS date-time runs from 1980 to 2107 in two-second steps. So 13:21 goes down to 13:20, an
  // even second stays, 1975 is raised to the first moment of 1980, and 2110 is lowered to 23:59:58
  // on the last day of 2107.
  const Case cases[] = {
      {"ODD.ICN", {2024, 6, 10, 6, 13, 21}, {2024, 6, 10, 6, 13, 20}},
      {"EVEN.ICN", {1999, 12, 31, 23, 59, 58}, {1999, 12, 31, 23, 59, 58}},
      {"OLD.ICN", {1975, 5, 15, 9, 30, 7}, {1980, 1, 1, 0, 0, 0}},
      {"FUTURE.ICN", {2110, 1, 1, 12, 0, 1}, {2107, 12, 31, 23, 59, 58}},
  };
  const TempDir temp("staging_test");
  const std::string& dir = temp.path();
  std::filesystem::create_directories(dir + "/c/ICONS");
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    const std::string host = dir + "/c/ICONS/" + c.name;
    std::ofstream(host) << c.name;
    // The set time and the expected time both go through HostTimeOf, so the table can be written
    // in local time whatever zone the test runs in.
    const timespec times[2] = {{HostTimeOf(c.modified), 0}, {HostTimeOf(c.modified), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host.c_str(), times, 0), 0) << c.name;
    paths.push_back(std::string("C:\\ICONS\\") + c.name);
  }
  Staging staging;
  std::string error;
  ASSERT_TRUE(StageFiles(dir + "/c/ICONS", paths, staging, error)) << error;
  EXPECT_TRUE(staging.skipped.empty());
  for (const Case& c : cases) {
    struct stat info {};
    ASSERT_EQ(stat((staging.dir + "/" + c.name).c_str(), &info), 0) << c.name;
    EXPECT_EQ(info.st_mtim.tv_sec, HostTimeOf(c.staged)) << c.name;
    EXPECT_EQ(info.st_mtim.tv_nsec, 0) << c.name;
  }
  RemoveStaging(staging);
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
}

// The list is the door's own: made afresh for it alone. A file that anyone
// else put in its place, or can change, is not read.
TEST(ReadListFile, ReadsOnlyTheDoorsOwnPrivateFile) {
  TempDir temp("staging_test");
  std::filesystem::create_directories(temp.path() + "/c/ICONS");
  std::ofstream(temp.path() + "/elsewhere") << "C:\\ICONS\\A.ICN\r\n";
  std::ofstream(temp.path() + "/c/ICONS/OTHER.LST") << "C:\\ICONS\\A.ICN\r\n";
  setenv("QU_DRIVE_C", (temp.path() + "/c").c_str(), 1);
  const std::string list = temp.path() + "/c/ICONS/QU_VYSE.LST";
  enum class Make { Plain, Link, Fifo };
  // One way to put something at the list's path, and what ReadListFile must say of it. An empty
  // message means that the list is read. The mode is not used for a link.
  struct Case {
    const char* what;
    Make make;
    std::string target;  // of the link in the list file's place
    mode_t mode;
    std::function<void()> then;  // after the list is in place
    std::string message;         // empty: read
  };
  // Each refused case departs from the private list in one way. The link to OTHER.LST stays in the
  // directory and leads to good content, so being a link is enough. Modes 0620 and 0602 try the
  // group's and the others' write bit apart, while 0644 passes because reading does no harm. A
  // plain blocking open of the FIFO would wait for a writer that never comes.
  const Case cases[] = {
      {"a private list", Make::Plain, "", 0600, [] {}, ""},
      {"a list others may read", Make::Plain, "", 0644, [] {}, ""},
      {"a link out of the directory", Make::Link, temp.path() + "/elsewhere", 0600, [] {},
       "refused: it is a link"},
      {"a link to a list in the directory", Make::Link, "OTHER.LST", 0600, [] {},
       "refused: it is a link"},
      {"a FIFO", Make::Fifo, "", 0600, [] {}, "refused: it is a FIFO"},
      {"a list its group may write", Make::Plain, "", 0620, [] {},
       "refused: others may write it (mode 0620)"},
      {"a list anyone may write", Make::Plain, "", 0602, [] {},
       "refused: others may write it (mode 0602)"},
      {"a list with another name", Make::Plain, "", 0600,
       [&] { ASSERT_EQ(link(list.c_str(), (temp.path() + "/c/ICONS/SECOND").c_str()), 0); },
       "refused: it has other names (2 links)"},
      {"a list larger than the door writes", Make::Plain, "", 0600,
       [&] { ASSERT_EQ(truncate(list.c_str(), ListFileLimitBytes + 1), 0); },
       "refused: it is larger than any list the door writes (1048577 bytes)"},
  };
  for (const Case& c : cases) {
    // Clears what the previous case left. symlink and mkfifo fail on a name that is taken, and a
    // stream opened on a leftover link would write to its target. remove takes away the link
    // itself and does not mind a missing file.
    std::filesystem::remove(list);
    std::filesystem::remove(temp.path() + "/c/ICONS/SECOND");
    if (c.make == Make::Plain) {
      std::ofstream(list) << "C:\\ICONS\\A.ICN\r\n";
      // Set after the file is made, because the umask takes bits away at creation and would hide
      // cases such as 0602.
      ASSERT_EQ(chmod(list.c_str(), c.mode), 0) << c.what;
    } else if (c.make == Make::Link) {
      ASSERT_EQ(symlink(c.target.c_str(), list.c_str()), 0) << c.what;
    } else {
      ASSERT_EQ(mkfifo(list.c_str(), c.mode), 0) << c.what;
    }
    c.then();
    ListFile read;
    std::string error;
    EXPECT_EQ(ReadListFile("C:\\ICONS\\QU_VYSE.LST", read, error), c.message.empty()) << c.what;
    if (c.message.empty()) {
      EXPECT_EQ(read.content, "C:\\ICONS\\A.ICN\r\n") << c.what;
      // The directory comes back as a host path, the form in which StageFiles takes its first
      // argument.
      EXPECT_EQ(read.dir, temp.path() + "/c/ICONS") << c.what;
    } else {
      // A refusal names the list by its DOS path and its host path, then gives the reason.
      EXPECT_NE(error.find("list file C:\\ICONS\\QU_VYSE.LST (" + list + ") " + c.message),
                std::string::npos)
          << c.what << ": " << error;
    }
  }
  unsetenv("QU_DRIVE_C");
}

// Another user's file in the list's place (renamed over it, say) is theirs,
// whatever it names.
TEST(ReadListFile, RefusesAnotherUsersFile) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir temp("staging_test");
  std::filesystem::create_directories(temp.path() + "/c/ICONS");
  setenv("QU_DRIVE_C", (temp.path() + "/c").c_str(), 1);
  const std::string list = temp.path() + "/c/ICONS/QU_VYSE.LST";
  std::ofstream(list) << "C:\\ICONS\\A.ICN\r\n";
  // Private by its mode, so the owner is the only thing left to refuse.
  ASSERT_EQ(chmod(list.c_str(), 0600), 0);
  ASSERT_EQ(chown(list.c_str(), 65534, 65534), 0);
  ListFile read;
  std::string error;
  EXPECT_FALSE(ReadListFile("C:\\ICONS\\QU_VYSE.LST", read, error));
  // Uid 0 is certain here, as the test goes on only as root. Root could read the file whatever its
  // owner, so the refusal comes from the ownership check and not from a failed open.
  EXPECT_NE(error.find("refused: it belongs to uid 65534, not to uid 0"), std::string::npos)
      << error;
  unsetenv("QU_DRIVE_C");
}

}  // namespace
