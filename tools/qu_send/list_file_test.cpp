/*
 * Checks the list file rules with tables of inputs and expected results, one table for each
 * function. The plain functions are called directly. ChooseListed runs against a ListedHost made
 * of lambdas, so no directory or file is needed, and each case compares both the files taken and
 * the messages, in order.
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
  // The cases cover each kind of line end, a last line without one, blank lines, and spaces or
  // tabs around a path. In the Ctrl-Z case the literal is split after \x1a because a hex escape
  // takes every hex digit that follows, and the C of "C:" is one.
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
  // 1048576 bytes is exactly the limit and passes, while one byte more is refused. The last case
  // breaks both rules and expects the link message, which fixes the order of the checks.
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
  // The refused names each miss in their own way: LONGNAME9 has nine characters before the dot,
  // ICNX has four after it, ".ICN" has nothing before it, "A B.ICN" holds a space and "A.ICN.TXT"
  // has a second dot.
  const std::pair<std::string, bool> cases[] = {
      {"BUTTON.ICN", true},  {"button.icn", true},   {"-Y.ICN", true},         {"A.ICN", true},
      {"SECRET.TXT", false}, {"QU_VYSE.LST", false}, {"LONGNAME9.ICN", false}, {"A.ICNX", false},
      {"ICN", false},        {".ICN", false},        {"A B.ICN", false},       {"A.ICN.TXT", false},
      {"", false},           {"..", false},
  };
  for (const auto& [name, icon] : cases) EXPECT_EQ(IsIconName(name), icon) << name;
}

TEST(DosFileName, IsTheLastComponentInUpperCase) {
  // Either slash or a drive colon may come before the name, and a path that ends in a separator
  // has an empty one.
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
  // An odd second drops to the even one below it. Times before 1980 rise to its first second, and
  // those after 2107 fall to 23:59:58, the last even second of that year. HostTimeOf builds the
  // bounds in local time, so the expected values follow the host's time zone.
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

// The rules that decide what is sent, over a scripted host: drive C:'s
// C:\ICONS is the list file's directory (/icons), C:\OTHER and C:\ICONS\SUB
// are others, C:\GONE leads nowhere; the entries of /icons are what their
// names say, and the host takes every file but BAD.ICN (it cannot) and
// CUT.ICN (a stop cut it short); taking STOP.ICN is when a stop comes.
TEST(ChooseListed, SendsOnlyWhatTheCataloguesRuleLetsThroughAndSaysWhy) {
  // Shared by the `take` and `stopped` lambdas: taking STOP.ICN sets it, and ChooseListed sees it
  // before the next path.
  bool stopped = false;
  ListedHost host;
  host.find = [](const std::string& dos_path, std::string& dir, std::string& name) {
    // Every path in the table holds a backslash, so `cut` is always a real position.
    const std::size_t cut = dos_path.rfind('\\');
    const std::string parent = dos_path.substr(0, cut);
    if (parent == "C:\\GONE") return false;
    // Any parent other than the two named here lands in /icons/SUB, which is_list_dir turns down.
    dir = parent == "C:\\ICONS" ? "/icons" : parent == "C:\\OTHER" ? "/other" : "/icons/SUB";
    name = dos_path.substr(cut + 1);
    return true;
  };
  host.is_list_dir = [](const std::string& dir) { return dir == "/icons"; };
  host.look = [](const std::string& name) {
    if (name == "DIR.ICN") return ListedEntry{EntryKind::Directory, ""};
    if (name == "GONE.ICN") return ListedEntry{EntryKind::Gone, ""};
    if (name == "PIPE.ICN") return ListedEntry{EntryKind::Refused, "is a FIFO"};
    // Every other name is a plain file, NOTES.TXT included, so only the icon name check can keep
    // that one out.
    return ListedEntry{EntryKind::File, ""};
  };
  host.take = [&stopped](const std::string& dos_path, const std::string& name,
                         std::string& why) -> std::int64_t {
    // `name` arrives in upper case while `dos_path` keeps the list's spelling, so bad.icn would
    // fail here as well if it were tried.
    if (name == "BAD.ICN") why = "cannot copy " + dos_path + "; skipped";
    // CUT.ICN fails with `why` left empty, and its case therefore expects no file and no message.
    if (name == "BAD.ICN" || name == "CUT.ICN") return -1;
    if (name == "STOP.ICN") stopped = true;
    // The size is the length of the name, so it can be worked out by hand: "A.ICN" gives 5 and
    // "BUTTON.ICN" gives 10.
    return static_cast<std::int64_t>(name.size());
  };
  host.stopped = [&stopped] { return stopped; };
  struct Case {
    std::vector<std::string> listed;
    std::vector<std::string> sent;  // name, size and DOS path of each
    std::vector<std::string> skipped;
  };
  // Most cases reach one rule each; the later ones pair paths to show which rule wins and what
  // carries over. A.ICN and a.icn share one DOS name, so the first spelling is the one kept. After
  // STOP.ICN, C:\OTHER\C.ICN would have earned a refusal, so the empty message list shows that it
  // was never examined.
  const Case cases[] = {
      {{"C:\\ICONS\\A.ICN"}, {"A.ICN 5 C:\\ICONS\\A.ICN"}, {}},
      {{"C:\\ICONS\\button.icn"}, {"BUTTON.ICN 10 C:\\ICONS\\button.icn"}, {}},
      {{"C:\\ICONS\\"}, {}, {"C:\\ICONS\\ not found; skipped"}},
      {{"C:\\GONE\\A.ICN"}, {}, {"C:\\GONE\\A.ICN not found; skipped"}},
      {{"C:\\OTHER\\A.ICN"}, {}, {"C:\\OTHER\\A.ICN is not in the list file's directory; refused"}},
      {{"C:\\ICONS\\SUB\\A.ICN"},
       {},
       {"C:\\ICONS\\SUB\\A.ICN is not in the list file's directory; refused"}},
      {{"C:\\ICONS\\NOTES.TXT"},
       {},
       {"C:\\ICONS\\NOTES.TXT is not an icon (an 8.3 name *.ICN); refused"}},
      {{"C:\\ICONS\\LONGNAME9.ICN"},
       {},
       {"C:\\ICONS\\LONGNAME9.ICN is not an icon (an 8.3 name *.ICN); refused"}},
      {{"C:\\ICONS\\DIR.ICN"}, {}, {"C:\\ICONS\\DIR.ICN is not a file; skipped"}},
      {{"C:\\ICONS\\GONE.ICN"}, {}, {"C:\\ICONS\\GONE.ICN not found; skipped"}},
      {{"C:\\ICONS\\PIPE.ICN"}, {}, {"C:\\ICONS\\PIPE.ICN is a FIFO; skipped"}},
      // A name listed twice is taken once, and says nothing the second time.
      {{"C:\\ICONS\\A.ICN", "C:\\ICONS\\a.icn"}, {"A.ICN 5 C:\\ICONS\\A.ICN"}, {}},
      {{"C:\\ICONS\\BAD.ICN", "C:\\ICONS\\B.ICN"},
       {"B.ICN 5 C:\\ICONS\\B.ICN"},
       {"cannot copy C:\\ICONS\\BAD.ICN; skipped"}},
      {{"C:\\ICONS\\BAD.ICN", "C:\\ICONS\\bad.icn"},
       {},
       {"cannot copy C:\\ICONS\\BAD.ICN; skipped"}},
      {{"C:\\ICONS\\CUT.ICN"}, {}, {}},
      // Elsewhere before anything else.
      {{"C:\\OTHER\\NOTES.TXT"},
       {},
       {"C:\\OTHER\\NOTES.TXT is not in the list file's directory; refused"}},
      // Once a stop has come, nothing more is looked at.
      {{"C:\\ICONS\\STOP.ICN", "C:\\ICONS\\B.ICN", "C:\\OTHER\\C.ICN"},
       {"STOP.ICN 8 C:\\ICONS\\STOP.ICN"},
       {}},
      // Each message in the list's order, between the files taken.
      {{"C:\\OTHER\\A.ICN", "C:\\ICONS\\B.ICN", "C:\\ICONS\\DIR.ICN", "C:\\ICONS\\C.ICN"},
       {"B.ICN 5 C:\\ICONS\\B.ICN", "C.ICN 5 C:\\ICONS\\C.ICN"},
       {"C:\\OTHER\\A.ICN is not in the list file's directory; refused",
        "C:\\ICONS\\DIR.ICN is not a file; skipped"}},
  };
  for (const Case& c : cases) {
    // The host serves all the cases, so without this reset the case after STOP.ICN would end
    // before its first path.
    stopped = false;
    const Choice choice = ChooseListed(c.listed, host);
    std::vector<std::string> sent;
    for (const ChosenFile& file : choice.files) {
      // Each file is flattened to one string, such as "A.ICN 5 C:\ICONS\A.ICN", because ChosenFile
      // declares no equality of its own.
      sent.push_back(file.name + " " + std::to_string(file.size) + " " + file.dos_path);
    }
    // The first listed path labels a failure, which works because no case has an empty list.
    EXPECT_EQ(sent, c.sent) << c.listed[0];
    EXPECT_EQ(choice.skipped, c.skipped) << c.listed[0];
  }
}
