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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/common/host_check_words.h"
#include "platform/dos_files_host.h"
#include "platform/host_check.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/entry_check.h"
#include "platform/posix/host_facts.h"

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

namespace {

// Why the open test failed at `host_path`, from what the failed open itself
// found: a sentence that starts with where the DOS path leads.
std::string OpenFailureWords(std::string_view dos_path, const std::string& host_path,
                             const RegularOpen& opened) {
  const std::string where = DosPathIs(dos_path, host_path);
  if (opened.directory) return where + WhichIsADirectory;
  if (!opened.not_regular.empty()) {
    return where + WhichIsNotARegularFile + " (" + opened.not_regular + ")";
  }
  if (opened.read_only) {
    return where + ", which exists but is read-only: its owner's write bit is clear" +
           OpenedForReadingAndWriting;
  }
  if (opened.exists && opened.error == EACCES) {
    const bool readable = faccessat(AT_FDCWD, host_path.c_str(), R_OK, AT_EACCESS) == 0;
    return where + ", which exists but is not " + (readable ? "writable" : "readable or writable") +
           " by uid " + Uid() + OpenedForReadingAndWriting;
  }
  return where + ": " + std::strerror(opened.error);
}

}  // namespace

int OpenReadWrite(std::string_view dos_path, int& handle, std::string* why) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path, host_path); error != DosError::None) {
    if (why != nullptr) *why = DescribeDosPath(dos_path);
    return error;
  }
  // Root may open anything for writing; DOS honours the read-only mark for
  // everyone, so the mark is looked at before the open. Only a regular file
  // is opened at all: a FIFO in its place would hang the door in the open,
  // and opening a serial port could raise its DTR.
  const RegularOpen opened = OpenRegularFile(host_path, O_RDWR);
  if (opened.fd < 0 && why != nullptr) *why = OpenFailureWords(dos_path, host_path, opened);
  if (opened.directory) return DosError::AccessDenied;
  // The door's note says what is there instead (FileExists' callers).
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

namespace {

constexpr std::int64_t SecondsPerDay = 24 * 3600;

// A date and time as seconds of a clock without a zone (the wall clock read
// as universal time); a field out of its range carries into the next, as
// mktime's do.
std::int64_t WallSeconds(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                         std::int64_t minute, std::int64_t second) {
  year += (month - 1 >= 0 ? month - 1 : month - 12) / 12;
  month = (month - 1) % 12;
  if (month < 0) month += 12;
  // Days from 1 March of year 0, in whole 400-year eras (March first, so
  // that a leap day ends its year).
  const std::int64_t march_year = month < 2 ? year - 1 : year;
  const std::int64_t era = (march_year >= 0 ? march_year : march_year - 399) / 400;
  const std::int64_t year_of_era = march_year - era * 400;
  const std::int64_t day_of_year = (153 * ((month + 10) % 12) + 2) / 5 + day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  const std::int64_t days = era * 146097 + day_of_era - 719468;  // 1970-01-01
  return days * SecondsPerDay + hour * 3600 + minute * 60 + second;
}

// The zone's offset from universal time at an instant, and whether daylight
// saving time is in force then.
struct ZoneAt {
  bool known = false;
  std::int64_t offset_s = 0;
  bool daylight = false;
};

ZoneAt ZoneAtTime(std::int64_t time) {
  const std::time_t instant = static_cast<std::time_t>(time);
  std::tm parts{};
  if (localtime_r(&instant, &parts) == nullptr) return {};
  const std::int64_t wall = WallSeconds(parts.tm_year + std::int64_t{1900}, parts.tm_mon + 1,
                                        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return {true, wall - time, parts.tm_isdst > 0};
}

}  // namespace

// The C library's own rules for the zone (TZ or the system's), with
// daylight saving time as it applies on that day. The instant is found
// from the offsets a day either side (no zone changes its offset twice in
// two days), with localtime_r, which is cheap where mktime is not. In the
// hour that comes twice when daylight saving time ends, the first of the
// two instants is taken: the door and the senders convert icons in orders
// of their own, and must give an icon one instant. A time that never comes
// (the hour skipped when it starts) reads as standard time.
std::time_t HostTimeOf(const DateTime& local) {
  const std::int64_t wall =
      WallSeconds(local.year, local.month, local.day, local.hour, local.minute, local.second);
  const ZoneAt before = ZoneAtTime(wall - SecondsPerDay);
  const ZoneAt after = ZoneAtTime(wall + SecondsPerDay);
  if (!before.known || !after.known) return -1;
  std::optional<std::int64_t> first;
  for (const ZoneAt& zone : {before, after}) {
    const std::int64_t candidate = wall - zone.offset_s;
    const ZoneAt there = ZoneAtTime(candidate);
    if (there.known && there.offset_s == zone.offset_s && (!first || candidate < *first)) {
      first = candidate;
    }
  }
  if (first) return static_cast<std::time_t>(*first);
  return static_cast<std::time_t>(wall - (before.daylight ? after : before).offset_s);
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

int HostListDirectory(const std::string& host_directory,
                      const std::function<bool(std::string_view name)>& keep,
                      std::vector<std::string>& names) {
  DIR* dir = opendir(host_directory.c_str());
  if (dir == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? DosError::PathNotFound : DosErrorFromErrno(errno);
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != ".." && keep(name)) names.emplace_back(name);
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
    entry.other_names = check.other_names;
    return false;
  }
  const struct stat& info = check.target_info;
  entry.directory = S_ISDIR(info.st_mode);
  entry.read_only = (info.st_mode & S_IWUSR) == 0;
  entry.size = entry.directory ? 0 : static_cast<std::int64_t>(info.st_size);
  entry.modified = info.st_mtime;
  return true;
}
