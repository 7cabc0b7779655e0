// Locks between nodes on a POSIX host: a write lock over the whole lock
// file with fcntl, tried without waiting.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/posix/dos_errno.h"

int TryLockFile(const ShortString& dos_path, FileLock& lock) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.view(), host_path); error != DosError::None) {
    return error;
  }
  // Never through a link planted in its place, and never blocking on
  // something that is not a file.
  const int fd = open(host_path.c_str(),
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return errno == ELOOP ? DosError::AccessDenied : DosErrorFromErrno(errno);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return DosError::AccessDenied;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of the file, however it grows
  int locked;
  do {
    locked = fcntl(fd, F_SETLK, &whole);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int lock_errno = errno;
    close(fd);
    if (lock_errno == EACCES || lock_errno == EAGAIN) return DosError::LockViolation;
    return DosErrorFromErrno(lock_errno);
  }
  lock.handle = fd;
  return DosError::None;
}

void UnlockFile(FileLock& lock) {
  if (lock.handle < 0) return;
  // Closing drops the lock; the next node's attempt then succeeds.
  close(lock.handle);
  lock.handle = -1;
}
