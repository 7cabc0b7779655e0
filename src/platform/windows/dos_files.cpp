// DOS paths and directory search on a Windows file system. A drive is the
// directory that QU_DRIVE_C ... QU_DRIVE_Z names, else the Windows drive of
// the same letter. Windows matches names ignoring case already, but it also
// answers to the short names it invents for long ones ("LONGFI~1.ICN",
// hashed ones under wine): a DOS program must see only names that are 8.3
// names themselves, so every component is checked against the name the
// directory really holds, and a search lists the whole directory for the
// common search to match (Windows' own wildcards match short names too).
#include "platform/dos_files.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/common/host_check_words.h"
#include "platform/dos_files_host.h"
#include "platform/host_check.h"
#include "platform/windows/entry_check.h"
#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"

namespace {

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

bool Attributes(const std::string& host_path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExW(Win32Path(host_path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// "D:\BBS\" -> "D:\BBS"; a drive's own root keeps its backslash.
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 3 && IsSeparator(path.back())) path.pop_back();
  return path;
}

// The full form of a directory the sysop named.
std::string FullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return {};
  std::wstring full(length, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return {};
  full.resize(written);
  std::string narrow = Narrow(full);
  for (char& c : narrow) {
    if (c == '/') c = '\\';
  }
  return WithoutTrailingSeparator(narrow);
}

bool StartsWithDirectory(const std::string& path, const std::string& root) {
  if (path.size() < root.size() || !EqualIgnoringCase(path.substr(0, root.size()), root)) {
    return false;
  }
  return path.size() == root.size() || IsSeparator(root.back()) || IsSeparator(path[root.size()]);
}

std::vector<std::string> SplitComponents(std::string_view rest) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > start) components.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string WorkingDirectory() {
  const DWORD length = GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring cwd(length, L'\0');
  const DWORD written = GetCurrentDirectoryW(length, cwd.data());
  if (written == 0 || written >= length) return {};
  cwd.resize(written);
  return WithoutTrailingSeparator(Narrow(cwd));
}

// Time zone rules for `year`, as Windows keeps them for the zone in force.
bool ZoneForYear(int year, TIME_ZONE_INFORMATION& zone) {
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  if (GetDynamicTimeZoneInformation(&dynamic) == TIME_ZONE_ID_INVALID) return false;
  return GetTimeZoneInformationForYear(static_cast<USHORT>(year), &dynamic, &zone) != 0;
}

}  // namespace

// --- Under the common path walk ---------------------------------------------

std::string HostJoinPath(const std::string& directory, std::string_view name) {
  return JoinHost(directory, name);
}

bool HostIsDirectory(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  return Attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The host directory that is the root of `drive`; empty when the drive does
// not exist.
std::string HostDriveRoot(char drive) {
  std::string root = EnvValue(std::string("QU_DRIVE_") + drive);
  if (root.empty()) root = std::string(1, drive) + ":\\";
  root = FullPath(root);
  if (root.empty() || !HostIsDirectory(root)) return {};
  return root;
}

// The components of the current directory below C:'s root: the working
// directory when it lies under that root, else none (C:\), as on POSIX.
std::vector<std::string> HostCurrentDirectory(const std::string& root) {
  const std::string cwd = WorkingDirectory();
  if (cwd.empty() || !StartsWithDirectory(cwd, root)) return {};
  return SplitComponents(std::string_view(cwd).substr(root.size()));
}

// The name that `directory` really holds for the DOS name `name`, found
// ignoring case; never a short name that Windows made up for a longer one.
bool HostFindEntry(const std::string& directory, std::string_view name, std::string& found) {
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(JoinHost(directory, name), data)) return false;
  found = Narrow(data.cFileName);
  return true;
}

// --- Open test --------------------------------------------------------------

int OpenReadWrite(std::string_view dos_path, int& handle, std::string* why) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path, host_path); error != DosError::None) {
    if (why != nullptr) *why = DescribeDosPath(dos_path);
    return error;
  }
  const std::string where = DosPathIs(dos_path, host_path);
  const auto failed = [why](int dos_error, const std::string& words) {
    if (why != nullptr) *why = words;
    return dos_error;
  };
  // The read-only mark refuses writing even where Windows would let an
  // administrator (or wine's root) open the file.
  WIN32_FIND_DATAW data{};
  if (!FindOwnEntry(host_path, data)) {
    return failed(DosError::FileNotFound,
                  where +
                      ": not found (only a name the directory itself holds counts, never a short "
                      "name Windows made up)");
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return failed(DosError::AccessDenied, where + WhichIsADirectory);
  }
  if (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) {
    return failed(
        DosError::AccessDenied,
        where + ", which exists but carries the read-only attribute" + OpenedForReadingAndWriting);
  }
  const HANDLE file = CreateFileW(Win32Path(host_path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return failed(DosErrorFromWin32(error, false),
                  where + ", which exists but cannot be opened: " + ErrorText(error) +
                      OpenedForReadingAndWriting);
  }
  handle = HandleToLong(file);
  return DosError::None;
}

int CloseHandle(int handle) {
  if (!::CloseHandle(LongToHandle(handle))) return DosErrorFromWin32(GetLastError(), false);
  return DosError::None;
}

// --- Date-times -------------------------------------------------------------

// The local time of the file's own date, with the daylight-saving rule of
// that date: today's offset would move every icon by an hour for half the
// year.
std::uint32_t PackedModificationTime(std::time_t modified) {
  const FILETIME file_time = UnixToFileTime(modified);
  SYSTEMTIME universal{};
  SYSTEMTIME local{};
  TIME_ZONE_INFORMATION zone{};
  if (!FileTimeToSystemTime(&file_time, &universal)) {
    return modified < 0 ? PackTime(DateTime{}) : PackTime(DateTime{2107, 12, 31, 23, 59, 58});
  }
  if (!ZoneForYear(universal.wYear, zone) ||
      !SystemTimeToTzSpecificLocalTime(&zone, &universal, &local)) {
    local = universal;
  }
  if (local.wYear < 1980) return PackTime(DateTime{});
  if (local.wYear > 2107) return PackTime(DateTime{2107, 12, 31, 23, 59, 58});
  DateTime time;
  time.year = local.wYear;
  time.month = local.wMonth;
  time.day = local.wDay;
  time.hour = local.wHour;
  time.minute = local.wMinute;
  time.second = static_cast<std::uint16_t>(local.wSecond / 2 * 2);
  return PackTime(time);
}

std::time_t HostTimeOf(const DateTime& local) {
  SYSTEMTIME wanted{};
  wanted.wYear = local.year;
  wanted.wMonth = local.month;
  wanted.wDay = local.day;
  wanted.wHour = local.hour;
  wanted.wMinute = local.minute;
  wanted.wSecond = local.second;
  SYSTEMTIME universal{};
  TIME_ZONE_INFORMATION zone{};
  if (!ZoneForYear(local.year, zone) ||
      !TzSpecificLocalTimeToSystemTime(&zone, &wanted, &universal)) {
    return -1;
  }
  FILETIME file_time{};
  if (!SystemTimeToFileTime(&universal, &file_time)) return -1;
  return FileTimeToUnix(file_time);
}

// --- Search -----------------------------------------------------------------

int HostListDirectory(const std::string& host_directory,
                      const std::function<bool(std::string_view name)>& keep,
                      std::vector<std::string>& names) {
  WIN32_FIND_DATAW data{};
  // FindExInfoBasic: the long names alone, no short names to make up.
  const HANDLE search = FindFirstFileExW(Win32Path(JoinHost(host_directory, "*")).c_str(),
                                         FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD failure = GetLastError();
    return failure == ERROR_FILE_NOT_FOUND ? DosError::None : DosErrorFromWin32(failure, false);
  }
  do {
    const std::string name = Narrow(data.cFileName);
    if (name != "." && name != ".." && keep(name)) names.push_back(name);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return DosError::None;
}

bool HostDescribeEntry(const std::string& host_directory, const std::string& host_name,
                       HostEntry& entry) {
  // A link stands for what it leads to, and only for a file of the
  // directory itself or below it: anyone who can write into the icon
  // directory must not make the door hand a caller any file it can read.
  const EntryCheck check = CheckEntry(host_directory, host_name);
  if (check.kind == EntryKind::Gone) return false;
  if (check.kind == EntryKind::Refused) {
    entry.passed_over = check.why;
    entry.other_names = check.other_names;
    return false;
  }
  const BY_HANDLE_FILE_INFORMATION& info = check.target_info;
  entry.directory = check.kind == EntryKind::Directory;
  entry.read_only = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  entry.size =
      entry.directory
          ? 0
          : static_cast<std::int64_t>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                      info.nFileSizeLow);
  entry.modified = FileTimeToUnix(info.ftLastWriteTime);
  return true;
}
