// What qu_send sends: the list file the door wrote, and the private copies
// of the listed icons that the YMODEM sender is given.
//
//   List file     ReadListFile, ListedPaths
//   DOS names     DosFileName, EvenSecond
//   Staging       StageFiles, RemoveStaging
//
// The caller's terminal must afterwards report each icon exactly as the
// door's catalogue holds it: under its DOS name (upper-case 8.3, as the door
// queried it) and with its DOS date-time (even seconds). The host's own file
// may be spelt "button.icn" and carry odd seconds, so the sender is handed
// copies that carry the DOS name and the even-second time; the originals
// are never touched.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// --- List file ----------------------------------------------------------------

// Reads the whole list file named by a DOS path ("C:\ICONS\QU_VYSE.LST").
// Returns false with a message in `error` when it cannot be read.
bool ReadListFile(std::string_view dos_path, std::string& content, std::string& error);

// The DOS paths the list holds, one a line, in order. Lines end in CR LF, a
// lone CR or a lone LF; a Ctrl-Z ends the list; blank lines are skipped.
std::vector<std::string> ListedPaths(std::string_view content);

// --- DOS names ------------------------------------------------------------------

// The last component of a DOS path, in upper case: "C:\ICONS\button.icn" ->
// "BUTTON.ICN".
std::string DosFileName(std::string_view dos_path);

// A modification time as a DOS directory keeps it: rounded down to an even
// second.
std::time_t EvenSecond(std::time_t time);

// --- Staging --------------------------------------------------------------------

struct StagedFile {
  std::string dos_path;
  std::string name;  // the DOS name, which is also the copy's name
  long long size = 0;
};

struct Staging {
  std::string dir;  // the private directory that holds the copies
  std::vector<StagedFile> files;
  std::vector<std::string> skipped;  // a message for each listed file not staged
};

// Makes a private directory under TMPDIR (else /tmp) and copies each listed
// file into it under its DOS name with its even-second time. A file that is
// missing or unreadable is skipped with a message; a name listed twice is
// sent once. Returns false with a message when the directory cannot be made.
bool StageFiles(const std::vector<std::string>& dos_paths, Staging& staging, std::string& error);

// Removes the copies and the directory.
void RemoveStaging(Staging& staging);
