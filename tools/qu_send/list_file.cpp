/*
 * Splits the text of a list file into DOS paths, then sorts those paths into files taken and
 * messages for skipped ones. ChooseListed puts each path through checks that run from where it
 * leads, to its name, to what the entry is, and reaches the disk only through the ListedHost
 * callbacks. A file is taken only after every check has passed.
 */
#include "list_file.h"

#include <set>

#include "platform/common/dos_names.h"
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"

namespace {

constexpr char CtrlZ = 26;

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::string ListFileShapeNote(std::uint64_t links, std::uint64_t size) {
  // The link count is judged first, so a list with 3 links and 1048577 bytes is reported for its
  // links alone.
  if (links != 1) return "it has other names (" + std::to_string(links) + " links)";
  if (size > ListFileLimitBytes) {
    return "it is larger than any list the door writes (" + std::to_string(size) + " bytes)";
  }
  return {};
}

std::vector<std::string> ListedPaths(std::string_view content) {
  // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
  content = content.substr(0, content.find(CtrlZ));
  std::vector<std::string> paths;
  std::size_t start = 0;
  // CR and LF each end a line, so CR LF yields an extra empty line that is dropped below. `start`
  // may equal the size after a final line end; that pass finds an empty line and breaks.
  while (start <= content.size()) {
    const std::size_t end = content.find_first_of("\r\n", start);
    const std::string line =
        Trimmed(content.substr(start, end == std::string_view::npos ? end : end - start));
    if (!line.empty()) paths.push_back(line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return paths;
}

bool IsIconName(std::string_view host_name) {
  return IsDosName(host_name) && MatchesPattern(ElevenCharForm("*.ICN"), host_name);
}

Choice ChooseListed(const std::vector<std::string>& dos_paths, const ListedHost& host) {
  Choice choice;
  std::set<std::string> names;
  for (const std::string& dos_path : dos_paths) {
    if (host.stopped && host.stopped()) break;
    const std::string name = DosFileName(dos_path);
    std::string dir;
    std::string host_name;
    // A path ending in a separator has an empty name and counts as not found without the host
    // being asked.
    if (name.empty() || !host.find(dos_path, dir, host_name)) {
      choice.skipped.push_back(dos_path + " not found; skipped");
      continue;
    }
    // Only an icon of the list's own directory, as the door's catalogue
    // found it there: a path elsewhere on the drive (C:\SECRET.TXT,
    // C:\ICONS\..\ETC\PASSWD, a directory linked in) is no icon of this
    // door's, whoever wrote the list.
    if (!host.is_list_dir(dir)) {
      choice.skipped.push_back(dos_path + " is not in the list file's directory; refused");
      continue;
    }
    if (!IsIconName(host_name)) {
      choice.skipped.push_back(dos_path + " is not an icon (an 8.3 name *.ICN); refused");
      continue;
    }
    // The door's search also reports subdirectories whose names match.
    const ListedEntry entry = host.look(host_name);
    switch (entry.kind) {
      case EntryKind::Directory:
        choice.skipped.push_back(dos_path + " is not a file; skipped");
        continue;
      case EntryKind::Gone:
        choice.skipped.push_back(dos_path + " not found; skipped");
        continue;
      case EntryKind::Refused:
        choice.skipped.push_back(dos_path + " " + entry.why + "; skipped");
        continue;
      case EntryKind::File:
        break;
    }
    // The name is recorded before the taking, so a file that failed once is neither tried nor
    // reported again: BAD.ICN followed by bad.icn gives one message.
    if (!names.insert(name).second) continue;
    std::string why;
    const std::int64_t size = host.take(dos_path, name, why);
    if (size < 0) {
      // An empty `why` means that a stop cut the taking short, which is no fault of the file to
      // report.
      if (!why.empty()) choice.skipped.push_back(why);
      continue;
    }
    choice.files.push_back({dos_path, name, size});
  }
  return choice;
}

std::string DosFileName(std::string_view dos_path) {
  // The colon counts as a separator too, so "C:BUTTON.ICN" gives "BUTTON.ICN".
  const std::size_t cut = dos_path.find_last_of("\\/:");
  std::string name(cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1));
  for (char& c : name) {
    // Only a to z are raised, whatever the locale; other bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::time_t DosModificationTime(std::time_t modified) {
  // Packing to the DOS form and back applies its two-second steps and its range: 1718000001 comes
  // back as 1718000000.
  return HostTimeOf(UnpackTime(PackedModificationTime(modified)));
}
