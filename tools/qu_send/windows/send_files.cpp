// What qu_send.exe sends and how it holds it: the listed icons that
// ChooseListed lets through, each as the entry that was checked, and read
// through a handle that is still that very file when its turn comes (a link
// or another file swapped in after the check is not read). The list file
// itself is read only when it is this user's own private file.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/program.h"
#include "platform/windows/entry_check.h"
#include "platform/windows/file_names.h"
#include "qu_send/qu_send.h"
#include "qu_send/send_host.h"

namespace {

// The checked file the sender has open; closed by the sender, or when the
// last copy of the source goes with the sender record.
struct CheckedIcon {
  HANDLE handle = INVALID_HANDLE_VALUE;
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  ~CheckedIcon() { Close(); }
};

// Opens the checked file and gives the size of the handle that will be read;
// false when it is gone, is no longer the file that was checked, has more
// names than one by now (said for `dos_path`), or cannot be looked at.
bool OpenChecked(const EntryCheck& entry, const std::string& dos_path, CheckedIcon& icon,
                 std::int64_t& size) {
  icon.Close();
  std::string why;
  icon.handle = OpenCheckedFile(entry, &why);
  if (icon.handle == INVALID_HANDLE_VALUE) {
    if (!why.empty()) Say(dos_path + " " + why + "; not sent");
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(icon.handle, &info)) {
    icon.Close();
    return false;
  }
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                   info.nFileSizeLow);
  return true;
}

// Up to `max` bytes from `offset`, fewer only where the file ends.
bool ReadCheckedAt(const CheckedIcon& icon, std::int64_t offset, std::size_t max,
                   std::string& bytes) {
  bytes.resize(max);
  std::size_t got = 0;
  while (got < max) {
    const auto at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD count = 0;
    if (!ReadFile(icon.handle, bytes.data() + got, static_cast<DWORD>(max - got), &count, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (count == 0) break;
    got += count;
  }
  bytes.resize(got);
  return true;
}

std::string ParentOf(const std::string& host_path) {
  const std::size_t cut = host_path.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".") : host_path.substr(0, cut);
}

std::string LastName(const std::string& host_path) {
  const std::size_t cut = host_path.find_last_of("\\/");
  return cut == std::string::npos ? host_path : host_path.substr(cut + 1);
}

// Which directory a path is, whatever it is called: its volume and index.
struct DirectoryIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

bool IdentifyDirectory(const std::string& host_path, DirectoryIdentity& identity) {
  const HANDLE handle = CreateFileW(Win32Path(host_path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool described = GetFileInformationByHandle(handle, &info) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return described;
}

// The list file's directory, by identity: a listed path must lead to it.
DirectoryIdentity list_dir;

// The files taken for sending: their checked entries, and what the sender
// is to announce of each.
std::vector<EntryCheck> held_entries;
std::vector<std::string> held_dos_paths;
std::vector<SendFile> held_files;

}  // namespace

// The door makes the list afresh for itself alone (CreatePrivateTextFile):
// a file that anyone else put in its place, or can change, is not read.
bool ReadListFile(std::string_view dos_path_view, ListFile& list, std::string& error) {
  const std::string dos_path(dos_path_view);
  std::string host_path;
  if (MapDosPath(dos_path, host_path) != DosError::None) {
    error = "list file " + dos_path + " not found";
    return false;
  }
  const std::string dir = ParentOf(host_path);
  const EntryCheck entry = CheckEntry(dir, LastName(host_path));
  if (entry.kind == EntryKind::Gone) {
    error = "list file " + dos_path + " not found";
    return false;
  }
  const std::string refused = "list file " + dos_path + " (" + host_path + ") refused: ";
  if (entry.other_names) {
    const BY_HANDLE_FILE_INFORMATION& info = entry.target_info;
    error = refused + ListFileShapeNote(info.nNumberOfLinks,
                                        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
    return false;
  }
  if (entry.kind != EntryKind::File || entry.target != JoinHost(dir, LastName(host_path))) {
    error = refused + (entry.kind == EntryKind::Directory ? std::string("it is a directory")
                       : entry.kind == EntryKind::File    ? std::string("it is a link")
                                                          : "it " + entry.why);
    return false;
  }
  const HANDLE file = OpenCheckedFile(entry);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot read list file " + dos_path + " (" + host_path + ")";
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::string why;
  if (!GetFileInformationByHandle(file, &info)) {
    why = "it cannot be looked at";
  } else {
    why = ListFileShapeNote(
        info.nNumberOfLinks,
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    if (why.empty()) why = WhyNotPrivate(file);
  }
  if (!why.empty()) {
    CloseHandle(file);
    error = refused + why;
    return false;
  }
  list.content.clear();
  char buffer[16384];
  bool read = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr) ||
        list.content.size() + got > ListFileLimitBytes) {
      read = false;
      break;
    }
    if (got == 0) break;
    list.content.append(buffer, got);
  }
  CloseHandle(file);
  list.dir = dir;
  if (!read || !IdentifyDirectory(list.dir, list_dir)) {
    error = "cannot read list file " + dos_path + " (" + host_path + ")";
    return false;
  }
  return true;
}

bool HoldListedFiles(const ListFile& list, Choice& choice, std::string&) {
  EntryCheck entry;
  ListedHost host;
  host.find = [](const std::string& dos_path, std::string& dir, std::string& name) {
    std::string host_path;
    if (MapDosPath(dos_path, host_path) != DosError::None) return false;
    dir = ParentOf(host_path);
    name = LastName(host_path);
    return true;
  };
  host.is_list_dir = [](const std::string& dir) {
    DirectoryIdentity parent;
    return IdentifyDirectory(dir, parent) && parent == list_dir;
  };
  host.look = [&entry, &list](const std::string& name) {
    entry = CheckEntry(list.dir, name);
    return ListedEntry{entry.kind, entry.why};
  };
  host.take = [&entry](const std::string& dos_path, const std::string& name, std::string&) {
    const BY_HANDLE_FILE_INFORMATION& info = entry.target_info;
    SendFile file;
    file.name = name;
    file.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    file.mtime_s = DosModificationTime(FileTimeToUnix(info.ftLastWriteTime));
    held_files.push_back(file);
    held_entries.push_back(entry);
    held_dos_paths.push_back(dos_path);
    return file.size;
  };
  host.stopped = [] { return StopSignal() != 0; };
  choice = ChooseListed(ListedPaths(list.content), host);
  return true;
}

bool HeldSource(YmodemSender& sender, std::string&) {
  sender.files = held_files;
  auto icon = std::make_shared<CheckedIcon>();
  const std::vector<EntryCheck> entries = held_entries;
  const std::vector<std::string> dos_paths = held_dos_paths;
  sender.source.open = [entries, dos_paths, icon](std::size_t index, std::int64_t& size) {
    return index < entries.size() && OpenChecked(entries[index], dos_paths[index], *icon, size);
  };
  sender.source.read = [icon](std::int64_t offset, std::size_t max, std::string& bytes) {
    return ReadCheckedAt(*icon, offset, max, bytes);
  };
  sender.source.close = [icon] { icon->Close(); };
  return true;
}

void ReleaseHeld() {
  held_entries.clear();
  held_dos_paths.clear();
  held_files.clear();
}
