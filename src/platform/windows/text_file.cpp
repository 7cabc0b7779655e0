// The door's text files on a Windows file system, through the Win32 API:
// bytes go in and out exactly as the door gives them (no text-mode CR LF
// translation, no Ctrl-Z added). Every failure ends the run through
// FatalIoError with the DOS error and the path as the door gave it.
#include <windows.h>

#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_note.h"
#include "platform/program.h"
#include "platform/windows/entry_check.h"
#include "platform/windows/file_names.h"

namespace {

HANDLE ToHandle(int handle) {
  return LongToHandle(handle);
}

// DOS refuses to write or delete a file marked read-only, whoever asks; an
// administrator on Windows (and root under wine) would not be refused.
int WriteRefusal(const std::string& host_path) {
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(host_path, data)) return DosError::None;
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) {
    return DosError::AccessDenied;
  }
  // Never through a link in its place: the door running as an
  // administrator would empty whatever file the link names.
  return LeadsElsewhere(host_path) ? DosError::AccessDenied : DosError::None;
}

bool CloseAndForget(TextFile& file) {
  const int handle = file.handle;
  file.handle = -1;
  file.block_length = 0;
  file.block_position = 0;
  file.at_end = false;
  return ::CloseHandle(ToHandle(handle)) != 0;
}

// A file that could not be written whole is removed before the report, so
// that no half-written file is left for a later run or another program.
// Only a disk file is removed: a device such as a printer stays.
[[noreturn]] void FailWriting(TextFile& file, int dos_error, DWORD write_error) {
  const bool plain = file.handle >= 0 && GetFileType(ToHandle(file.handle)) == FILE_TYPE_DISK;
  if (file.handle >= 0) CloseAndForget(file);
  if (plain) DeleteFileW(Win32Path(file.host_path).c_str());
  FailWithHostCause(dos_error, file.name, file.host_path, "written", ErrorText(write_error));
}

// Why a write or delete is refused before Windows is asked, for the note.
std::string RefusalCause(const std::string& host_path) {
  WIN32_FIND_DATAW data{};
  if (FindOwnEntry(host_path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return "it is a directory";
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return "it carries the read-only attribute";
  return "a link stands in its place, and nothing is written through one";
}

}  // namespace

void OpenTextForReading(TextFile& file, const ShortString& dos_path) {
  StartTextFile(file, dos_path, false);
  const std::string host_path = TextFileHostPath(dos_path);
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(host_path, data)) {
    FailWithHostCause(DosError::FileNotFound, file.name, host_path, "read", "it is not there");
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    FailWithHostCause(DosError::AccessDenied, file.name, host_path, "read", "it is a directory");
  }
  const HANDLE handle =
      CreateFileW(Win32Path(host_path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    FailWithHostCause(DosErrorFromWin32(error, false), file.name, host_path, "opened for reading",
                      ErrorText(error));
  }
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    HostNote(file.name + " (" + host_path + ") is not a file: taken as missing");
    FatalIoError(DosError::FileNotFound, file.name);
  }
  file.handle = HandleToLong(handle);
  file.host_path = host_path;
}

void CreateTextFile(TextFile& file, const ShortString& dos_path) {
  StartTextFile(file, dos_path, true);
  const std::string host_path = TextFileHostPath(dos_path);
  if (const int refusal = WriteRefusal(host_path); refusal != DosError::None) {
    FailWithHostCause(refusal, file.name, host_path, "written", RefusalCause(host_path));
  }
  const HANDLE handle = CreateFileW(Win32Path(host_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    FailWithHostCause(DosErrorFromWin32(error, true), file.name, host_path, "made",
                      ErrorText(error));
  }
  file.handle = HandleToLong(handle);
  file.host_path = host_path;
}

void CreatePrivateTextFile(TextFile& file, const ShortString& dos_path) {
  StartTextFile(file, dos_path, true);
  const std::string host_path = TextFileHostPath(dos_path);
  WIN32_FIND_DATAW data{};
  if (FindOwnEntry(host_path, data)) {
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      FailWithHostCause(DosError::AccessDenied, file.name, host_path, "made",
                        "a directory stands in its place");
    }
    // A link stays: deleting one that wine shows as a plain file deletes
    // what it leads to, even when opened as a reparse point.
    if (LeadsElsewhere(host_path)) {
      FailOnLeftover(file, host_path, "is a link, which the door does not remove",
                     DosError::AccessDenied);
    }
    // The node holds the turn at this name, so whatever file was left
    // under it goes, a read-only one too.
    const std::wstring wide = Win32Path(host_path);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
      SetFileAttributesW(wide.c_str(), data.dwFileAttributes & ~FILE_ATTRIBUTE_READONLY);
    }
    if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
      const DWORD error = GetLastError();
      SetFileAttributesW(wide.c_str(), data.dwFileAttributes);  // as it was
      FailOnLeftover(file, host_path,
                     "this user may not remove it (Windows error " + std::to_string(error) + ")",
                     DosErrorFromWin32(error, true));
    }
  }
  PrivateSecurity security;
  if (!MakePrivateSecurity(security)) {
    FailWithHostCause(DosError::AccessDenied, file.name, host_path, "made",
                      "no access list for this user alone: " + ErrorText(GetLastError()));
  }
  const HANDLE handle =
      CreateFileW(Win32Path(host_path).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                  &security.attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    FailWithHostCause(DosErrorFromWin32(error, true), file.name, host_path, "made",
                      ErrorText(error));
  }
  file.handle = HandleToLong(handle);
  file.host_path = host_path;
}

std::size_t HostReadTextBlock(TextFile& file) {
  DWORD got = 0;
  if (!ReadFile(ToHandle(file.handle), file.block.data(), static_cast<DWORD>(file.block.size()),
                &got, nullptr)) {
    const DWORD error = GetLastError();
    CloseAndForget(file);
    FailWithHostCause(DosError::DiskReadError, file.name, file.host_path, "read", ErrorText(error));
  }
  return got;
}

void HostWriteText(TextFile& file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    if (!WriteFile(ToHandle(file.handle), bytes.data() + done,
                   static_cast<DWORD>(bytes.size() - done), &put, nullptr) ||
        put == 0) {
      // A write that takes nothing has found no room.
      const DWORD error =
          put == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
      FailWriting(file, DosErrorFromWin32(error, true), error);
    }
    done += put;
  }
}

void CloseTextFile(TextFile& file) {
  if (file.handle < 0) FatalIoError(DosError::FileNotOpen, file.name);
  const bool writing = file.writing;
  // A disk that is full or gone may say so only when the data goes out.
  const bool disk = GetFileType(ToHandle(file.handle)) == FILE_TYPE_DISK;
  const DWORD flushed_error =
      writing && disk && !FlushFileBuffers(ToHandle(file.handle)) ? GetLastError() : ERROR_SUCCESS;
  const bool closed = CloseAndForget(file);
  if (closed && flushed_error == ERROR_SUCCESS) return;
  const DWORD error = flushed_error != ERROR_SUCCESS ? flushed_error : GetLastError();
  if (writing) {
    if (disk) DeleteFileW(Win32Path(file.host_path).c_str());
    FailWithHostCause(DosError::DiskWriteError, file.name, file.host_path, "written",
                      ErrorText(error));
  }
  FailWithHostCause(DosError::DiskReadError, file.name, file.host_path, "read", ErrorText(error));
}

int RemoveFile(const ShortString& dos_path, std::string* why) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.View(), host_path); error != DosError::None) {
    return error;
  }
  const auto failed = [&](int dos_error, const std::string& cause) {
    if (why != nullptr) *why = HostCauseText(dos_path.View(), host_path, "removed", cause);
    return dos_error;
  };
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(host_path, data)) return failed(DosError::FileNotFound, "it is not there");
  if (const int refusal = WriteRefusal(host_path); refusal != DosError::None) {
    return failed(refusal, RefusalCause(host_path));
  }
  if (!DeleteFileW(Win32Path(host_path).c_str())) {
    const DWORD error = GetLastError();
    return failed(DosErrorFromWin32(error, true), ErrorText(error));
  }
  return DosError::None;
}
