// Locks between nodes on a Windows host: an exclusive byte-range lock over
// the whole lock file with LockFileEx, tried without waiting. Windows keeps
// such a lock on a share too, so nodes on several machines that share the
// icon directory take turns as well.
#include "platform/file_lock.h"

#include <windows.h>

#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/windows/entry_check.h"
#include "platform/windows/file_names.h"

int TryLockFile(const ShortString& dos_path, FileLock& lock) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.View(), host_path); error != DosError::None) {
    return error;
  }
  WIN32_FIND_DATAW data{};
  if (FindOwnEntry(host_path, data) &&
      ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || LeadsElsewhere(host_path))) {
    // Never a directory, and never through a link planted in its place.
    return DosError::AccessDenied;
  }
  const HANDLE file =
      CreateFileW(Win32Path(host_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return DosErrorFromWin32(GetLastError(), true);
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return DosError::AccessDenied;
  }
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING
               ? DosError::LockViolation
               : DosErrorFromWin32(error, true);
  }
  lock.handle = HandleToLong(file);
  return DosError::None;
}

void UnlockFile(FileLock& lock) {
  if (lock.handle < 0) return;
  // Closing drops the lock; the next node's attempt then succeeds.
  CloseHandle(LongToHandle(lock.handle));
  lock.handle = -1;
}
