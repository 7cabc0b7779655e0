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
  if (FindOwnEntry(host_path, data)) {
    // Never a directory, and never through a link planted in its place.
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      return RefuseLock(DosError::AccessDenied, dos_path.View(), host_path,
                        "a directory stands in its place");
    }
    if (LeadsElsewhere(host_path)) {
      return RefuseLock(DosError::AccessDenied, dos_path.View(), host_path,
                        "a link stands in its place, and no lock is taken through one");
    }
  }
  const HANDLE file =
      CreateFileW(Win32Path(host_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return RefuseLock(DosErrorFromWin32(error, true), dos_path.View(), host_path, ErrorText(error));
  }
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return RefuseLock(DosError::AccessDenied, dos_path.View(), host_path,
                      "a device stands in its place");
  }
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return DosError::LockViolation;
    return RefuseLock(DosErrorFromWin32(error, true), dos_path.View(), host_path, ErrorText(error));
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
