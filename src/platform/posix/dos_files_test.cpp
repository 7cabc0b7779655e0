/*
 * Runs the DOS file calls against real host files and checks the error numbers, host paths, bytes
 * and packed times that come back. The fixture maps drives C: and D: onto fresh directories
 * through environment variables, so a test can write a host file in one case and ask for it by a
 * DOS name in another. Steps expected to end the run go through ExitCodeOf; those that change the
 * user or a process limit run in a forked child whose exit status carries the verdict. Drive
 * variables, working directory, umask and time zone belong to the whole process, so whatever a
 * test changes there must be put back before the next one.
 */
#include "platform/dos_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files_host.h"
#include "platform/posix/posix_host.h"
#include "platform/program.h"
#include "tests/support/exit_code.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Drives C: and D: on fresh temporary directories; Q: and E: unset. The
// variables and the working directory are put back afterwards.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before it is cleared, so that drives set in the environment of the test run cannot
    // reach a test and still come back afterwards.
    for (const char* name : {"QU_DRIVE_C", "QU_DRIVE_D", "QU_DRIVE_E", "QU_DRIVE_Q"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
    saved_cwd_ = fs::current_path();
    // HostDriveRoot resolves a drive's directory with realpath, so the expected paths must be
    // built on a resolved base too; a symbolic link in the temporary path would otherwise make
    // equal places compare unequal.
    base_ = fs::canonical(temp_.path());
    c_ = base_ / "c";
    d_ = base_ / "d";
    fs::create_directories(c_);
    fs::create_directories(d_);
    setenv("QU_DRIVE_C", c_.c_str(), 1);
    setenv("QU_DRIVE_D", d_.c_str(), 1);
  }

  void TearDown() override {
    // Leaves the temporary tree first: a test may have made one of its directories the working
    // directory, and temp_ is destroyed only after this.
    fs::current_path(saved_cwd_);
    for (const auto& [name, value] : saved_) {
      // A variable that was unset is unset again, not set to an empty string.
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  // Makes missing parent directories and empties an existing file. The stream closes on return, so
  // the bytes can be seen by whatever opens the file next.
  static void WriteHostFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  static std::string ReadHostFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Sets the access and modification times to a whole second. A symbolic link is not followed, so
  // the time would go to the link itself and not to its target.
  static void SetModified(const fs::path& path, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }

  // The resolved temporary directory, with the host directories of C: and D: side by side in it,
  // so that a path climbing out of one drive's root would land in sight of the other.
  fs::path base_, c_, d_;

 private:
  TempDir temp_{"dos_files_test"};
  // The value of a drive variable before the test; nullopt stands for one that was not set.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  fs::path saved_cwd_;
};

// --- Paths --------------------------------------------------------------------

TEST_F(DosFilesTest, MapsDosPathsOntoDriveDirectories) {
  // Host names in mixed case, so that a DOS spelling seldom matches exactly and the scan ignoring
  // case has to find them. The two files in Dup differ only in case and show which of them wins.
  WriteHostFile(c_ / "Icons" / "a.icn", "abc");
  WriteHostFile(c_ / "BBS" / "DOOR.SYS", "COM1:\r\n");
  WriteHostFile(c_ / "Dup" / "X.TXT", "");
  WriteHostFile(c_ / "Dup" / "x.txt", "");
  fs::create_directories(d_ / "Data");

  struct Case {
    std::string dos;
    int error;
    std::string host;  // below base_, when error is 0
  };
  // With X.TXT and x.txt both present, x.txt is found exactly, while x.TXT matches neither and
  // takes X.TXT, the first in byte order. A last component that does not exist keeps its spelling
  // (New.Lst), but a missing directory on the way is error 3 even when a later ".." would drop it.
  // ".." stops at the drive's root: D:\..\..\c stays d/c and does not reach the c beside d. The
  // last case gives its length, 16, because the name holds a zero byte that would otherwise end
  // the string.
  const Case cases[] = {
      {"C:\\Icons\\a.icn", 0, "c/Icons/a.icn"},
      {"C:\\ICONS\\A.ICN", 0, "c/Icons/a.icn"},
      {"c:\\icons\\A.Icn", 0, "c/Icons/a.icn"},
      {"\\ICONS\\A.ICN", 0, "c/Icons/a.icn"},
      {"C:/ICONS/A.ICN", 0, "c/Icons/a.icn"},
      {"C:\\BBS\\DOOR.SYS", 0, "c/BBS/DOOR.SYS"},
      {"C:\\DUP\\x.TXT", 0, "c/Dup/X.TXT"},
      {"C:\\DUP\\x.txt", 0, "c/Dup/x.txt"},
      {"D:\\DATA", 0, "d/Data"},
      {"d:\\data\\NEW.TXT", 0, "d/Data/NEW.TXT"},
      {"C:\\ICONS\\QU_VYSE.LST", 0, "c/Icons/QU_VYSE.LST"},
      {"C:\\ICONS\\New.Lst", 0, "c/Icons/New.Lst"},
      {"C:\\ICONS\\", 0, "c/Icons"},
      {"C:\\ICONS\\\\A.ICN", 0, "c/Icons/a.icn"},
      {"C:\\", 0, "c"},
      {"\\", 0, "c"},
      {"C:\\..\\..\\ICONS\\A.ICN", 0, "c/Icons/a.icn"},
      {"C:\\ICONS\\.\\..\\..\\BBS\\DOOR.SYS", 0, "c/BBS/DOOR.SYS"},
      {"\\..", 0, "c"},
      {"D:\\..\\..\\c", 0, "d/c"},
      {"Q:\\ANY", 3, ""},
      {"E:\\", 3, ""},
      {"1:\\ANY", 3, ""},
      {"C:\\NOPE\\A.ICN", 3, ""},
      {"C:\\NOPE\\", 3, ""},
      {"C:\\NOPE\\..\\ICONS\\A.ICN", 3, ""},
      {"C:\\ICONS\\A.ICN\\", 3, ""},
      {"C:\\ICONS\\A.ICN\\B", 3, ""},
      {"", 3, ""},
      {std::string("C:\\ICONS\\A.ICN\0X", 16), 3, ""},
  };
  for (const Case& c : cases) {
    std::string host = "unchanged";
    EXPECT_EQ(MapDosPath(c.dos, host), c.error) << c.dos;
    if (c.error == 0) {
      EXPECT_EQ(host, (base_ / c.host).string()) << c.dos;
    }
  }
}

// A path without a leading backslash starts at the host's working directory when that lies below
// C:'s root. So from c/Icons, A.ICN becomes c/Icons/a.icn, with or without "C:" before it, while
// \BBS starts at the root again.
TEST_F(DosFilesTest, RelativePathsStartAtTheWorkingDirectoryUnderDriveC) {
  WriteHostFile(c_ / "Icons" / "a.icn", "abc");
  WriteHostFile(c_ / "BBS" / "DOOR.SYS", "");
  struct Case {
    fs::path cwd;
    std::string dos;
    std::string host;
  };
  const Case cases[] = {
      {c_ / "Icons", "A.ICN", "c/Icons/a.icn"},
      {c_ / "Icons", "C:A.ICN", "c/Icons/a.icn"},
      {c_ / "Icons", "..\\BBS\\DOOR.SYS", "c/BBS/DOOR.SYS"},
      {c_ / "Icons", "\\BBS", "c/BBS"},
      {c_, "ICONS\\A.ICN", "c/Icons/a.icn"},
      // Outside C:'s root the current directory is C:\.
      {d_, "ICONS\\A.ICN", "c/Icons/a.icn"},
      {d_, "..\\ICONS", "c/Icons"},
      // Drive D: has no current directory of its own: its root.
      {c_ / "Icons", "D:NEW", "d/NEW"},
  };
  for (const Case& c : cases) {
    // The working directory is read at the time of the call, so it can change from case to case
    // while the drives stay the same.
    fs::current_path(c.cwd);
    std::string host;
    EXPECT_EQ(MapDosPath(c.dos, host), 0) << c.cwd << " " << c.dos;
    EXPECT_EQ(host, (base_ / c.host).string()) << c.cwd << " " << c.dos;
  }
}

TEST_F(DosFilesTest, DriveCIsTheHostRootWhenUnset) {
  WriteHostFile(c_ / "Icons" / "a.icn", "abc");
  unsetenv("QU_DRIVE_C");
  std::string host;
  ASSERT_EQ(MapDosPath("C:\\", host), 0);
  EXPECT_EQ(host, "/");
  // The host path down to the drive's directory is spelled exactly and only ICONS and A.ICN differ
  // in case, so both the exact lookup and the scan take part in one path.
  const std::string absolute = "C:" + (c_ / "ICONS" / "A.ICN").string();
  std::string dos = absolute;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  ASSERT_EQ(MapDosPath(dos, host), 0) << dos;
  EXPECT_EQ(host, (c_ / "Icons" / "a.icn").string());
  // With "/" as the root, the whole working directory counts as the current directory of C:,
  // without a prefix to strip.
  fs::current_path(c_ / "Icons");
  ASSERT_EQ(MapDosPath("A.ICN", host), 0);
  EXPECT_EQ(host, (c_ / "Icons" / "a.icn").string());
}

// A variable that names a missing directory fails in realpath, which leaves the drive without a
// root: error 3, as for a drive with no variable.
TEST_F(DosFilesTest, DriveNamingAMissingDirectoryDoesNotExist) {
  setenv("QU_DRIVE_D", (base_ / "gone").c_str(), 1);
  std::string host;
  EXPECT_EQ(MapDosPath("D:\\X", host), 3);
}

// --- Open test ----------------------------------------------------------------

TEST_F(DosFilesTest, OpenReadWriteHonoursTheReadOnlyMarkEvenForRoot) {
  WriteHostFile(c_ / "CFG" / "QU_VYSE.CFG", "1\r\n");
  WriteHostFile(c_ / "CFG" / "LOCKED.CFG", "1\r\n");
  fs::permissions(c_ / "CFG" / "LOCKED.CFG", fs::perms(0444));
  struct Case {
    const char* dos;
    int error;
  };
  // Error 3 comes from the path walk, before any open: a missing directory or drive. Errors 5 and
  // 2 come from the open itself: 5 for the file without its owner's write bit and for the
  // directory, 2 for a name missing from a directory that exists.
  const Case cases[] = {
      {"C:\\CFG\\QU_VYSE.CFG", 0}, {"c:\\cfg\\qu_vyse.cfg", 0},
      {"C:\\CFG\\LOCKED.CFG", 5},  {"C:\\CFG", 5},
      {"C:\\CFG\\MISSING.CFG", 2}, {"C:\\NOPE\\QU_VYSE.CFG", 3},
      {"Q:\\QU_VYSE.CFG", 3},
  };
  for (const Case& c : cases) {
    int handle = -1;
    EXPECT_EQ(OpenReadWrite(c.dos, handle), c.error) << c.dos << " (euid " << geteuid() << ")";
    // The handle is set only on success, so only then is there one to close.
    if (c.error == 0) {
      EXPECT_GE(handle, 0) << c.dos;
      EXPECT_EQ(CloseHandle(handle), 0) << c.dos;
    }
  }
  EXPECT_EQ(ReadHostFile(c_ / "CFG" / "LOCKED.CFG"), "1\r\n");
}

// close fails with EBADF for -1, which is reported as DOS error 6.
TEST_F(DosFilesTest, CloseOfABadHandleIsAnInvalidHandle) {
  EXPECT_EQ(CloseHandle(-1), 6);
}

// --- Text files ---------------------------------------------------------------

TEST_F(DosFilesTest, TextLinesFollowTheDosLineRules) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;  // read in order; one more than the file has
  };
  // Longer than the 255 characters that a line read here can hold.
  const std::string long_line(300, 'x');
  const Case cases[] = {
      {"crlf", "ONE\r\nTWO\r\n", {"ONE", "TWO", ""}},
      {"lone cr", "ONE\rTWO", {"ONE", "TWO", ""}},
      {"lf inside", "ONE\nHALF\r\nTWO", {"ONE\nHALF", "TWO", ""}},
      {"ctrl-z", std::string("ONE\r\nTW\x1AO\r\nTHREE\r\n"), {"ONE", "TW", "", ""}},
      {"long line", long_line + "\r\nNEXT\r\n", {std::string(255, 'x'), "NEXT", ""}},
      {"no end", "ONE", {"ONE", ""}},
      {"blank", "ONE\r\n\r\nTHREE", {"ONE", "", "THREE", ""}},
      {"empty", "", {"", ""}},
  };
  for (const Case& c : cases) {
    WriteHostFile(c_ / "T" / "LINES.TXT", c.content);
    TextFile file;
    OpenTextForReading(file, "C:\\T\\LINES.TXT");
    for (const std::string& expected : c.lines) {
      EXPECT_EQ(ReadTextLine(file).Str(), expected) << c.name;
    }
    CloseTextFile(file);
    EXPECT_EQ(file.handle, -1) << c.name;
  }
}

TEST_F(DosFilesTest, WrittenLinesEndInCrLfAndReadBack) {
  fs::create_directories(c_ / "Icons");
  // The mode of a new file depends on the process's umask; a fixed 022 turns a request for 0666
  // into the 0644 checked below, whatever mask the tests were started with.
  const mode_t old_mask = umask(022);
  TextFile out;
  CreateTextFile(out, "C:\\ICONS\\QU_VYSE.LST");
  WriteTextLine(out, "C:\\ICONS\\A.ICN");
  WriteTextLine(out, "C:\\ICONS\\OLD.ICN");
  WriteTextLine(out, "");
  CloseTextFile(out);
  umask(old_mask);

  // Created as the door spells it, in the directory found ignoring case.
  const fs::path host = c_ / "Icons" / "QU_VYSE.LST";
  ASSERT_TRUE(fs::exists(host));
  EXPECT_EQ(ReadHostFile(host), "C:\\ICONS\\A.ICN\r\nC:\\ICONS\\OLD.ICN\r\n\r\n");
  EXPECT_EQ(fs::status(host).permissions(), fs::perms(0644));

  TextFile in;
  OpenTextForReading(in, "c:\\icons\\qu_vyse.lst");
  EXPECT_EQ(ReadTextLine(in).Str(), "C:\\ICONS\\A.ICN");
  EXPECT_EQ(ReadTextLine(in).Str(), "C:\\ICONS\\OLD.ICN");
  // This empty line is the third one written; the next read, also empty, is past the end. The text
  // alone does not tell the two apart.
  EXPECT_EQ(ReadTextLine(in).Str(), "");
  EXPECT_EQ(ReadTextLine(in).Str(), "");
  CloseTextFile(in);
}

// The lookup ignores case, so creating QU_VYSE.LST empties the existing qu_vyse.lst, which keeps
// its host name; no second file appears beside it.
TEST_F(DosFilesTest, CreatingEmptiesAnExistingFile) {
  WriteHostFile(c_ / "Icons" / "qu_vyse.lst", "a much longer old content\r\n");
  TextFile out;
  CreateTextFile(out, "C:\\ICONS\\QU_VYSE.LST");
  WriteTextLine(out, "X");
  CloseTextFile(out);
  EXPECT_EQ(ReadHostFile(c_ / "Icons" / "qu_vyse.lst"), "X\r\n");
  EXPECT_FALSE(fs::exists(c_ / "Icons" / "QU_VYSE.LST"));
}

// The list file that the sender trusts is made new for this user alone,
// whatever file held its name: no earlier file's owner, mode or other name
// carries over, and what another name or a link leads to is never written.
// The node holds the turn at the name, so a leftover never stops it.
TEST_F(DosFilesTest, CreatingAPrivateFileReplacesWhateverHeldItsName) {
  fs::create_directories(c_ / "Icons");
  const fs::path list = c_ / "Icons" / "QU_VYSE.LST";
  const fs::path keep = base_ / "KEEP.TXT";
  struct Case {
    const char* what;
    std::function<void()> leftover;
  };
  // The leftovers a new private file must replace. The hard link and the first symbolic link lead
  // to KEEP.TXT, so a create that wrote through them would show in that file's bytes or mode.
  const Case cases[] = {
      {"nothing", [] {}},
      {"an old list anyone may write",
       [&] {
         WriteHostFile(list, "C:\\ELSEWHERE\\SECRET.TXT\r\n");
         fs::permissions(list, fs::perms(0666));
       }},
      {"another name of a file elsewhere", [&] { ASSERT_EQ(link(keep.c_str(), list.c_str()), 0); }},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(list.c_str(), 0666), 0); }},
      {"a read-only old list",
       [&] {
         WriteHostFile(list, "C:\\ELSEWHERE\\SECRET.TXT\r\n");
         fs::permissions(list, fs::perms(0444));
       }},
      {"a link to a file elsewhere", [&] { ASSERT_EQ(symlink(keep.c_str(), list.c_str()), 0); }},
      {"a link to nothing",
       [&] { ASSERT_EQ(symlink((base_ / "NOWHERE.TXT").c_str(), list.c_str()), 0); }},
  };
  for (const Case& c : cases) {
    // Written before the leftover is made, since some of the leftovers link to it, and written
    // anew so that one case cannot spoil the next.
    WriteHostFile(keep, "keep\r\n");
    fs::permissions(keep, fs::perms(0644));
    fs::remove(list);
    c.leftover();
    // With no mask, the 0600 checked below can come only from the call itself; the user's usual
    // umask might hide a wider mode.
    const mode_t old_mask = umask(0);
    TextFile out;
    CreatePrivateTextFile(out, "C:\\ICONS\\QU_VYSE.LST");
    WriteTextLine(out, "C:\\ICONS\\A.ICN");
    CloseTextFile(out);
    umask(old_mask);
    struct stat info {};
    // lstat and not stat: a symbolic link still in place would otherwise be judged by the file it
    // leads to.
    ASSERT_EQ(lstat(list.c_str(), &info), 0) << c.what;
    EXPECT_TRUE(S_ISREG(info.st_mode)) << c.what;
    EXPECT_EQ(info.st_mode & 07777, 0600u) << c.what;
    // A list still sharing its file with KEEP.TXT would count two links.
    EXPECT_EQ(info.st_nlink, 1u) << c.what;
    EXPECT_EQ(info.st_uid, geteuid()) << c.what;
    EXPECT_EQ(ReadHostFile(list), "C:\\ICONS\\A.ICN\r\n") << c.what;
    EXPECT_EQ(ReadHostFile(keep), "keep\r\n") << c.what;
    struct stat kept {};
    EXPECT_EQ(stat(keep.c_str(), &kept), 0) << c.what;
    EXPECT_EQ(kept.st_mode & 07777, 0644u) << c.what;
    EXPECT_FALSE(fs::exists(base_ / "NOWHERE.TXT")) << c.what;
  }
  // A directory is not a leftover to remove.
  fs::create_directories(c_ / "Icons" / "OLD.ICN");
  EXPECT_EQ(ExitCodeOf([] {
              TextFile f;
              CreatePrivateTextFile(f, "C:\\ICONS\\OLD.ICN");
            }),
            5);
  EXPECT_TRUE(fs::is_directory(c_ / "Icons" / "OLD.ICN"));
}

// A leftover list this node's user may not remove still stops the update
// with the door's report, and the sysop's log names the file to remove.
TEST_F(DosFilesTest, AListFileThatCannotBeRemovedIsNamedInANote) {
  const bool root = geteuid() == 0;
  const fs::path icons = c_ / "Icons";
  const fs::path list = icons / "QU_VYSE.LST";
  const fs::path logs = base_ / "logs";
  fs::create_directories(icons);
  fs::create_directories(logs);
  // A node that is not root, as nodes are: root may remove anything.
  const uid_t node_uid = root ? 65534 : geteuid();
  // The child that is not root must be able to walk down to the icon directory and create its log.
  // chmod is used since the umask does not narrow it.
  for (const fs::path& dir : {base_, c_, logs}) chmod(dir.c_str(), 0777);
  struct Case {
    const char* what;
    mode_t dir;
    bool other_owner;
    std::string why;
  };
  // Removing a file needs write permission on its directory, which 0555 refuses. In 01777 anyone
  // may write, but the sticky bit lets only the owner of the file or of the directory, or root,
  // remove an entry; here both belong to uid 0.
  const Case cases[] = {
      {"a directory the node may not write", 0555, false, "Permission denied"},
      {"another user's list in a sticky directory", 01777, true,
       "the icon directory is sticky and the file belongs to uid 0"},
  };
  for (const Case& c : cases) {
    if (c.other_owner && !root) continue;  // only root can leave another user's file
    // Writable while the list is replaced, and only then given the mode under test: a user other
    // than root could not set the list up in a 0555 directory.
    chmod(icons.c_str(), 0755);
    fs::remove(list);
    WriteHostFile(list, "C:\\ICONS\\A.ICN\r\n");
    chmod(icons.c_str(), c.dir);
    const std::string log = (logs / "log").string();
    // Starts without the notes of the case before, which could otherwise satisfy the search below.
    fs::remove(log);
    // Giving up root cannot be undone, and the console host and QU_LOG are set for the whole
    // process, so this happens in a child.
    const pid_t child = fork();
    if (child == 0) {
      // The group goes first: once the user is no longer root, setgid would be refused. Status 99
      // keeps a failure here apart from the 5 expected of the create.
      if (root && (setgid(node_uid) != 0 || setuid(node_uid) != 0)) _exit(99);
      setenv("QU_LOG", log.c_str(), 1);
      unsetenv("QU_CONSOLE");
      StartConsoleHost();
      // _exit ends the child without running the exit handlers and buffered output it inherited
      // from the test program.
      _exit(ExitCodeOf([] {
        TextFile f;
        CreatePrivateTextFile(f, "C:\\ICONS\\QU_VYSE.LST");
      }));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), 5) << c.what;
    EXPECT_EQ(ReadHostFile(list), "C:\\ICONS\\A.ICN\r\n") << c.what;
    EXPECT_NE(ReadHostFile(log).find("note: C:\\ICONS\\QU_VYSE.LST (" + list.string() +
                                     ") is left from before and uid " + std::to_string(node_uid) +
                                     " may not remove it (" + c.why +
                                     "): remove it by hand; no icons can be sent until then"),
              std::string::npos)
        << c.what << ": " << ReadHostFile(log);
    // Without write permission on the directory, its entries could not be removed when the
    // temporary tree is cleaned up.
    chmod(icons.c_str(), 0755);
  }
}

TEST_F(DosFilesTest, TextFileFailuresEndTheRunWithTheDosError) {
  WriteHostFile(c_ / "Icons" / "LOCKED.LST", "keep\r\n");
  fs::permissions(c_ / "Icons" / "LOCKED.LST", fs::perms(0444));
  WriteHostFile(c_ / "Icons" / "A.ICN", "abc");
  fs::create_directories(c_ / "Icons" / "OLD.ICN");
  struct Case {
    const char* name;
    std::function<void()> step;
    int exit_code;
  };
  // 2 is a missing file, 3 a missing directory or drive, 5 a read-only file or a directory where a
  // file is needed, 103 a file that is not open. The host would let a file without write
  // permission be erased, since only its directory's permission counts there, so the 5 for
  // LOCKED.LST is a DOS rule that must hold beyond what unlink refuses.
  const Case cases[] = {
      {"read missing file",
       [] {
         TextFile f;
         OpenTextForReading(f, "C:\\ICONS\\NONE.CFG");
       },
       2},
      {"read in missing directory",
       [] {
         TextFile f;
         OpenTextForReading(f, "C:\\NOPE\\QU_VYSE.CFG");
       },
       3},
      {"read on missing drive",
       [] {
         TextFile f;
         OpenTextForReading(f, "Q:\\QU_VYSE.CFG");
       },
       3},
      {"read a directory",
       [] {
         TextFile f;
         OpenTextForReading(f, "C:\\ICONS\\OLD.ICN");
       },
       5},
      {"create over read-only",
       [] {
         TextFile f;
         CreateTextFile(f, "C:\\ICONS\\LOCKED.LST");
       },
       5},
      {"create over a directory",
       [] {
         TextFile f;
         CreateTextFile(f, "C:\\ICONS\\OLD.ICN");
       },
       5},
      {"create in missing directory",
       [] {
         TextFile f;
         CreateTextFile(f, "C:\\NOPE\\QU_VYSE.LST");
       },
       3},
      {"erase missing file", [] { EraseFile("C:\\ICONS\\QU_VYSE.LST"); }, 2},
      {"erase in missing directory", [] { EraseFile("C:\\NOPE\\QU_VYSE.LST"); }, 3},
      {"erase read-only", [] { EraseFile("C:\\ICONS\\LOCKED.LST"); }, 5},
      {"erase a directory", [] { EraseFile("C:\\ICONS\\OLD.ICN"); }, 5},
      {"close never opened",
       [] {
         TextFile f;
         CloseTextFile(f);
       },
       103},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExitCodeOf(c.step), c.exit_code) << c.name;
  }
  // A refused step must leave things as they were: the locked list keeps its text, the directory
  // stays, and no failed create leaves a file.
  EXPECT_EQ(ReadHostFile(c_ / "Icons" / "LOCKED.LST"), "keep\r\n");
  EXPECT_TRUE(fs::is_directory(c_ / "Icons" / "OLD.ICN"));
  EXPECT_FALSE(fs::exists(c_ / "Icons" / "QU_VYSE.LST"));
}

TEST_F(DosFilesTest, EraseRemovesTheFileFoundIgnoringCase) {
  WriteHostFile(c_ / "Icons" / "qu_vyse.lst", "x\r\n");
  EraseFile("C:\\ICONS\\QU_VYSE.LST");
  EXPECT_FALSE(fs::exists(c_ / "Icons" / "qu_vyse.lst"));
  // The second erase finds no spelling of the name left, which shows that the first removed the
  // file and did not merely succeed.
  EXPECT_EQ(ExitCodeOf([] { EraseFile("C:\\ICONS\\QU_VYSE.LST"); }), 2);
}

TEST_F(DosFilesTest, AFullDiskIsADiskWriteError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full on this host";
  // Makes /dev a drive, so that E:\FULL finds the device "full" ignoring case. Opening it works
  // and writing to it fails with ENOSPC, which is DOS error 101; hence only the write is expected
  // to end the run.
  setenv("QU_DRIVE_E", "/dev", 1);
  TextFile out;
  CreateTextFile(out, "E:\\FULL");
  EXPECT_EQ(ExitCodeOf([&out] { WriteTextLine(out, "C:\\ICONS\\A.ICN"); }), 101);
  // The failed file was closed; a device is never removed.
  EXPECT_EQ(out.handle, -1);
  EXPECT_TRUE(fs::exists("/dev/full"));
}

// A file that cannot be written whole is not left behind half-written.
TEST_F(DosFilesTest, AFileThatCannotBeFinishedIsRemoved) {
  fs::create_directories(c_ / "Icons");
  // A hard limit that is lowered cannot be raised again without privilege, so only a child gets
  // it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal kills a process that writes past its file size limit; ignored, it
    // leaves the write to fail with an error that the code can report.
    signal(SIGXFSZ, SIG_IGN);
    // Eight bytes, while the first line needs 16 (14 characters, CR and LF), so the file can only
    // be begun and never finished.
    const rlimit small{8, 8};
    setrlimit(RLIMIT_FSIZE, &small);
    TextFile out;
    CreateTextFile(out, "C:\\ICONS\\QU_VYSE.LST");
    const int code = ExitCodeOf([&out] {
      WriteTextLine(out, "C:\\ICONS\\A.ICN");
      WriteTextLine(out, "C:\\ICONS\\B.ICN");
    });
    // A failed expectation in the child would not reach the parent's results, so both conditions
    // are folded into the exit status.
    _exit(code == 101 && !fs::exists(c_ / "Icons" / "QU_VYSE.LST") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// --- Search -------------------------------------------------------------------

struct Found {
  std::string name;
  // The DOS attribute bits: 0x01 read-only, 0x10 directory, 0x20 archive; a read-only file shows
  // 0x21.
  int attr;
  std::int32_t size;
  std::uint32_t time;
  // Lets a whole listing be compared in one step, including its order.
  bool operator==(const Found&) const = default;
};

// GoogleTest finds this through the argument's namespace and uses it for failure messages. The
// time is in hexadecimal, where the date is the upper four digits and the time of day the lower
// four; the stream is set back to decimal for what follows.
void PrintTo(const Found& f, std::ostream* os) {
  *os << "{" << f.name << " attr " << f.attr << " size " << f.size << " time " << std::hex << f.time
      << std::dec << "}";
}

// Every match of the search, in the order the search gives them, and the
// error that ended it.
std::vector<Found> SearchAll(const ShortString& pattern, std::uint8_t mask, int& end_error) {
  std::vector<Found> found;
  SearchRec rec;
  // FindNext goes on from the state that FindFirst leaves in the same record, so one record serves
  // the whole search.
  int error = FindFirst(pattern, mask, rec);
  while (error == 0) {
    found.push_back({rec.Name.Str(), rec.Attr, rec.Size, rec.Time});
    error = FindNext(rec);
  }
  end_error = error;
  return found;
}

std::vector<std::string> Names(const std::vector<Found>& found) {
  std::vector<std::string> names;
  for (const Found& f : found) names.push_back(f.name);
  return names;
}

// Adds an icon directory that mixes names valid in DOS with names that are not, and files with
// attributes and times at the edges. TearDown is inherited.
class DirectorySearchTest : public DosFilesTest {
 protected:
  void SetUp() override {
    // Comes first, because c_ and the drive variables do not exist before it.
    DosFilesTest::SetUp();
    icons_ = c_ / "Icons";
    // An odd second on purpose: the packed form counts in steps of two, so 31 must come back as
    // 30.
    const std::time_t noon = HostTimeOf({2021, 6, 15, 13, 45, 31});
    // The time is set after the bytes, since writing would move it to the present.
    const auto file = [&](const char* name, const std::string& bytes) {
      WriteHostFile(icons_ / name, bytes);
      SetModified(icons_ / name, noon);
    };
    file("a.icn", "abc");
    file("B.ICN", "hello");
    file("Mixed.Icn", "");
    file("ro.icn", "r");
    fs::permissions(icons_ / "ro.icn", fs::perms(0444));
    file("early.icn", "e");
    // Years before 1980 and after 2107 do not fit the packed form and are reported as its first
    // and last moments.
    SetModified(icons_ / "early.icn", HostTimeOf({1975, 3, 4, 5, 6, 7}));
    file("late.icn", "l");
    SetModified(icons_ / "late.icn", HostTimeOf({2110, 1, 1, 0, 0, 0}));
    // From here to "sp ace.icn" and "plus+.icn" the names break the DOS form: eleven characters
    // before the dot, two dots, a four-letter extension, a space, a plus sign. They must not
    // appear in any listing, though some match *.ICN.
    file("toolongname.icn", "x");
    file("a.b.icn", "x");
    file("icon.icnx", "x");
    file("sp ace.icn", "x");
    file("plus+.icn", "x");
    file("icon.txt", "x");
    file("NOEXT", "x");
    file("dot.", "x");
    fs::create_directories(icons_ / "old.icn");
    SetModified(icons_ / "old.icn", noon);
    // A link to nothing is not listed. The link to B.ICN is reported with the size and time of its
    // target, 5 bytes, so it needs no time of its own.
    fs::create_symlink(icons_ / "nowhere", icons_ / "dead.icn");
    fs::create_symlink(icons_ / "B.ICN", icons_ / "link.icn");
  }

  // The upper half 0x52CF is (2021 - 1980) << 9 | 6 << 5 | 15, the lower half 0x6DAF is 13 << 11 |
  // 45 << 5 | 15, where the last 15 is 30 seconds halved.
  static constexpr std::uint32_t Noon = 0x52CF6DAF;  // 2021-06-15 13:45:30
  fs::path icons_;
};

TEST_F(DirectorySearchTest, ReportsValidNamesUpperCasedWithTheirEntries) {
  int end = -1;
  const std::vector<Found> found = SearchAll("C:\\ICONS\\*.ICN", FileAttr::AnyFile, end);
  EXPECT_EQ(end, 18);
  const std::vector<Found> expected = {
      {"A.ICN", 0x20, 3, Noon},           {"B.ICN", 0x20, 5, Noon},
      {"EARLY.ICN", 0x20, 1, 0x00210000},  // 1980-01-01 00:00:00
      {"LATE.ICN", 0x20, 1, 0xFF9FBF7D},   // 2107-12-31 23:59:58
      {"LINK.ICN", 0x20, 5, Noon},        {"MIXED.ICN", 0x20, 0, Noon},
      {"OLD.ICN", 0x10, 0, Noon},         {"RO.ICN", 0x21, 1, Noon},
  };
  // The order is by name: host directories keep none worth reporting.
  EXPECT_EQ(found, expected);
}

TEST_F(DirectorySearchTest, WildcardsMatchAsOnDos) {
  struct Case {
    const char* pattern;
    std::vector<std::string> names;  // sorted
  };
  const Case cases[] = {
      {"C:\\ICONS\\*.icn",
       {"A.ICN", "B.ICN", "EARLY.ICN", "LATE.ICN", "LINK.ICN", "MIXED.ICN", "OLD.ICN", "RO.ICN"}},
      {"c:\\icons\\?.ICN", {"A.ICN", "B.ICN"}},
      {"C:\\ICONS\\??.ICN", {"A.ICN", "B.ICN", "RO.ICN"}},
      {"C:\\ICONS\\EARLY?.ICN", {"EARLY.ICN"}},
      {"C:\\ICONS\\EAR?.ICN", {}},
      {"C:\\ICONS\\B*.ICN", {"B.ICN"}},
      {"C:\\ICONS\\B*XYZ.ICN", {"B.ICN"}},
      {"C:\\ICONS\\mixed.icn", {"MIXED.ICN"}},
      {"C:\\ICONS\\*", {"NOEXT"}},
      {"C:\\ICONS\\*.", {"NOEXT"}},
      {"C:\\ICONS\\*.T*", {"ICON.TXT"}},
      {"C:\\ICONS\\*.IC", {}},
      {"C:\\ICONS\\*.*",
       {"A.ICN", "B.ICN", "EARLY.ICN", "ICON.TXT", "LATE.ICN", "LINK.ICN", "MIXED.ICN", "NOEXT",
        "OLD.ICN", "RO.ICN"}},
  };
  for (const Case& c : cases) {
    int end = -1;
    std::vector<std::string> names = Names(SearchAll(c.pattern, FileAttr::AnyFile, end));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern;
    EXPECT_EQ(end, 18) << c.pattern;
  }
}

TEST_F(DirectorySearchTest, DirectoriesOnlyWhenTheMaskAsksForThem) {
  int end = -1;
  // Mask 0 leaves out OLD.ICN, the directory, but not RO.ICN: a read-only file needs no bit in the
  // mask.
  const std::vector<std::string> names = Names(SearchAll("C:\\ICONS\\*.ICN", 0, end));
  EXPECT_EQ(names, (std::vector<std::string>{"A.ICN", "B.ICN", "EARLY.ICN", "LATE.ICN", "LINK.ICN",
                                             "MIXED.ICN", "RO.ICN"}));
  const std::vector<std::string> old =
      Names(SearchAll("C:\\ICONS\\OLD.*", FileAttr::Directory, end));
  EXPECT_EQ(old, std::vector<std::string>{"OLD.ICN"});
}

TEST_F(DirectorySearchTest, FailuresNameTheirCause) {
  struct Case {
    const char* pattern;
    int error;
  };
  const Case cases[] = {
      {"C:\\ICONS\\*.XYZ", 18},     {"C:\\NOPE\\*.ICN", 3}, {"Q:\\ICONS\\*.ICN", 3},
      {"C:\\ICONS\\A.ICN\\*.*", 3}, {"C:\\ICONS\\", 18},    {"D:\\*.ICN", 18},
  };
  for (const Case& c : cases) {
    SearchRec rec;
    EXPECT_EQ(FindFirst(c.pattern, FileAttr::AnyFile, rec), c.error) << c.pattern;
    // After a failed FindFirst the record must hold a search that is over, so that a caller who
    // goes on regardless gets 18 and no stale entry.
    EXPECT_EQ(FindNext(rec), 18) << c.pattern;
  }
}

TEST_F(DirectorySearchTest, PatternWithoutDirectorySearchesTheCurrentOne) {
  fs::current_path(icons_);
  int end = -1;
  EXPECT_EQ(Names(SearchAll("?.ICN", FileAttr::AnyFile, end)),
            (std::vector<std::string>{"A.ICN", "B.ICN"}));
  // "C:" without a backslash is still relative to the current directory and not to the drive's
  // root.
  EXPECT_EQ(Names(SearchAll("C:?.ICN", FileAttr::AnyFile, end)),
            (std::vector<std::string>{"A.ICN", "B.ICN"}));
}

// A directory of thousands of files with a few icons among them: the
// listing hands its caller each name to keep or let go as it is read, and
// holds only those kept.
TEST_F(DirectorySearchTest, TheListingKeepsOnlyWhatItsCallerKeeps) {
  const fs::path many = c_ / "Many";
  fs::create_directories(many);
  // The names 7, 107, ... 2907 get the icon extension: 30 of the 3000.
  for (int i = 0; i < 3000; ++i) {
    WriteHostFile(many / (std::to_string(i) + (i % 100 == 7 ? ".ICN" : ".TXT")), "x");
  }
  std::size_t offered = 0;
  std::vector<std::string> kept;
  ASSERT_EQ(HostListDirectory(
                many.string(),
                [&offered](std::string_view name) {
                  ++offered;
                  return name.ends_with(".ICN");
                },
                kept),
            0);
  EXPECT_EQ(offered, 3000u) << "every entry but . and .. is offered";
  EXPECT_EQ(kept.size(), 30u);
  int end = -1;
  EXPECT_EQ(SearchAll("C:\\MANY\\*.ICN", FileAttr::AnyFile, end).size(), 30u);
}

// A DOS program could not tell the two apart, so one entry stands for both: DUP.ICN, found exactly
// and also first in byte order. Its 2 bytes, against 5 for dup.icn, show whose entry was read.
TEST_F(DosFilesTest, NamesDifferingOnlyInCaseShowOnce) {
  WriteHostFile(c_ / "Icons" / "dup.icn", "lower");
  WriteHostFile(c_ / "Icons" / "DUP.ICN", "UP");
  int end = -1;
  const std::vector<Found> found = SearchAll("C:\\ICONS\\*.ICN", FileAttr::AnyFile, end);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].name, "DUP.ICN");
  // The entry shown is the one that the name opens.
  EXPECT_EQ(found[0].size, 2);
}

TEST_F(DosFilesTest, FilesPastTwoGibibytesReportTheLargestSize) {
  const fs::path big = c_ / "Icons" / "BIG.ICN";
  WriteHostFile(big, "");
  std::error_code error;
  // 4 GiB is 2^32, whose low 32 bits are zero: a size merely cut down to the record's 32-bit field
  // would read 0, where 2147483647 is expected.
  fs::resize_file(big, std::uintmax_t{1} << 32, error);  // sparse
  if (error) GTEST_SKIP() << "cannot make a sparse file here: " << error.message();
  int end = -1;
  const std::vector<Found> found = SearchAll("C:\\ICONS\\BIG.ICN", FileAttr::AnyFile, end);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].size, INT32_MAX);
}

// A zone for one test, by its POSIX rule (no zone data needed); TZ as it
// was afterwards.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* rule) {
    // Copied at once, because the pointer from getenv may not outlast the setenv below.
    if (const char* before = std::getenv("TZ")) before_ = before;
    setenv("TZ", rule, 1);
    // localtime_r is not required to look at TZ again by itself, so a change of the variable is
    // followed by tzset, here and in the destructor.
    tzset();
  }
  ~ZoneForTest() {
    if (before_) {
      setenv("TZ", before_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would put TZ back a second time, perhaps while another zone is in use.
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  std::optional<std::string> before_;
};

// A file written at noon universal time in January reads 13:00 in central
// Europe, one written in July 14:00, whatever the date is today; and each
// DOS time leads back to its instant.
TEST(HostTimes, AFilesOwnDateDecidesItsOffset) {
  // In a POSIX rule the offset counts westward, so -1 is one hour ahead of universal time. Summer
  // time runs from the last Sunday of March to the last Sunday of October, 03:00.
  ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(PackedModificationTime(1673784000), PackTime({2023, 1, 15, 13, 0, 0}));
  EXPECT_EQ(PackedModificationTime(1689422400), PackTime({2023, 7, 15, 14, 0, 0}));
  // 13:00 less the winter offset of 3600 s and 14:00 less the summer offset of 7200 s both lead
  // back to 12:00 universal time.
  EXPECT_EQ(HostTimeOf({2023, 1, 15, 13, 0, 0}), 1673784000);
  EXPECT_EQ(HostTimeOf({2023, 7, 15, 14, 0, 0}), 1689422400);
}

// The door and the senders convert icons in orders of their own: a DOS time
// of the hour that comes twice gives one instant whatever came before it.
TEST(HostTimes, TheHourThatComesTwiceIsAlwaysItsFirst) {
  ZoneForTest zone("EST5EDT,M3.2.0,M11.1.0");
  // 3 Nov 2024, 01:30 comes at 05:30 UTC (EDT), and again at 06:30 (EST).
  const DateTime twice{2024, 11, 3, 1, 30, 0};
  struct Case {
    const char* before;
    DateTime converted;
  } cases[] = {
      {"a summer time", {2024, 7, 1, 0, 0, 0}},
      {"a winter time", {2024, 1, 1, 0, 0, 0}},
      {"the hour after it", {2024, 11, 3, 2, 30, 0}},
  };
  for (const Case& c : cases) {
    // The result is not used: the call is there only to leave behind whatever state a conversion
    // may leave in the C library.
    HostTimeOf(c.converted);
    // The offsets a day before and a day after are -4 and -5 hours, which give 05:30 and 06:30
    // UTC. Both are valid readings of 01:30, and the smaller one is taken.
    EXPECT_EQ(HostTimeOf(twice), 1730611800) << "after " << c.before;
  }
  // 10 Mar 2024, 02:30 never comes: it reads as standard time, 07:30 UTC.
  EXPECT_EQ(HostTimeOf({2024, 3, 10, 2, 30, 0}), 1710055800);
}

}  // namespace
