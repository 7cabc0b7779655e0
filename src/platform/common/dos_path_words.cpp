// Where a DOS path leads, in words that name the host path to fix: the same
// on every host, with the host saying why a drive is none.
#include <string>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/common/host_check_words.h"
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_check.h"
#include "platform/host_check_host.h"

namespace {

// The drive letter a DOS path is on.
char DriveOf(std::string_view dos_path) {
  return dos_path.size() >= 2 && dos_path[1] == ':' ? UpperAscii(dos_path[0]) : 'C';
}

// The directories of a DOS path, one for each separator.
std::vector<std::string_view> DirectoryPrefixes(std::string_view dos_path) {
  std::vector<std::string_view> prefixes;
  for (std::size_t at = 0; at < dos_path.size(); ++at) {
    if (dos_path[at] == '\\' || dos_path[at] == '/') prefixes.push_back(dos_path.substr(0, at + 1));
  }
  return prefixes;
}

}  // namespace

std::string DescribeDosPath(std::string_view dos_path) {
  const std::string dos(dos_path);
  std::string host;
  if (MapDosPath(dos_path, host) == DosError::None) return DosPathIs(dos_path, host);
  const char drive = DriveOf(dos_path);
  if (drive < 'A' || drive > 'Z') return dos + ": not a drive letter";
  if (const std::string why = HostWhyNoDrive(drive); !why.empty()) return dos + ": " + why;
  // The deepest directory that is there, and the name missing in it.
  const std::vector<std::string_view> prefixes = DirectoryPrefixes(dos_path);
  std::string found;
  std::size_t found_at = 0;
  for (std::string_view prefix : prefixes) {
    std::string mapped;
    if (MapDosPath(prefix, mapped) != DosError::None || !HostIsDirectory(mapped)) break;
    found = mapped;
    found_at = prefix.size();
  }
  if (found.empty()) return dos + ": path not found";
  std::string_view missing = dos_path.substr(found_at);
  missing = missing.substr(0, missing.find_first_of("\\/"));
  return dos + ": " + found + " has no directory " + std::string(missing);
}

std::string HostPathOf(std::string_view dos_path) {
  while (dos_path.size() > 1 && (dos_path.back() == '\\' || dos_path.back() == '/') &&
         dos_path[dos_path.size() - 2] != ':') {
    dos_path.remove_suffix(1);
  }
  std::string host;
  if (MapDosPath(dos_path, host) != DosError::None) return {};
  return host;
}

Finding CheckLockFile(std::string_view dos_path) {
  const std::string label = "lock file: ";
  std::string host;
  if (MapDosPath(dos_path, host) != DosError::None) {
    return {Verdict::Problem, label + DescribeDosPath(dos_path)};
  }
  Finding finding = HostCheckLockFile(host, DosPathIs(dos_path, host));
  finding.text.insert(0, label);
  return finding;
}

// The open test itself, and its own words for why it failed; the file is
// missing when its directory holds no entry of its name at all.
std::string WhyNotOpenable(std::string_view dos_path, bool* missing) {
  if (missing != nullptr) *missing = false;
  int handle = -1;
  std::string why;
  const int error = OpenReadWrite(dos_path, handle, &why);
  if (error == DosError::None) {
    CloseHandle(handle);
    return {};
  }
  const std::size_t cut = dos_path.find_last_of("\\/:");
  const std::string_view directory =
      cut == std::string_view::npos ? "" : dos_path.substr(0, cut + 1);
  const std::string_view name = cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1);
  std::string host_directory;
  std::string found;
  if (missing != nullptr && error == DosError::FileNotFound && !name.empty() &&
      MapDosPath(directory.empty() ? "." : directory, host_directory) == DosError::None) {
    *missing = !HostFindEntry(host_directory, name, found);
  }
  return why;
}
