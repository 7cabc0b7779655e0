// A DOS path walked down to a host path, the same on every host: the drive,
// the current directory of drive C:, "." and "..", and each name looked up
// as the host finds a DOS name among its own (dos_files_host.h).
#include <string>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"

namespace {

constexpr char CurrentDrive = 'C';

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

std::string Rejoin(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const std::string& component : components) path = HostJoinPath(path, component);
  return path;
}

}  // namespace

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
  const std::string root = HostDriveRoot(drive);
  if (root.empty()) return DosError::PathNotFound;

  // Host names below the root; ".." pops one and never climbs past the root.
  std::vector<std::string> components;
  if (rest.empty() || !IsSeparator(rest.front())) {
    // Other drives have no current directory of their own: their root.
    if (drive == CurrentDrive) components = HostCurrentDirectory(root);
  }
  std::string current = Rejoin(root, components);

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
      current = Rejoin(root, components);
      continue;
    }
    std::string found;
    if (!HostFindEntry(current, name, found)) {
      if (!last) return DosError::PathNotFound;
      found = name;
    } else if (!last && !HostIsDirectory(HostJoinPath(current, found))) {
      return DosError::PathNotFound;
    }
    components.push_back(found);
    current = HostJoinPath(current, found);
  }
  host_path = current;
  return DosError::None;
}
