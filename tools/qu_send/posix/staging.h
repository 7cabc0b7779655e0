// How qu_send holds what it sends on a POSIX host: private copies of the
// listed icons, which the sender (sb or the built-in one) is given; and its
// reading of the list file the door wrote.
//
//   List file     ReadListFile (send_host.h), by this host's rules
//   Staging       Staging, StageFiles, RemoveStaging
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

#include "qu_send/list_file.h"

// --- Staging --------------------------------------------------------------------

struct Staging {
  std::string dir;                   // the private directory that holds the copies
  std::vector<ChosenFile> files;     // each copy is named as the file it is sent under
  std::vector<std::string> skipped;  // a message for each listed file not staged
};

// Makes a private directory under TMPDIR (else /tmp) and copies into it,
// under its DOS name with its DOS date-time, each listed file that
// ChooseListed lets through from `icon_dir` (the list file's directory; the
// same directory, not one of the same name): a regular file, or a link whose
// resolved target is a regular file in that directory or below it. The file
// copied is the one that was checked, never a link swapped in since; a file
// that cannot be read or copied is skipped with a message. Each file is
// copied a block at a time, whatever its size. A stop (`stopped` answering
// true; may be empty) ends the staging between blocks, leaving only whole
// copies. Returns false with a message when the directory cannot be made.
bool StageFiles(const std::string& icon_dir, const std::vector<std::string>& dos_paths,
                Staging& staging, std::string& error, const std::function<bool()>& stopped = {});

// Removes the copies and the directory.
void RemoveStaging(Staging& staging);
