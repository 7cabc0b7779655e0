// Only a directory's own files are handed out: whoever may write into the
// icon directory must not be able to make the door or its sender hand a
// caller any file they can read (a link to a secret), on Windows as on
// POSIX. A link is known by where opening the entry leads, not by its
// attributes alone: wine shows a Linux link to a file as a plain file.
//
//   CheckEntry        what an entry is: a file of one name, a directory, or
//                     a link whose resolved target is such a file in the
//                     directory or below it; anything else (a hard link
//                     among them) is refused, and why
//   OpenCheckedFile   opens what CheckEntry accepted, for reading, making
//                     sure it is still that very file of one name (a link
//                     or another file swapped in after the check is not
//                     read, a name added is seen)
//   LeadsElsewhere    whether a path is a link (or anything but a file or a
//                     directory), for what is never written through one
#pragma once

#include <windows.h>

#include <string>

#include "platform/common/entry_kind.h"

struct EntryCheck {
  EntryKind kind = EntryKind::Refused;
  std::string target;  // the host path to open: the entry, or a link's resolved target
  // What the target was when checked: attributes, size, times, its names
  // and, when `identity_known`, its volume and file index (for a file
  // refused for its names too).
  BY_HANDLE_FILE_INFORMATION target_info{};
  bool identity_known = false;
  // For a refused entry, what follows "it": "is a link to D:\SECRET, outside
  // the icon directory", "has 2 names; ..." (OtherNamesWhy).
  std::string why;
  bool other_names = false;  // refused as a file of more names than one
};

// `directory` and `name` as host names; `name` must be the directory's own
// name for the entry (never a short name Windows made up).
EntryCheck CheckEntry(const std::string& directory, const std::string& name);

// The accepted file open for reading (shared for reading only), or
// INVALID_HANDLE_VALUE when it cannot be opened, is no longer the file that
// was checked, or has more names than one by now. `why`, when given, then
// says which, in words that follow the file's name: "cannot be opened:
// Access is denied.", "is no longer the file that was checked", "has 2
// names; ...".
HANDLE OpenCheckedFile(const EntryCheck& entry, std::string* why = nullptr);

// True when the entry at `host_path` exists and is not plainly itself: a
// link of any kind, wherever it leads, or a device.
bool LeadsElsewhere(const std::string& host_path);
