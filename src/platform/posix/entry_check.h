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
//   OpenRegularFile   opens a path only when it is a regular file, looked at
//                     before it is opened (a FIFO would block the open, a
//                     serial device could raise its DTR)
//   FileKindName      "a FIFO", "a socket", ... for a message
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/common/entry_kind.h"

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

struct RegularOpen {
  int fd = -1;              // the open file, or -1
  int error = 0;            // when the path could not be opened: its errno
  bool directory = false;   // a directory, which is not opened
  std::string not_regular;  // anything else that is not a regular file, which
                            // is not opened: "a FIFO", "a character device", ...
};

// Opens `host_path` (links followed) with `flags` (O_RDONLY or O_RDWR) when
// stat finds a regular file there, never blocking and never taking it as a
// controlling terminal, and checks that the descriptor is that same file.
// For writing, a file whose owner write bit is clear is refused with EACCES
// even for root, as DOS refuses a read-only file.
RegularOpen OpenRegularFile(const std::string& host_path, int flags);

// What a file that is not a regular one is, in words: "a FIFO", "a
// character device", "a directory", ...
const char* FileKindName(mode_t mode);
