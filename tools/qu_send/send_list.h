// What qu_send sends: the list file the door wrote, and the private copies
// of the listed icons that the YMODEM sender is given.
//
//   List file     ReadListFile (ListedPaths, DosFileName, DosModificationTime
//                 are every host's, in list_file.h)
//   Staging       StageFiles, RemoveStaging
//
// The caller's terminal must afterwards report each icon exactly as the
// door's catalogue holds it: under its DOS name (upper-case 8.3, as the door
// queried it) and with its DOS date-time. The host's own file may be spelt
// "button.icn", carry odd seconds or a year that DOS cannot hold, so the
// sender is handed copies that carry the DOS name and the DOS date-time; the
// originals are never touched.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "list_file.h"

// --- List file ----------------------------------------------------------------

// Reads the whole list file named by a DOS path ("C:\ICONS\QU_VYSE.LST").
// Returns false with a message in `error` when it cannot be read.
bool ReadListFile(std::string_view dos_path, std::string& content, std::string& error);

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
// file into it under its DOS name with its DOS date-time. A path that is
// missing, not a file or unreadable is skipped with a message, and so is a
// link unless its resolved target is a regular file in the listed file's
// directory or below it (the door's catalogue keeps to the same rule); the
// file copied is the one that was checked, never a link swapped in since. A
// name listed twice is sent once. Returns false with a message when the directory cannot
// be made.
bool StageFiles(const std::vector<std::string>& dos_paths, Staging& staging, std::string& error);

// Removes the copies and the directory.
void RemoveStaging(Staging& staging);
