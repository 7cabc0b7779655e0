// What every host's qu_send reads from the door's list file, which of the
// listed files it may send, and how it names and dates them.
//
//   List file     ListFile, ListFileLimitBytes, ListFileShapeNote, ListedPaths
//   Listed files  IsIconName, ListedEntry, ListedHost, ChosenFile,
//                 Choice, ChooseListed: the rules that decide what is sent
//   DOS names     DosFileName, DosModificationTime
//
// The list is the door's, but anyone who may write into the icon directory
// could put another file in its place between the door writing it and
// qu_send reading it. So a host's qu_send reads a list only when it is this
// user's own private file (the door makes it afresh for each update, for
// itself alone), and sends only what the door's catalogue could have listed:
// an icon of the list file's own directory, never a file elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/entry_kind.h"

// --- List file ----------------------------------------------------------------

struct ListFile {
  std::string content;
  std::string dir;  // the host directory that holds it: only its icons may be sent
};

// More than the door ever writes: a line of at most 255 characters and its
// line end for each of the catalogue's 2900 icons.
constexpr std::size_t ListFileLimitBytes = 1024 * 1024;

// Why a list file of `links` names and `size` bytes is not one the door
// wrote: it has other names, or it is larger than ListFileLimitBytes; empty
// when neither.
std::string ListFileShapeNote(std::uint64_t links, std::uint64_t size);

// The DOS paths the list holds, one a line, in order. Lines end in CR LF, a
// lone CR or a lone LF; a Ctrl-Z ends the list; blank lines are skipped.
std::vector<std::string> ListedPaths(std::string_view content);

// --- Listed files -----------------------------------------------------------------

// A host name the door's catalogue shows: an 8.3 name matching *.ICN, in
// any case ("button.icn").
bool IsIconName(std::string_view host_name);

// What an entry of the list file's directory is, by the rule of the door's
// catalogue (platform/common/entry_kind.h): only the directory's own files
// of one name, and a link only when what it leads to is such a file in the
// directory or below it (sent under the link's name); anything else (a link
// out of it, a hard link, a FIFO, a device) is refused.
struct ListedEntry {
  EntryKind kind = EntryKind::Gone;
  // Refused, what follows the path: "is a FIFO", "is a link to /etc/shadow,
  // outside the icon directory", "has 2 names; ..."
  std::string why;
};

// What the host answers for ChooseListed: where a listed path leads and what
// is there, and how it takes a file into its hold (POSIX: a private copy
// under the DOS name with the DOS date-time; Windows: the checked entry,
// read through a handle that is still that very file).
struct ListedHost {
  // The host directory and name that a DOS path leads to; false when it
  // leads nowhere.
  std::function<bool(const std::string& dos_path, std::string& dir, std::string& name)> find;
  // Whether `dir` is the list file's own directory: the same one, not one
  // of the same name.
  std::function<bool(const std::string& dir)> is_list_dir;
  // What the entry `name` of the list file's directory is.
  std::function<ListedEntry(const std::string& name)> look;
  // Takes the file that `look` last accepted into the host's hold under its
  // DOS name `name`: its size, or -1 when it cannot, with the message in
  // `why` (none when a stop cut the taking short).
  std::function<std::int64_t(const std::string& dos_path, const std::string& name,
                             std::string& why)>
      take;
  // A stop ends the choosing between entries; may be empty.
  std::function<bool()> stopped;
};

struct ChosenFile {
  std::string dos_path;
  std::string name;  // the DOS name it is sent under
  std::int64_t size = 0;
};

struct Choice {
  std::vector<ChosenFile> files;     // taken, in the list's order
  std::vector<std::string> skipped;  // a message for each listed path not taken
};

// Decides, for each listed DOS path in order, whether it is sent: only what
// the door's catalogue could have listed, an icon (IsIconName) of the list
// file's own directory that is a file by the catalogue's rule. A path
// elsewhere on the drive, or a name that is not an icon's, is refused with a
// message; one that is missing, a directory or a refused entry is skipped
// with one, as is a file the host cannot take; a name listed twice is sent
// once. What may be sent is taken into the host's hold at once, in order.
Choice ChooseListed(const std::vector<std::string>& dos_paths, const ListedHost& host);

// --- DOS names ------------------------------------------------------------------

// The last component of a DOS path, in upper case: "C:\ICONS\button.icn" ->
// "BUTTON.ICN".
std::string DosFileName(std::string_view dos_path);

// The host time whose local date-time is the one the door's directory search
// reports for a file modified at `modified`: seconds rounded down to even,
// held to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58. -1 when the host cannot
// represent it.
std::time_t DosModificationTime(std::time_t modified);
