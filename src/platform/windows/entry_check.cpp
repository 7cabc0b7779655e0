#include "platform/windows/entry_check.h"

#include <string>
#include <string_view>

#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"

namespace {

// Compares by code unit with the system's own case table, so the result does not depend on the
// user's locale.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  const std::wstring wide_a = Widen(a);
  const std::wstring wide_b = Widen(b);
  return CompareStringOrdinal(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                              static_cast<int>(wide_b.size()), TRUE) == CSTR_EQUAL;
}

// The closing backslash keeps "D:\ICONSOLD\A.ICN" from counting as below "D:\ICONS". The directory
// itself is not below itself, as the path must be longer than the prefix.
bool IsBelow(const std::string& path, const std::string& directory) {
  std::string prefix = directory;
  if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
  return path.size() > prefix.size() && SameIgnoringCase(path.substr(0, prefix.size()), prefix);
}

// Where a path really is, every link on the way resolved: "D:\ICONS\A.ICN"
// rather than "\\?\D:\ICONS\A.ICN", "\\server\share\..." for a share.
std::string ResolvedPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) return {};
    // On success the length leaves out the terminating null and is below the buffer size.
    // Otherwise it is the size needed, and the loop tries again with a larger buffer.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(length + 1);
  }
  std::string text = Narrow(path);
  // Must be tested before the shorter prefix, which also matches a share and would leave
  // "UNC\server\share".
  if (text.starts_with("\\\\?\\UNC\\")) return "\\\\" + text.substr(8);
  if (text.starts_with("\\\\?\\")) return text.substr(4);
  return text;
}

// Asks for attributes only and shares everything, so looking does not get in the way of others who
// have the file open.
HANDLE OpenForLooking(const std::string& path) {
  // Following links; a directory opens only with backup semantics.
  return CreateFileW(Win32Path(path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Empty when the directory cannot be opened or resolved. Trailing backslashes go, except in a root
// such as "C:\", which needs its own.
std::string ResolvedDirectory(const std::string& directory) {
  const HANDLE handle = OpenForLooking(directory);
  if (handle == INVALID_HANDLE_VALUE) return {};
  std::string resolved = ResolvedPath(handle);
  CloseHandle(handle);
  while (resolved.size() > 3 && resolved.back() == '\\') resolved.pop_back();
  return resolved;
}

// Search data holds no volume serial number or file index. They stay zero here, and callers leave
// identity_known false.
void FromSearch(const WIN32_FIND_DATAW& data, BY_HANDLE_FILE_INFORMATION& info) {
  info = {};
  info.dwFileAttributes = data.dwFileAttributes;
  info.ftCreationTime = data.ftCreationTime;
  info.ftLastAccessTime = data.ftLastAccessTime;
  info.ftLastWriteTime = data.ftLastWriteTime;
  info.nFileSizeHigh = data.nFileSizeHigh;
  info.nFileSizeLow = data.nFileSizeLow;
}

}  // namespace

EntryCheck CheckEntry(const std::string& directory, const std::string& name) {
  EntryCheck check;
  const std::string path = JoinHost(directory, name);
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(path, data)) {
    check.kind = EntryKind::Gone;
    return check;
  }
  const bool marked_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!marked_link && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    check.kind = EntryKind::Directory;
    check.target = path;
    FromSearch(data, check.target_info);
    return check;
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) {
    check.why = "is a device";
    return check;
  }
  const HANDLE handle = OpenForLooking(path);
  if (handle == INVALID_HANDLE_VALUE) {
    if (marked_link) {
      check.why = "is a link that leads nowhere";
      return check;
    }
    // A file this process may not even look into: what the search says,
    // and reading it will fail with its own message.
    check.kind = EntryKind::File;
    check.target = path;
    FromSearch(data, check.target_info);
    return check;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const bool described = GetFileInformationByHandle(handle, &info) != 0;
  const std::string resolved = ResolvedPath(handle);
  CloseHandle(handle);
  if (!described || resolved.empty()) {
    check.why =
        "is a file whose place cannot be told (error " + std::to_string(GetLastError()) + ")";
    return check;
  }
  // Opening it led elsewhere than where it stands: a link, whatever its
  // attributes say. A directory named through a link of its own (a share,
  // a junction) is compared in its resolved form.
  const std::string own_name = Narrow(data.cFileName);
  bool link = marked_link;
  std::string home = directory;
  if (!link && !SameIgnoringCase(resolved, JoinHost(directory, own_name))) {
    home = ResolvedDirectory(directory);
    link = home.empty() || !SameIgnoringCase(resolved, JoinHost(home, own_name));
  } else if (link) {
    home = ResolvedDirectory(directory);
  }
  if (link) {
    if (home.empty() || !IsBelow(resolved, home)) {
      check.why = "is a link to " + resolved + ", outside the icon directory";
      return check;
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      check.why = "is a link to a directory";
      return check;
    }
  }
  const bool is_directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A file (or a link's file) is judged by its names; a directory never is.
  if (!is_directory && info.nNumberOfLinks > 1) {
    check.why = (link ? "is a link to " + resolved + ", which " : std::string()) +
                OtherNamesWhy(info.nNumberOfLinks);
    check.other_names = true;
    check.target_info = info;
    return check;
  }
  check.kind = is_directory ? EntryKind::Directory : EntryKind::File;
  check.target = link ? resolved : path;
  check.target_info = info;
  check.identity_known = true;
  return check;
}

HANDLE OpenCheckedFile(const EntryCheck& entry, std::string* why) {
  if (entry.kind != EntryKind::File) return INVALID_HANDLE_VALUE;
  // The target was resolved to its end, so a link found there now was
  // swapped in after the check: it is opened as itself, and refused.
  const HANDLE file =
      CreateFileW(Win32Path(entry.target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (why != nullptr) *why = "cannot be opened: " + ErrorText(GetLastError());
    return file;
  }
  BY_HANDLE_FILE_INFORMATION now{};
  const bool same =
      GetFileInformationByHandle(file, &now) &&
      (now.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
      (!entry.identity_known ||
       (now.dwVolumeSerialNumber == entry.target_info.dwVolumeSerialNumber &&
        now.nFileIndexHigh == entry.target_info.nFileIndexHigh &&
        now.nFileIndexLow == entry.target_info.nFileIndexLow));
  if (!same) {
    if (why != nullptr) *why = "is no longer the file that was checked";
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  // The handle's own count has the last word: a name given the file since
  // the check is counted too.
  if (now.nNumberOfLinks > 1) {
    if (why != nullptr) *why = OtherNamesWhy(now.nNumberOfLinks);
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

bool LeadsElsewhere(const std::string& host_path) {
  const std::size_t cut = host_path.find_last_of("\\/");
  if (cut == std::string::npos) return false;
  const std::string directory = host_path.substr(0, cut);
  const std::string name = host_path.substr(cut + 1);
  const EntryCheck check = CheckEntry(directory, name);
  // A missing entry leads nowhere else, so a caller may go on to create it.
  if (check.kind == EntryKind::Gone) return false;
  // A link to a file inside the directory is accepted by CheckEntry, but its target is the
  // resolved path, which differs from the entry's own and so gives true.
  return check.kind == EntryKind::Refused || check.target != JoinHost(directory, name);
}
