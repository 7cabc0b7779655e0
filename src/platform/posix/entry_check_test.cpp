/*
 * Runs CheckEntry and OpenCheckedFile against real files, links, FIFOs and sockets in a temporary
 * directory. The fixture lays out an icon directory with a secret file and another directory
 * beside it, and each test adds the entries it needs. CheckEntry judges a name, and its result is
 * then handed to OpenCheckedFile, which must give a descriptor only while the entry is still what
 * was judged. The first test leaves the tree alone between the two calls; the later ones change it
 * there, to show that the open does not rely on the earlier verdict alone.
 */
#include "platform/posix/entry_check.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/posix/pty_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

class EntryCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The secret and elsewhere/ are made beside icons/, not in it, so "../secret" leads out of the
    // directory, and hard links between the two places stay within one filesystem, as link()
    // requires.
    icons_ = temp_.path() + "/icons";
    std::filesystem::create_directories(icons_ + "/SUB");
    std::ofstream(icons_ + "/A.ICN") << "a";
    std::ofstream(icons_ + "/SUB/REAL.ICN") << "real";
    std::ofstream(temp_.path() + "/secret") << "secret";
    std::filesystem::create_directories(icons_ + "/OLD.ICN");
    std::filesystem::create_directories(temp_.path() + "/elsewhere");
  }
  // The target is stored in the link as written, so a relative one is resolved from icons_:
  // "A.ICN" means icons_/A.ICN. It need not exist, which lets a test make dangling and looping
  // links.
  void Link(const std::string& name, const std::string& target) const {
    ASSERT_EQ(symlink(target.c_str(), (icons_ + "/" + name).c_str()), 0) << name;
  }

  TempDir temp_;
  std::string icons_;
};

TEST_F(EntryCheckTest, AcceptsOnlyTheDirectorysOwnFiles) {
  Link("SHADOW.ICN", temp_.path() + "/secret");
  Link("UP.ICN", "../secret");
  Link("SAME.ICN", "A.ICN");
  Link("DEEP.ICN", "SUB/REAL.ICN");
  Link("NOWHERE.ICN", "GONE.ICN");
  Link("DIR.ICN", "SUB");
  Link("OUTDIR.ICN", temp_.path() + "/elsewhere");
  Link("NULL.ICN", "/dev/null");
  Link("LOOP.ICN", "LOOP.ICN");
  // Opening a FIFO for reading normally blocks until a writer comes, so a check that simply opened
  // the entry would hang here.
  ASSERT_EQ(mkfifo((icons_ + "/PIPE.ICN").c_str(), 0644), 0);
  Link("TOPIPE.ICN", "PIPE.ICN");
  // Hard links: to a file elsewhere, and two names of the directory's own.
  ASSERT_EQ(link((temp_.path() + "/secret").c_str(), (icons_ + "/HARD.ICN").c_str()), 0);
  std::ofstream(icons_ + "/TWIN.ICN") << "twin";
  // Both names lie inside the icon directory, yet a refusal is expected: a file's link count says
  // how many names it has, not where they are.
  ASSERT_EQ(link((icons_ + "/TWIN.ICN").c_str(), (icons_ + "/SUB/TWIN.ICN").c_str()), 0);
  Link("TOTWIN.ICN", "TWIN.ICN");
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = icons_ + "/SOCK.ICN";
  // Strictly less leaves room for the terminating zero; a longer path would be cut short by
  // snprintf and the socket bound under another name.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  // Binding alone creates the socket's directory entry, and nothing needs to listen or connect.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  struct Case {
    std::string name;
    EntryKind kind;
    std::string target;  // for an accepted file, relative to the directory
    std::string why;     // for a refused entry, a part of the reason
  };
  const Case cases[] = {
      {"A.ICN", EntryKind::File, "A.ICN", ""},
      {"SAME.ICN", EntryKind::File, "A.ICN", ""},
      {"DEEP.ICN", EntryKind::File, "SUB/REAL.ICN", ""},
      {"OLD.ICN", EntryKind::Directory, "OLD.ICN", ""},
      {"SHADOW.ICN", EntryKind::Refused, "", "a link to " + temp_.path() + "/secret, outside"},
      {"UP.ICN", EntryKind::Refused, "", "a link to ../secret, outside the icon directory"},
      {"OUTDIR.ICN", EntryKind::Refused, "", "outside the icon directory"},
      {"NULL.ICN", EntryKind::Refused, "", "a link to /dev/null, outside"},
      {"NOWHERE.ICN", EntryKind::Refused, "", "a link to GONE.ICN, which leads nowhere"},
      {"LOOP.ICN", EntryKind::Refused, "", "which leads nowhere"},
      {"DIR.ICN", EntryKind::Refused, "", "a link to SUB, a directory"},
      {"TOPIPE.ICN", EntryKind::Refused, "", "a link to PIPE.ICN, a FIFO"},
      {"PIPE.ICN", EntryKind::Refused, "", "a FIFO"},
      {"SOCK.ICN", EntryKind::Refused, "", "a socket"},
      {"HARD.ICN", EntryKind::Refused, "",
       "has 2 names; a hard link may be a file from elsewhere: make it a copy"},
      {"TWIN.ICN", EntryKind::Refused, "", "has 2 names"},
      {"TOTWIN.ICN", EntryKind::Refused, "", "is a link to TWIN.ICN, which has 2 names"},
      {"SUB", EntryKind::Directory, "SUB", ""},
      {"GONE.ICN", EntryKind::Gone, "", ""},
  };
  // The temporary directory's own path may run through a link, so both sides are made canonical
  // before they are compared; DEEP.ICN must come out as home + "/SUB/REAL.ICN".
  const std::string home = std::filesystem::canonical(icons_).string();
  for (const Case& c : cases) {
    const EntryCheck check = CheckEntry(icons_, c.name);
    EXPECT_EQ(check.kind, c.kind) << c.name << ": " << check.why;
    if (c.kind == EntryKind::Gone) {
      EXPECT_EQ(OpenCheckedFile(check), -1) << c.name;
      continue;
    }
    if (c.kind == EntryKind::Refused) {
      EXPECT_NE(check.why.find(c.why), std::string::npos) << c.name << ": " << check.why;
      // The expected flag is derived from the expected text: "has 2 names" contains "names", so
      // HARD, TWIN and TOTWIN want true and the other refusals false. A new refusal that uses the
      // word for another cause would upset this.
      EXPECT_EQ(check.other_names, c.why.find("names") != std::string::npos) << c.name;
      EXPECT_EQ(OpenCheckedFile(check), -1) << c.name;
      continue;
    }
    EXPECT_EQ(std::filesystem::canonical(check.target).string(), home + "/" + c.target) << c.name;
    if (c.kind == EntryKind::File) {
      const int fd = OpenCheckedFile(check);
      EXPECT_GE(fd, 0) << c.name;
      if (fd >= 0) close(fd);
    }
  }
  close(listener);
}

// Between the check and the open the entry may be replaced; what is opened
// must be what was checked.
TEST_F(EntryCheckTest, OpensNothingThatWasSwappedInAfterTheCheck) {
  Link("DEEP.ICN", "SUB/REAL.ICN");
  struct Case {
    const char* name;
    std::string replaced;  // the path that is swapped after the check
    bool link;             // swapped for a link to the secret, else for another file
  };
  const Case cases[] = {
      {"A.ICN", icons_ + "/A.ICN", true},
      {"A.ICN", icons_ + "/A.ICN", false},
      {"DEEP.ICN", icons_ + "/SUB/REAL.ICN", true},
  };
  for (const Case& c : cases) {
    const EntryCheck check = CheckEntry(icons_, c.name);
    ASSERT_EQ(check.kind, EntryKind::File) << c.name;
    // The replacement is made while the checked file still exists, so the two cannot share an
    // inode number. Deleting first and creating afterwards could reuse the number and make the
    // swap look like the same file.
    const std::string swap = c.replaced + ".new";
    if (c.link) {
      ASSERT_EQ(symlink((temp_.path() + "/secret").c_str(), swap.c_str()), 0);
    } else {
      std::ofstream(swap) << "other";
    }
    ASSERT_EQ(std::rename(swap.c_str(), c.replaced.c_str()), 0);
    EXPECT_EQ(OpenCheckedFile(check), -1) << c.name << (c.link ? " link" : " file");
    // The swapped-in entry goes first, because writing through a link left there would overwrite
    // the secret. The next round then starts from a regular file with one name and checks it
    // afresh.
    std::remove(c.replaced.c_str());
    std::ofstream(c.replaced) << "restored";
  }
}

// A name given to the checked file after the check (ln ICONS/A.ICN
// elsewhere/) is seen on the descriptor opened: the file is no longer one of
// the directory's own alone.
TEST_F(EntryCheckTest, OpensNoFileThatGainedANameAfterTheCheck) {
  const EntryCheck check = CheckEntry(icons_, "A.ICN");
  ASSERT_EQ(check.kind, EntryKind::File);
  // The inode and its contents stay the same here; the link count, now 2, is what must make the
  // open refuse.
  ASSERT_EQ(link((icons_ + "/A.ICN").c_str(), (temp_.path() + "/elsewhere/A").c_str()), 0);
  std::string why;
  EXPECT_EQ(OpenCheckedFile(check, &why), -1);
  EXPECT_EQ(why, "has 2 names; a hard link may be a file from elsewhere: make it a copy");
  // With the count back at 1 the same check result must open again. Adding and removing a name
  // both update the file's change time, so a comparison by that time could fail here.
  ASSERT_EQ(unlink((temp_.path() + "/elsewhere/A").c_str()), 0);
  const int fd = OpenCheckedFile(check, &why);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}

}  // namespace
