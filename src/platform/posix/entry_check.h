// Only a directory's own files are handed out: whoever may write into the
// icon directory must not be able to make the door send any file it can
// read (a link to /etc/shadow), nor hang it on a FIFO.
//
//   CheckEntry        what an entry is: a regular file of one name, a
//                     directory, or a link whose resolved target is such a
//                     file in the directory or below it; anything else (a
//                     hard link among them) is refused, and why
//   OpenCheckedFile   opens what CheckEntry accepted, making sure it is still
//                     that very file of one name (a link swapped in after
//                     the check is not followed, a name added is seen)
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
  // For a refused entry, what follows "it": "is a FIFO", "is a link to
  // /etc/shadow, ...", "has 2 names; ..." (OtherNamesWhy).
  std::string why;
  bool other_names = false;  // refused as a file of more names than one
};

// `directory` and `name` as host names; the entry is looked at without
// following it, and a link only through its fully resolved target.
EntryCheck CheckEntry(const std::string& directory, const std::string& name);

// Opens an accepted file for reading, never blocking on it and never
// taking it as a controlling terminal; -1 when it cannot be opened, is no
// longer the regular file with the device and inode that were checked, or
// has more names than one by now. `why`, when given, then says which, in
// words that follow the file's name: "cannot be opened: Permission
// denied", "is no longer the file that was checked", "has 2 names; ...".
int OpenCheckedFile(const EntryCheck& entry, std::string* why = nullptr);

struct RegularOpen {
  int fd = -1;              // the open file, or -1
  int error = 0;            // when the path could not be opened: its errno
  bool exists = false;      // stat found something there
  bool read_only = false;   // refused for writing by the owner's write bit (EACCES)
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
