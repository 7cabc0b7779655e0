/*
 * Checks the list file helpers with tables of inputs and expected results, one table for each
 * function. No list file is read: contents, link counts and sizes are given directly, and a
 * failing row prints its input.
 */
#include "list_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos_files.h"

namespace {

TEST(ListedPaths, TakesOnePathALine) {
  struct Case {
    std::string content;
    std::vector<std::string> paths;
  };
  // The rows cover each line end, a missing last one, blank lines and surrounding blanks. In the
  // Ctrl-Z row the literal is split, since the C of the next path would otherwise be read as part
  // of the hex escape.
  const Case cases[] = {
      {"C:\\ICONS\\A.ICN\r\nC:\\ICONS\\B.ICN\r\n", {"C:\\ICONS\\A.ICN", "C:\\ICONS\\B.ICN"}},
      {"C:\\A.ICN\rC:\\B.ICN", {"C:\\A.ICN", "C:\\B.ICN"}},
      {"C:\\A.ICN\nC:\\B.ICN\n", {"C:\\A.ICN", "C:\\B.ICN"}},
      {"\r\n\r\nC:\\A.ICN\r\n  \r\n", {"C:\\A.ICN"}},
      {"  C:\\A.ICN \t\r\n", {"C:\\A.ICN"}},
      {"C:\\A.ICN\r\n\x1a"
       "C:\\B.ICN\r\n",
       {"C:\\A.ICN"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedPaths(c.content), c.paths) << c.content;
}

TEST(ListFileShapeNote, TellsALinkedOrOversizedList) {
  struct Case {
    std::uint64_t links;
    std::uint64_t size;
    std::string note;
  };
  // 1048576 bytes is exactly the limit and passes; one byte more does not. The last row breaks
  // both rules and expects the link note.
  const Case cases[] = {
      {1, 0, ""},
      {1, 1048576, ""},
      {1, 1048577, "it is larger than any list the door writes (1048577 bytes)"},
      {2, 20, "it has other names (2 links)"},
      {3, 1048577, "it has other names (3 links)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ListFileShapeNote(c.links, c.size), c.note) << c.links << " " << c.size;
  }
}

TEST(IsIconName, IsWhatTheCatalogueShows) {
  // LONGNAME9 has nine characters before the dot and ICNX four after it, both over 8.3; .ICN has
  // no base name.
  const std::pair<std::string, bool> cases[] = {
      {"BUTTON.ICN", true},  {"button.icn", true},   {"-Y.ICN", true},         {"A.ICN", true},
      {"SECRET.TXT", false}, {"QU_VYSE.LST", false}, {"LONGNAME9.ICN", false}, {"A.ICNX", false},
      {"ICN", false},        {".ICN", false},        {"A B.ICN", false},       {"A.ICN.TXT", false},
      {"", false},           {"..", false},
  };
  for (const auto& [name, icon] : cases) EXPECT_EQ(IsIconName(name), icon) << name;
}

TEST(DosFileName, IsTheLastComponentInUpperCase) {
  // A colon also ends the directory part, so C:BUTTON.ICN loses its drive, and both slashes may be
  // mixed.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\ICONS\\BUTTON.ICN", "BUTTON.ICN"},
      {"C:\\icons\\button.icn", "BUTTON.ICN"},
      {"C:BUTTON.ICN", "BUTTON.ICN"},
      {"\\ICONS/Disk.Icn", "DISK.ICN"},
      {"A.ICN", "A.ICN"},
      {"C:\\ICONS\\", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(DosFileName(path), name) << path;
}

TEST(DosModificationTime, IsTheDateTimeTheDirectorySearchReports) {
  // The odd second 1718000001 rounds down to 1718000000. Times 0 and -1 fall before 1980 in any
  // time zone and are raised to its start; 2108 is lowered to the last even second of 2107.
  // HostTimeOf builds the bounds, so they follow the host's local time.
  const std::pair<std::time_t, std::time_t> cases[] = {
      {1718000000, 1718000000},
      {1718000001, 1718000000},
      {0, HostTimeOf({1980, 1, 1, 0, 0, 0})},
      {-1, HostTimeOf({1980, 1, 1, 0, 0, 0})},
      {HostTimeOf({1979, 12, 31, 23, 59, 59}), HostTimeOf({1980, 1, 1, 0, 0, 0})},
      {HostTimeOf({2108, 1, 1, 0, 0, 0}), HostTimeOf({2107, 12, 31, 23, 59, 58})},
  };
  for (const auto& [time, dos] : cases) EXPECT_EQ(DosModificationTime(time), dos) << time;
}

}  // namespace
