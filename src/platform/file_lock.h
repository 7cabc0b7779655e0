// Locks between nodes: several doors on one BBS (or on several machines
// that share the icon directory) take turns at a file that only one of them
// may have at a time. The lock is an exclusive lock on a lock file of its
// own, which is created when first needed and never deleted, and which the
// holder keeps open for as long as it holds the lock.
//
//   TryLockFile   one attempt, never waiting: held now, or another node has it
//   UnlockFile    lets the next node have it
//
// A POSIX host takes a record lock (fcntl) on the whole file, which Linux's
// NFS client also carries to the server. Such a lock belongs to the process
// and is dropped by the close of any descriptor of the file, so the lock
// file is never opened for anything else.
#pragma once

#include "platform/short_string.h"

struct FileLock {
  int handle = -1;  // the lock file, open while the lock is held
};

// 0 when the lock is held now; 33 (lock violation) when another node holds
// it; else the DOS error that opening or locking the file met (the lock file
// is made when it does not exist yet).
int TryLockFile(const ShortString& dos_path, FileLock& lock);

// Gives the lock up (nothing when it is not held).
void UnlockFile(FileLock& lock);
