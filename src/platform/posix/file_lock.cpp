// Locks between nodes on a POSIX host: a write lock over the whole lock
// file with fcntl, tried without waiting.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/entry_check.h"
#include "platform/posix/host_facts.h"

namespace {

constexpr int OpenFlags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;

// Every node that may make the list file beside the lock file must be able
// to lock it, whatever its user and umask: the lock file is as open to
// writing as the directory that holds it, and no more (a lock anyone may
// take in a directory only a group may write would let anyone hold every
// node off). It is given the directory's group as well, which a directory
// without the setgid bit would not give it: group write is for the group
// the nodes share, not for the first node's own.
void ShareAsItsDirectory(int fd, const std::string& host_path) {
  struct stat info {};
  mode_t mode = S_IRUSR | S_IWUSR;
  if (stat(ParentOf(host_path).c_str(), &info) == 0) {
    if (info.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (info.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    // A user outside the directory's group may not; the mode is then all
    // that lets other nodes in.
    [[maybe_unused]] const int given = fchown(fd, static_cast<uid_t>(-1), info.st_gid);
  }
  fchmod(fd, mode);
}

// The lock file open for locking, made when it is not there yet; -1 with
// errno set otherwise.
int OpenLockFile(const std::string& host_path) {
  for (;;) {
    const int fd = open(host_path.c_str(), OpenFlags);
    if (fd >= 0 || errno != ENOENT) return fd;
    const int made = open(host_path.c_str(), OpenFlags | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
    if (made >= 0) {
      // Not left to the umask and the primary group, which are this
      // node's alone.
      ShareAsItsDirectory(made, host_path);
      return made;
    }
    // Another node made it meanwhile: open theirs.
    if (errno != EEXIST) return -1;
  }
}

}  // namespace

int TryLockFile(const ShortString& dos_path, FileLock& lock) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.View(), host_path); error != DosError::None) {
    return error;
  }
  // Never through a link planted in its place, and never blocking on
  // something that is not a file.
  const int fd = OpenLockFile(host_path);
  if (fd < 0) {
    const int open_errno = errno;
    struct stat there {};
    if (open_errno == ELOOP) {
      return RefuseLock(DosError::AccessDenied, dos_path.View(), host_path,
                        "a link stands in its place, and no lock is taken through one");
    }
    if (open_errno == EISDIR || (lstat(host_path.c_str(), &there) == 0 && S_ISDIR(there.st_mode))) {
      return RefuseLock(DosError::AccessDenied, dos_path.View(), host_path,
                        "a directory stands in its place");
    }
    return RefuseLock(DosErrorFromErrno(open_errno), dos_path.View(), host_path,
                      std::strerror(open_errno));
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const std::string what = std::string(FileKindName(info.st_mode)) + " stands in its place";
    close(fd);
    return RefuseLock(DosError::AccessDenied, dos_path.View(), host_path, what);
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
    return RefuseLock(DosErrorFromErrno(lock_errno), dos_path.View(), host_path,
                      std::strerror(lock_errno));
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
