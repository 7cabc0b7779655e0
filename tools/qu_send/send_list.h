// What qu_send sends: the list file the door wrote, and the private copies
// of the listed icons that the YMODEM sender is given.
//
//   List file     ListFile, ReadListFile (ListedPaths, IsIconName, DosFileName,
//                 DosModificationTime are every host's, in list_file.h)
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
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "list_file.h"

// --- List file ----------------------------------------------------------------

struct ListFile {
  std::string content;
  std::string dir;  // the host directory that holds it: only its icons may be sent
};

// Reads the list file named by a DOS path ("C:\ICONS\QU_VYSE.LST"), as the
// door leaves it: a regular file (never a link) that this user owns, that
// no one else may write, that has no other name, and no larger than
// ListFileLimitBytes. Returns false with a message in `error` otherwise.
bool ReadListFile(std::string_view dos_path, ListFile& list, std::string& error);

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
// file into it under its DOS name with its DOS date-time. Only what the
// door's catalogue could have listed is copied: an entry of `icon_dir`
// itself (the list file's directory; the same directory, not one of the
// same name) under an icon name (IsIconName), that is a regular file or a
// link whose resolved target is a regular file in that directory or below
// it. Anything else is refused with a message, and a path that is missing,
// a directory or unreadable is skipped with one; the file copied is the one
// that was checked, never a link swapped in since. A name listed twice is
// sent once. Each file is copied a block at a time, whatever its size. A
// stop (`stopped` answering true; may be empty) ends the staging between
// blocks, leaving only whole copies. Returns false with a message when the
// directory cannot be made.
bool StageFiles(const std::string& icon_dir, const std::vector<std::string>& dos_paths,
                Staging& staging, std::string& error, const std::function<bool()>& stopped = {});

// Removes the copies and the directory.
void RemoveStaging(Staging& staging);
