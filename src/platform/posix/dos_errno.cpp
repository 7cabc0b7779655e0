/*
 * A plain switch from a host errno to a DosError value; several host causes share one DOS code,
 * and the default takes the rest.
 */
#include "platform/posix/dos_errno.h"

#include <cerrno>

#include "platform/dos_files.h"

int DosErrorFromErrno(int host_errno) {
  switch (host_errno) {
    // Callers for which a missing name means a missing directory, such as HostListDirectory, test
    // ENOENT before coming here.
    case ENOENT:
      return DosError::FileNotFound;
    case ENOTDIR:
      return DosError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return DosError::AccessDenied;
    case EMFILE:
    case ENFILE:
      return DosError::TooManyOpenFiles;
    case EBADF:
      return DosError::InvalidHandle;
    case ENOLCK:
      // Locks the file system cannot keep (an NFS mount without its lock
      // service).
      return DosError::SharingBufferExceeded;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return DosError::DiskWriteError;
    default:
      return DosError::DiskReadError;
  }
}
