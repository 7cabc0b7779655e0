// Only a directory's own files are handed out: whoever may write into the
// icon directory must not be able to make the door send any file it can
// read (a link to /etc/shadow), nor hang it on a FIFO.
//
//   CheckEntry        what an entry is: a regular file, a directory, or a
//                     link whose resolved target is a regular file in the
//                     directory or below it; anything else is refused, why
//   OpenCheckedFile   opens what CheckEntry accepted, making sure it is still
//                     that very file (a link swapped in after the check is
//                     not followed)
#pragma once

#include <sys/stat.h>

#include <string>

enum class EntryKind { File, Directory, Refused };

struct EntryCheck {
  EntryKind kind = EntryKind::Refused;
  std::string target;          // the host path to open: the entry, or a link's resolved target
  struct stat target_info {};  // what stat said of it when checked
  std::string why;             // for a refused entry: "a FIFO", "a link to /etc/shadow, ..."
};

// `directory` and `name` as host names; the entry is looked at without
// following it, and a link only through its fully resolved target.
EntryCheck CheckEntry(const std::string& directory, const std::string& name);

// Opens an accepted file for reading, never blocking on it and never
// taking it as a controlling terminal; -1 when it is gone or is no longer
// the regular file with the device and inode that were checked.
int OpenCheckedFile(const EntryCheck& entry);
