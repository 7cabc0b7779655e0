#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/door_state_test_support.h"
#include "icons/icons.h"
#include "icons/icons_test_support.h"
#include "link/link_test_support.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/dos_files.h"
#include "platform/sim/sim_host.h"
#include "platform/sim/sim_test_support.h"
#include "platform/sim/temp_drive.h"

namespace {

using icons_test::LoadingLines;
using sim::ScreenText;

class LoadIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDoorState();
    Control.IconDir = "C:\\ICONS\\";
    // Exactly IconCapacity entries, on the heap so that a write past the
    // end is caught.
    list_ = std::make_unique<IconRecord[]>(IconCapacity);
    std::memset(list_.get(), 0xAB, sizeof(IconRecord) * IconCapacity);
    Icons.IconList = list_.get();
    Icons.IconCount = 77;
    OpenSimPort(2);
    ShowLocalScreen();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::uint16_t i = 1; i <= Icons.IconCount; ++i)
      names.push_back(IconName(IconEntry(i)).Str());
    return names;
  }
  bool EntryUntouched(std::uint16_t i) const {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&list_[i - 1]);
    for (std::size_t b = 0; b < sizeof(IconRecord); ++b) {
      if (bytes[b] != 0xAB) return false;
    }
    return true;
  }
  sim::TempDrive drive_;
  std::unique_ptr<IconRecord[]> list_;
};

TEST_F(LoadIconsTest, CataloguesMatchesWithNameSizeAndTime) {
  drive_.MakeDir("ICONS/OLD.ICN");
  drive_.SetTime("ICONS/OLD.ICN", {2001, 9, 10, 11, 12, 14});
  drive_.Write("ICONS/BUTTON.ICN", std::string(54, 'b'));
  drive_.SetTime("ICONS/BUTTON.ICN", {1995, 2, 3, 14, 5, 36});
  drive_.Write("ICONS/clock.icn", std::string(120, 'c'));
  drive_.SetTime("ICONS/clock.icn", {2005, 6, 7, 8, 9, 10});
  drive_.Write("ICONS/LOCKED.ICN", "h");
  chmod(drive_.Host("ICONS/LOCKED.ICN").c_str(), 0444);
  drive_.Write("ICONS/README.TXT", "not an icon");
  drive_.Write("ICONS/QU_VYSE.LST", "C:\\ICONS\\BUTTON.ICN\r\n");
  drive_.Write("ICONS/ICN", "no extension");

  LoadIcons();

  EXPECT_EQ(FlushedSent(), LoadingLines);
  EXPECT_EQ(ScreenText(5, 8, 32), "Loading ICON's, please wait.....");
  EXPECT_EQ(ScreenAttr(5, 8), FramedAttr);

  // The directory search's order: by name.
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"BUTTON.ICN", "CLOCK.ICN", "LOCKED.ICN", "OLD.ICN"}));

  for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) {
    const IconRecord& icon = IconEntry(i);
    const std::string name = IconName(icon).Str();
    // Copied out: the packed record's fields are not aligned for binding.
    const std::int32_t size = icon.Size;
    const std::uint32_t time = icon.Time;
    EXPECT_EQ(icon.NameLength, name.size());
    if (name == "BUTTON.ICN") {
      EXPECT_EQ(size, 54);
      // 1995-02-03 14:05:36, packed: date 0x1E43, time 0x70B2.
      EXPECT_EQ(time, 0x1E4370B2u);
    } else if (name == "CLOCK.ICN") {
      EXPECT_EQ(size, 120);
      EXPECT_EQ(time, 0x32C74125u);
    } else if (name == "LOCKED.ICN") {
      EXPECT_EQ(size, 1);
    } else {
      EXPECT_EQ(name, "OLD.ICN");  // the subdirectory, from its own entry
      EXPECT_EQ(size, 0);
      // 2001-09-10 11:12:14, packed: date 0x2B2A, time 0x5987.
      EXPECT_EQ(time, 0x2B2A5987u);
    }
  }
  EXPECT_TRUE(EntryUntouched(5));
  // No overflow note below the status band.
  EXPECT_EQ(ScreenText(5, 10, 20), std::string(20, ' '));
}

// A name the caller's terminal could not hold as DOS does is never offered:
// eight characters before the dot are the most.
// The directory is read after the loading lines are on the line: the caller
// is not left looking at nothing while a large one is read.
TEST_F(LoadIconsTest, TheLoadingLinesAreOnTheLineBeforeTheDirectoryIsRead) {
  drive_.Write("ICONS/BUTTON.ICN", "b");
  LoadIcons();
  EXPECT_EQ(sim::Line().sent, LoadingLines) << "still collected";
  EXPECT_EQ(sim::Line().writes, std::vector<std::string>{LoadingLines});
  EXPECT_EQ(Icons.IconCount, 1);
}

TEST_F(LoadIconsTest, OnlyEightThreeNamesAreCatalogued) {
  for (const char* name :
       {"EIGHTCHR.ICN", "NINECHARS.ICN", "abcdefgh.icn", "abcdefghi.icn", "A.ICN", "TWO.DOT.ICN"}) {
    drive_.Write(std::string("ICONS/") + name, "icon");
  }
  LoadIcons();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.ICN", "ABCDEFGH.ICN", "EIGHTCHR.ICN"}));
}

TEST_F(LoadIconsTest, EmptyOrMissingDirectoryGivesNoEntries) {
  drive_.MakeDir("EMPTY");
  for (const char* dir : {"C:\\EMPTY\\", "C:\\MISSING\\", "Q:\\ICONS\\"}) {
    sim::Line().sent.clear();
    Icons.IconCount = 77;
    Control.IconDir = dir;
    LoadIcons();
    EXPECT_EQ(FlushedSent(), LoadingLines) << dir;
    EXPECT_EQ(Icons.IconCount, 0) << dir;
    EXPECT_TRUE(EntryUntouched(1)) << dir;
  }
}

TEST_F(LoadIconsTest, StopsAtCapacityAndTellsTheSysop) {
  drive_.MakeDir("ICONS");
  for (int i = 0; i < IconCapacity + 1; ++i) {
    drive_.Write("ICONS/I" + std::to_string(10000 + i) + ".ICN", "");
  }

  LoadIcons();
  ASSERT_EQ(Icons.IconCount, IconCapacity);
  EXPECT_EQ(IconName(IconEntry(1)), "I10000.ICN");
  EXPECT_EQ(IconName(IconEntry(IconCapacity)), "I12899.ICN");
  const std::string note = "Only the first 2900 of 2901 ICON's are checked.";
  EXPECT_EQ(ScreenText(5, 10, static_cast<int>(note.size())), note);
  EXPECT_EQ(ScreenAttr(5, 10), FramedAttr);
  // The loading text is still there, above it.
  EXPECT_EQ(ScreenText(5, 8, 32), "Loading ICON's, please wait.....");

  // Exactly as many as fit: no note.
  std::filesystem::remove(drive_.Host("ICONS/I12900.ICN"));
  ShowLocalScreen();
  LoadIcons();
  EXPECT_EQ(Icons.IconCount, IconCapacity);
  EXPECT_EQ(ScreenText(5, 10, static_cast<int>(note.size())), std::string(note.size(), ' '));
}

// Anyone who can write into the icon directory must not be able to make the
// door hand a caller any file it can read: a link is catalogued only when it
// leads to a regular file in the directory or below it, and what is passed
// over is named in a host note.
TEST_F(LoadIconsTest, OnlyTheIconDirectorysOwnFilesAreCatalogued) {
  drive_.Write("ICONS/A.ICN", "a");
  drive_.Write("ICONS/SUB/REAL.ICN", std::string(40, 'r'));
  drive_.SetTime("ICONS/SUB/REAL.ICN", {2010, 5, 6, 7, 8, 10});
  drive_.Write("secret", "root:$6$");
  const std::string icons = drive_.Host("ICONS").string();
  ASSERT_EQ(symlink(drive_.Host("secret").c_str(), (icons + "/SHADOW.ICN").c_str()), 0);
  ASSERT_EQ(symlink("SUB/REAL.ICN", (icons + "/GOOD.ICN").c_str()), 0);
  ASSERT_EQ(symlink("GONE.ICN", (icons + "/DANGLE.ICN").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (icons + "/ZERO.ICN").c_str()), 0);
  ASSERT_EQ(mkfifo((icons + "/PIPE.ICN").c_str(), 0644), 0);
  LoadIcons();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A.ICN", "GOOD.ICN"}));
  // A link that is catalogued stands for its target (the fields are packed:
  // copied out before they are compared).
  const std::int32_t size = IconEntry(2).Size;
  const std::uint32_t time = IconEntry(2).Time;
  EXPECT_EQ(size, 40);
  EXPECT_EQ(time, PackTime({2010, 5, 6, 7, 8, 10}));
  const std::vector<std::string> notes = {
      "note C:\\ICONS\\DANGLE.ICN passed over: it is a link to GONE.ICN, which leads nowhere",
      "note C:\\ICONS\\PIPE.ICN passed over: it is a FIFO",
      "note C:\\ICONS\\SHADOW.ICN passed over: it is a link to " + drive_.Host("secret").string() +
          ", outside the icon directory",
      "note C:\\ICONS\\ZERO.ICN passed over: it is a link to /dev/zero, outside the icon "
      "directory",
  };
  std::vector<std::string> seen;
  for (const std::string& event : sim::Events()) {
    if (event.starts_with("note ")) seen.push_back(event);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, notes);
  // Nothing of it on the sysop's screen.
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(ScreenText(1, row, 80).find("passed over"), std::string::npos) << row;
  }
}

// A hard link is a regular file, and may be any file of the file system
// that the door can read (ln /etc/shadow ICONS/SHADOW.ICN): a file of more
// names than one is passed over, and so is a link that leads to one. A
// subdirectory (whose count is its subdirectories') and a link to one of the
// directory's own files of one name stay catalogued.
TEST_F(LoadIconsTest, AFileOfMoreNamesThanOneIsPassedOver) {
  drive_.Write("secret", "root:$6$");
  drive_.Write("ICONS/HOME.ICN", "home");
  drive_.Write("ICONS/TWIN.ICN", "twin");
  drive_.MakeDir("ICONS/OLD.ICN/SUB");
  const std::string icons = drive_.Host("ICONS").string();
  ASSERT_EQ(link(drive_.Host("secret").c_str(), (icons + "/SHADOW.ICN").c_str()), 0);
  ASSERT_EQ(link((icons + "/TWIN.ICN").c_str(), (icons + "/TWIN2.ICN").c_str()), 0);
  ASSERT_EQ(symlink("TWIN.ICN", (icons + "/TOTWIN.ICN").c_str()), 0);
  ASSERT_EQ(symlink("HOME.ICN", (icons + "/SAME.ICN").c_str()), 0);
  LoadIcons();
  EXPECT_EQ(Names(), (std::vector<std::string>{"HOME.ICN", "OLD.ICN", "SAME.ICN"}));
  const std::vector<std::string> notes = {
      "note C:\\ICONS\\SHADOW.ICN passed over: it has 2 names; a hard link may be a file from "
      "elsewhere: make it a copy",
      "note C:\\ICONS\\TOTWIN.ICN passed over: it is a link to TWIN.ICN, which has 2 names; a "
      "hard link may be a file from elsewhere: make it a copy",
      "note C:\\ICONS\\TWIN.ICN passed over: it has 2 names; a hard link may be a file from "
      "elsewhere: make it a copy",
      "note C:\\ICONS\\TWIN2.ICN passed over: it has 2 names; a hard link may be a file from "
      "elsewhere: make it a copy",
  };
  std::vector<std::string> seen;
  for (const std::string& event : sim::Events()) {
    if (event.starts_with("note ")) seen.push_back(event);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, notes);
}

TEST(IconName, IsTheStoredNameAtMostTwelveCharacters) {
  IconRecord icon{};
  std::memcpy(icon.NameText, "ABCDEFGH.ICN", 12);
  icon.NameLength = 12;
  EXPECT_EQ(IconName(icon), "ABCDEFGH.ICN");
  icon.NameLength = 5;
  EXPECT_EQ(IconName(icon), "ABCDE");
  icon.NameLength = 200;  // a damaged length byte must not read past the record
  EXPECT_EQ(IconName(icon), "ABCDEFGH.ICN");
}

}  // namespace
