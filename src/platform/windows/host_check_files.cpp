// What the Windows file system can say about the door's files: where a DOS
// path leads and why the door's opens would fail there, in words that name
// the host path to fix.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/common/host_check_words.h"
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_check.h"
#include "platform/host_check_host.h"
#include "platform/windows/entry_check.h"
#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"

// --- Files --------------------------------------------------------------------

std::string HostWhyNoDrive(char drive) {
  // The drive's root is mapped first, and an empty result means that worked. The variable only
  // picks the wording of a failure: set, its value is blamed as no directory; unset, drive D gives
  // "drive D: is no drive here (nor QU_DRIVE_D set)".
  const std::string variable = std::string("QU_DRIVE_") + drive;
  std::string mapped_root;
  if (MapDosPath(std::string(1, drive) + ":\\", mapped_root) == DosError::None) return {};
  return EnvIsSet(variable)
             ? variable + "=" + EnvValue(variable) + " is no directory"
             : std::string("drive ") + drive + ": is no drive here (nor " + variable + " set)";
}

// Empty means the directory can be used; otherwise the first check to fail gives the reason. The
// mapping comes first because the later checks need a host path.
std::string WhyNotDirectory(std::string_view dos_directory, bool writable) {
  std::string host;
  if (MapDosPath(dos_directory, host) != DosError::None) return DescribeDosPath(dos_directory);
  const std::string where = DosPathIs(dos_directory, host);
  DWORD attributes = 0;
  DWORD error = 0;
  if (!Attributes(host, attributes, error)) return where + ": " + ErrorText(error);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return where + WhichIsNotADirectory;
  if (writable) {
    // Tried, not guessed from access lists: a file of our own, gone at once.
    const std::string probe = JoinHost(host, "QU_VYSE.$$$");
    // CREATE_NEW never opens a file that is already there, so the delete on close can only remove
    // a file made by this call.
    const HANDLE file = CreateFileW(Win32Path(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // A file already bearing the probe's name is not counted as a refusal: the check then passes
    // without having made a file.
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return where + ", in which this user cannot make files: " + ErrorText(GetLastError());
    }
    // This close is also what removes the probe.
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  return {};
}

// A missing lock file is only Info, while one that exists in a form the door could not lock is a
// Problem. The directory and link checks come before the open, so that each gets its own wording.
Finding HostCheckLockFile(const std::string& host, const std::string& where) {
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(host, data)) {
    return {Verdict::Info, where + LockFileNotThereYet};
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return {Verdict::Problem, where + WhichIsADirectory + LockFileStops};
  }
  // CreateFileW as called below follows a link and would report on its target, so a link has to be
  // turned down first.
  if (LeadsElsewhere(host)) return {Verdict::Problem, where + ", which is a link" + LockFileStops};
  // As TryLockFile opens it, without locking it: a live node may hold it.
  const HANDLE file = CreateFileW(Win32Path(host).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return {Verdict::Problem,
            where + ", which this user cannot open: " + ErrorText(GetLastError()) + LockFileStops};
  }
  // OPEN_EXISTING creates nothing, so the check leaves no lock file behind.
  CloseHandle(file);
  return {Verdict::Ok, where};
}

// On true, `content` holds the file's first bytes, `limit` at most, and `why` is left as it was.
// On false, `content` is empty and `why` names the path and the reason.
bool ReadFileStart(std::string_view dos_path, std::size_t limit, std::string& content,
                   std::string& why) {
  content.clear();
  std::string host;
  if (MapDosPath(dos_path, host) != DosError::None) {
    why = DescribeDosPath(dos_path);
    return false;
  }
  const std::string where = DosPathIs(dos_path, host);
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(host, data)) {
    why = where + ": not found";
    return false;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    why = where + WhichIsNotARegularFile;
    return false;
  }
  const HANDLE file =
      CreateFileW(Win32Path(host).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A name can open and still be a device or a pipe, where a read could wait without end; only a
  // disk file goes on to the loop.
  if (file == INVALID_HANDLE_VALUE || GetFileType(file) != FILE_TYPE_DISK) {
    why = where + ": " + ErrorText(GetLastError());
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  // Sized to the full limit first, so that ReadFile can write straight into the string. With a
  // limit of 128 and a 40-byte file, the first read brings 40, the second 0, and the string is cut
  // to 40.
  content.resize(limit);
  std::size_t have = 0;
  while (have < limit) {
    DWORD got = 0;
    if (!ReadFile(file, content.data() + have, static_cast<DWORD>(limit - have), &got, nullptr)) {
      why = where + ": " + ErrorText(GetLastError());
      CloseHandle(file);
      content.clear();
      return false;
    }
    // A read that succeeds with no bytes is the end of the file: a file shorter than the limit is
    // no error.
    if (got == 0) break;
    have += got;
  }
  CloseHandle(file);
  content.resize(have);
  return true;
}
