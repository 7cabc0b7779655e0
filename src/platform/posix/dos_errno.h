// The DOS error that the door reports for a failed POSIX call.
#pragma once

// ENOENT -> 2, ENOTDIR -> 3, EACCES -> 5, ENOSPC -> 101, ...; anything
// without a closer DOS meaning is a disk read error (100).
int DosErrorFromErrno(int host_errno);
