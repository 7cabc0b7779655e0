// DOS paths and directory search on a POSIX file system. A drive is a host
// directory (QU_DRIVE_C ... QU_DRIVE_Z, C: is "/" without one); DOS names are
// case-insensitive, host names are not, so each component is looked up
// exactly first and then by a scan of its directory.
#include "platform/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr char CurrentDrive = 'C';

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

std::string JoinHost(const std::string& directory, std::string_view name) {
  std::string joined = directory;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// The host directory that is the root of `drive`, resolved so that the
// working directory can be compared with it. Empty when the drive does not
// exist.
std::string DriveRoot(char drive) {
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
std::vector<std::string> CurrentDirectory(const std::string& root) {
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
bool FindHostEntry(const std::string& directory, std::string_view name, std::string& found) {
  struct stat info {};
  if (lstat(JoinHost(directory, name).c_str(), &info) == 0) {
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

bool IsHostDirectory(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// --- Search -----------------------------------------------------------------

// Characters a DOS 8.3 name may hold besides letters and digits. Bytes above
// 127 are left out: host names are UTF-8, and their bytes would reach the
// caller as foreign code page 437 characters.
bool IsDosNameChar(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool IsDosName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > 8) return false;
  if (dot != std::string_view::npos && (extension.empty() || extension.size() > 3)) return false;
  for (char c : base) {
    if (!IsDosNameChar(c)) return false;
  }
  for (char c : extension) {
    if (!IsDosNameChar(c)) return false;
  }
  return true;
}

// The 11-character form that DOS matches in: the name padded to 8, the
// extension padded to 3. In a pattern "*" fills the rest of its part with
// "?", and what follows it in that part is ignored, as DOS does.
std::string ElevenCharForm(std::string_view name) {
  std::string form(11, ' ');
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&form](std::string_view part, std::size_t start, std::size_t width) {
    for (std::size_t i = 0; i < width && i < part.size(); ++i) {
      if (part[i] == '*') {
        std::fill(form.begin() + static_cast<std::ptrdiff_t>(start + i),
                  form.begin() + static_cast<std::ptrdiff_t>(start + width), '?');
        return;
      }
      if (part[i] == '.') return;
      form[start + i] = UpperAscii(part[i]);
    }
  };
  fill(base, 0, 8);
  fill(extension, 8, 3);
  return form;
}

// "?" also matches the padding, so it stands for one character or none at
// the end of a part.
bool MatchesPattern(const std::string& pattern_form, std::string_view name) {
  const std::string name_form = ElevenCharForm(name);
  for (std::size_t i = 0; i < 11; ++i) {
    if (pattern_form[i] != '?' && pattern_form[i] != name_form[i]) return false;
  }
  return true;
}

std::string UpperName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

// What the search reports of an entry; false when a DOS search would not
// show it (gone, a dangling link, a device or pipe, a directory outside the
// mask).
bool DescribeEntry(const std::string& directory, const std::string& host_name, std::uint8_t mask,
                   SearchRec& rec) {
  struct stat info {};
  if (stat(JoinHost(directory, host_name).c_str(), &info) != 0) return false;
  std::uint8_t attr = 0;
  std::int32_t size = 0;
  if (S_ISDIR(info.st_mode)) {
    if ((mask & FileAttr::Directory) == 0) return false;
    attr = FileAttr::Directory;  // a directory entry's size is 0 on DOS
  } else if (S_ISREG(info.st_mode)) {
    attr = FileAttr::Archive;
    // The size field is signed 32 bits; a larger file reports the largest.
    size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(info.st_size);
  } else {
    return false;
  }
  if ((info.st_mode & S_IWUSR) == 0) attr |= FileAttr::ReadOnly;
  rec.Name = UpperName(host_name);
  rec.Attr = attr;
  rec.Size = size;
  rec.Time = PackedModificationTime(info.st_mtime);
  return true;
}

}  // namespace

// --- Paths ------------------------------------------------------------------

int MapDosPath(std::string_view dos_path, std::string& host_path) {
  if (dos_path.empty() || dos_path.find('\0') != std::string_view::npos) {
    return DosError::PathNotFound;
  }
  char drive = CurrentDrive;
  std::string_view rest = dos_path;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = UpperAscii(rest[0]);
    if (drive < 'A' || drive > 'Z') return DosError::PathNotFound;
    rest.remove_prefix(2);
  }
  const std::string root = DriveRoot(drive);
  if (root.empty()) return DosError::PathNotFound;

  // Host names below the root; ".." pops one and never climbs past the root.
  std::vector<std::string> components;
  if (rest.empty() || !IsSeparator(rest.front())) {
    // Other drives have no current directory of their own: their root.
    if (drive == CurrentDrive) components = CurrentDirectory(root);
  }
  std::string current = root;
  for (const std::string& component : components) current = JoinHost(current, component);

  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view name = rest.substr(start, end - start);
    // A name followed by a separator must be a directory that exists; only
    // the last name may be missing, and then it keeps the door's spelling.
    const bool last = end >= rest.size();
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!components.empty()) components.pop_back();
      current = root;
      for (const std::string& component : components) current = JoinHost(current, component);
      continue;
    }
    std::string found;
    if (!FindHostEntry(current, name, found)) {
      if (!last) return DosError::PathNotFound;
      found = name;
    } else if (!last && !IsHostDirectory(JoinHost(current, found))) {
      return DosError::PathNotFound;
    }
    components.push_back(found);
    current = JoinHost(current, found);
  }
  host_path = current;
  return DosError::None;
}

// --- Open test --------------------------------------------------------------

int OpenReadWrite(std::string_view dos_path, int& handle) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path, host_path); error != DosError::None) return error;
  // Root may open anything for writing; DOS honours the read-only mark for
  // everyone, so the mark is looked at before the open.
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) return DosErrorFromErrno(errno);
  if (S_ISDIR(info.st_mode)) return DosError::AccessDenied;
  if ((info.st_mode & S_IWUSR) == 0) return DosError::AccessDenied;
  const int fd = open(host_path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return DosErrorFromErrno(errno);
  handle = fd;
  return DosError::None;
}

int CloseHandle(int handle) {
  if (close(handle) != 0) return DosErrorFromErrno(errno);
  return DosError::None;
}

// --- Date-times -------------------------------------------------------------

// The years outside 1980 to 2107 do not fit the packed form.
std::uint32_t PackedModificationTime(std::time_t modified) {
  std::tm local{};
  if (localtime_r(&modified, &local) == nullptr) return PackTime(DateTime{});
  const int year = local.tm_year + 1900;
  if (year < 1980) return PackTime(DateTime{});
  if (year > 2107) return PackTime(DateTime{2107, 12, 31, 23, 59, 58});
  DateTime time;
  time.Year = static_cast<std::uint16_t>(year);
  time.Month = static_cast<std::uint16_t>(local.tm_mon + 1);
  time.Day = static_cast<std::uint16_t>(local.tm_mday);
  time.Hour = static_cast<std::uint16_t>(local.tm_hour);
  time.Min = static_cast<std::uint16_t>(local.tm_min);
  // A leap second (60) would not fit the minute.
  time.Sec = static_cast<std::uint16_t>(std::min(local.tm_sec, 59) / 2 * 2);
  return PackTime(time);
}

// --- Search -----------------------------------------------------------------

int FindFirst(const ShortString& pattern, std::uint8_t attr_mask, SearchRec& rec) {
  rec.pending.clear();
  rec.directory.clear();
  rec.mask = attr_mask;
  const std::string_view text = pattern.view();
  if (text.find('\0') != std::string_view::npos) return DosError::PathNotFound;

  // The directory part keeps its closing separator (or the drive's colon),
  // so that "C:\ICONS\" must name an existing directory.
  std::size_t split = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsSeparator(text[i]) || (i == 1 && text[i] == ':')) split = i + 1;
  }
  const std::string_view directory_part = text.substr(0, split);
  const std::string_view wildcard = text.substr(split);
  std::string directory;
  const int error = MapDosPath(directory_part.empty() ? "." : directory_part, directory);
  if (error != DosError::None) return error;
  if (!IsHostDirectory(directory)) return DosError::PathNotFound;
  if (wildcard.empty()) return DosError::NoMoreFiles;

  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    return errno == ENOENT || errno == ENOTDIR ? DosError::PathNotFound : DosErrorFromErrno(errno);
  }
  const std::string pattern_form = ElevenCharForm(wildcard);
  // Host names by the DOS name they show; names that differ only in case
  // show once, as the spelling that a path lookup of that name finds.
  std::vector<std::pair<std::string, std::string>> matches;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!IsDosName(name) || !MatchesPattern(pattern_form, name)) continue;
    SearchRec probe;
    if (!DescribeEntry(directory, std::string(name), attr_mask, probe)) continue;
    matches.emplace_back(UpperName(name), std::string(name));
  }
  closedir(dir);
  // Host directories have no meaningful order; by name is the same on every
  // run and every file system.
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                matches.end());
  // Kept last first, so that each step takes from the back.
  for (auto it = matches.rbegin(); it != matches.rend(); ++it) rec.pending.push_back(it->second);
  rec.directory = directory;
  return FindNext(rec);
}

int FindNext(SearchRec& rec) {
  while (!rec.pending.empty()) {
    const std::string host_name = std::move(rec.pending.back());
    rec.pending.pop_back();
    if (DescribeEntry(rec.directory, host_name, rec.mask, rec)) return DosError::None;
  }
  return DosError::NoMoreFiles;
}
