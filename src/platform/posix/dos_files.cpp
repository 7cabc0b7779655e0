// DOS paths, the open test and what a directory holds, on a POSIX file
// system. A drive is a host directory (QU_DRIVE_C ... QU_DRIVE_Z, C: is "/"
// without one); DOS names are case-insensitive, host names are not, so each
// component is looked up exactly first and then by a scan of its directory.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/dos_files_host.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/entry_check.h"

namespace {

constexpr char CurrentDrive = 'C';

}  // namespace

// --- Under the common path walk ---------------------------------------------

std::string HostJoinPath(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// The host directory that is the root of `drive`, resolved so that the
// working directory can be compared with it. Empty when the drive does not
// exist.
std::string HostDriveRoot(char drive) {
  const std::string variable = std::string("QU_DRIVE_") + drive;
  const char* value = std::getenv(variable.c_str());
  std::string root;
  if (value != nullptr && *value != '\0') {
    root = value;
  } else if (drive == CurrentDrive) {
    root = "/";
  } else {
    return {};
  }
  char* resolved = realpath(root.c_str(), nullptr);
  if (resolved == nullptr) return {};
  root = resolved;
  std::free(resolved);
  struct stat info {};
  if (stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
  return root;
}

// The host components of the current directory below C:'s root; none when
// the working directory lies outside that drive.
std::vector<std::string> HostCurrentDirectory(const std::string& root) {
  std::vector<std::string> components;
  char* cwd = getcwd(nullptr, 0);
  if (cwd == nullptr) return components;
  const std::string here = cwd;
  std::free(cwd);
  std::string_view rest;
  if (root == "/") {
    rest = here;
  } else if (here == root) {
    return components;
  } else if (here.size() > root.size() && here.compare(0, root.size(), root) == 0 &&
             here[root.size()] == '/') {
    rest = std::string_view(here).substr(root.size());
  } else {
    return components;
  }
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) components.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

// The host name that stands for the DOS name `name` in `directory`: the
// exact name when it exists, else the first entry in byte order that equals
// it ignoring case (byte order puts the all-upper-case spelling first, which
// is the one a directory search reports).
bool HostFindEntry(const std::string& directory, std::string_view name, std::string& found) {
  struct stat info {};
  if (lstat(HostJoinPath(directory, name).c_str(), &info) == 0) {
    found = name;
    return true;
  }
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view candidate = entry->d_name;
    if (candidate == "." || candidate == "..") continue;
    if (!EqualIgnoringCase(candidate, name)) continue;
    if (!any || candidate < std::string_view(found)) found = candidate;
    any = true;
  }
  closedir(dir);
  return any;
}

bool HostIsDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// --- Open test --------------------------------------------------------------

int OpenReadWrite(std::string_view dos_path, int& handle) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path, host_path); error != DosError::None) return error;
  // Root may open anything for writing; DOS honours the read-only mark for
  // everyone, so the mark is looked at before the open. Only a regular file
  // is opened at all: a FIFO in its place would hang the door in the open,
  // and opening a serial port could raise its DTR.
  const RegularOpen opened = OpenRegularFile(host_path, O_RDWR);
  if (opened.directory) return DosError::AccessDenied;
  // The door's own note says what is there instead (FileExists' callers).
  if (!opened.not_regular.empty()) return DosError::FileNotFound;
  if (opened.fd < 0) return DosErrorFromErrno(opened.error);
  handle = opened.fd;
  return DosError::None;
}

int CloseHandle(int handle) {
  if (close(handle) != 0) return DosErrorFromErrno(errno);
  return DosError::None;
}

// --- Date-times -------------------------------------------------------------

// The C library's own rules for the zone (TZ or the system's), with
// daylight saving time as it applies on that day.
std::time_t HostTimeOf(const DateTime& local) {
  std::tm parts{};
  parts.tm_year = local.year - 1900;
  parts.tm_mon = local.month - 1;
  parts.tm_mday = local.day;
  parts.tm_hour = local.hour;
  parts.tm_min = local.minute;
  parts.tm_sec = local.second;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// The years outside 1980 to 2107 do not fit the packed form.
std::uint32_t PackedModificationTime(std::time_t modified) {
  std::tm local{};
  if (localtime_r(&modified, &local) == nullptr) return PackTime(DateTime{});
  const int year = local.tm_year + 1900;
  if (year < 1980) return PackTime(DateTime{});
  if (year > 2107) return PackTime(DateTime{2107, 12, 31, 23, 59, 58});
  DateTime time;
  time.year = static_cast<std::uint16_t>(year);
  time.month = static_cast<std::uint16_t>(local.tm_mon + 1);
  time.day = static_cast<std::uint16_t>(local.tm_mday);
  time.hour = static_cast<std::uint16_t>(local.tm_hour);
  time.minute = static_cast<std::uint16_t>(local.tm_min);
  // A leap second (60) would not fit the minute.
  time.second = static_cast<std::uint16_t>(std::min(local.tm_sec, 59) / 2 * 2);
  return PackTime(time);
}

// --- Search -----------------------------------------------------------------

int HostListDirectory(const std::string& host_directory, std::vector<std::string>& names) {
  DIR* dir = opendir(host_directory.c_str());
  if (dir == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? DosError::PathNotFound : DosErrorFromErrno(errno);
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return DosError::None;
}

bool HostDescribeEntry(const std::string& host_directory, const std::string& host_name,
                       HostEntry& entry) {
  const EntryCheck check = CheckEntry(host_directory, host_name);
  if (check.kind == EntryKind::Gone) return false;
  if (check.kind == EntryKind::Refused) {
    entry.passed_over = check.why;
    return false;
  }
  const struct stat& info = check.target_info;
  entry.directory = S_ISDIR(info.st_mode);
  entry.read_only = (info.st_mode & S_IWUSR) == 0;
  entry.size = entry.directory ? 0 : static_cast<std::int64_t>(info.st_size);
  entry.modified = info.st_mtime;
  return true;
}
