// The directory search as DOS does it, on any host: only valid 8.3 names
// are seen, the wildcard matches ignoring case, and matches come by name.
#include <algorithm>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/dos_names.h"
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_note.h"

namespace {

// The host directory that a search pattern's directory part names
// ("C:\ICONS\", "C:", or "" for the current directory): 0, or 3 when it is
// missing or not a directory.
int SearchDirectory(std::string_view dos_directory, std::string& host_directory) {
  const int error = MapDosPath(dos_directory.empty() ? "." : dos_directory, host_directory);
  if (error != DosError::None) return error;
  if (!HostIsDirectory(host_directory)) return DosError::PathNotFound;
  return DosError::None;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

// How long a pattern's directory part is: it keeps its closing separator (or
// the drive's colon), so that "C:\ICONS\" must name an existing directory.
std::size_t DirectoryPartLength(std::string_view pattern) {
  std::size_t split = 0;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (IsSeparator(pattern[i]) || (i == 1 && pattern[i] == ':')) split = i + 1;
  }
  return split;
}

// The sysop's words for an entry a search keeps from the callers, `why`
// saying what it is after "it"; a host name's control bytes show as "?".
std::string PassedOverText(std::string_view dos_directory, std::string_view name,
                           const std::string& why) {
  std::string text(dos_directory);
  for (const char c : name) text += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
  return text + " passed over: it " + why;
}

// The host names of `directory` that a search for `pattern_form` could
// show: each is matched as it is read, so that a search keeps what matches
// and no more, however many other files the directory holds.
int MatchingNames(const std::string& directory, const std::string& pattern_form,
                  std::vector<std::string>& names) {
  return HostListDirectory(
      directory,
      [&pattern_form](std::string_view name) {
        return IsDosName(name) && MatchesPattern(pattern_form, name);
      },
      names);
}

// What the search reports of an entry; false when a DOS search would not
// show it (gone, a dangling link, a device or pipe, a directory outside the
// mask).
bool DescribeEntry(const std::string& directory, const std::string& host_name, std::uint8_t mask,
                   SearchRec& rec, std::string* passed_over = nullptr) {
  HostEntry entry;
  if (!HostDescribeEntry(directory, host_name, entry)) {
    if (passed_over != nullptr) *passed_over = entry.passed_over;
    return false;
  }
  std::uint8_t attr = 0;
  std::int32_t size = 0;
  if (entry.directory) {
    if ((mask & FileAttr::Directory) == 0) return false;
    attr = FileAttr::Directory;  // a directory entry's size is 0 on DOS
  } else {
    attr = FileAttr::Archive;
    // The size field is signed 32 bits; a larger file reports the largest.
    size = entry.size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(entry.size);
  }
  if (entry.read_only) attr |= FileAttr::ReadOnly;
  rec.Name = UpperName(host_name);
  rec.Attr = attr;
  rec.Size = size;
  rec.Time = PackedModificationTime(entry.modified);
  return true;
}

}  // namespace

int FindFirst(const ShortString& pattern, std::uint8_t attr_mask, SearchRec& rec) {
  rec.pending.clear();
  rec.directory.clear();
  rec.mask = attr_mask;
  const std::string_view text = pattern.View();
  if (text.find('\0') != std::string_view::npos) return DosError::PathNotFound;

  const std::size_t split = DirectoryPartLength(text);
  const std::string_view wildcard = text.substr(split);
  std::string directory;
  const int error = SearchDirectory(text.substr(0, split), directory);
  if (error != DosError::None) return error;
  if (wildcard.empty()) return DosError::NoMoreFiles;

  const std::string pattern_form = ElevenCharForm(wildcard);
  std::vector<std::string> names;
  if (const int list_error = MatchingNames(directory, pattern_form, names);
      list_error != DosError::None) {
    return list_error;
  }
  // Host names by the DOS name they show; names that differ only in case
  // show once, as the spelling that a path lookup of that name finds.
  std::vector<std::pair<std::string, std::string>> matches;
  for (const std::string& name : names) {
    SearchRec probe;
    std::string passed_over;
    if (!DescribeEntry(directory, name, attr_mask, probe, &passed_over)) {
      // Once a search, so the sysop learns of an entry that is kept from
      // the callers (a link out of the directory, a pipe) and why.
      if (!passed_over.empty()) {
        HostNote(PassedOverText(text.substr(0, split), UpperName(name), passed_over));
      }
      continue;
    }
    matches.emplace_back(UpperName(name), name);
  }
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

std::vector<PassedOverEntry> PassedOverEntries(const ShortString& pattern) {
  std::vector<PassedOverEntry> passed_over;
  const std::string_view text = pattern.View();
  if (text.find('\0') != std::string_view::npos) return passed_over;
  const std::size_t split = DirectoryPartLength(text);
  const std::string_view dos_directory = text.substr(0, split);
  const std::string_view wildcard = text.substr(split);
  std::string directory;
  if (wildcard.empty() || SearchDirectory(dos_directory, directory) != DosError::None) {
    return passed_over;
  }
  const std::string pattern_form = ElevenCharForm(wildcard);
  // A pattern for any name with an extension ("*.ICN") is meant for a long
  // name with that extension too, which no search shows.
  const bool any_name = pattern_form.starts_with("????????");
  const auto long_name_match = [&pattern_form, any_name](std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (!any_name || dot == std::string_view::npos) return false;
    const std::string stand_in = "X" + std::string(name.substr(dot));
    return IsDosName(stand_in) && MatchesPattern(pattern_form, stand_in);
  };
  std::vector<std::string> names;
  if (HostListDirectory(
          directory,
          [&pattern_form, &long_name_match](std::string_view name) {
            return IsDosName(name) ? MatchesPattern(pattern_form, name) : long_name_match(name);
          },
          names) != DosError::None) {
    return passed_over;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!IsDosName(name)) {
      passed_over.push_back({PassedOverText(dos_directory, name, "is not an 8.3 name"), false});
      continue;
    }
    HostEntry entry;
    if (HostDescribeEntry(directory, name, entry) || entry.passed_over.empty()) continue;
    passed_over.push_back(
        {PassedOverText(dos_directory, UpperName(name), entry.passed_over), entry.other_names});
  }
  return passed_over;
}

int FindNext(SearchRec& rec) {
  while (!rec.pending.empty()) {
    const std::string host_name = std::move(rec.pending.back());
    rec.pending.pop_back();
    if (DescribeEntry(rec.directory, host_name, rec.mask, rec)) return DosError::None;
  }
  return DosError::NoMoreFiles;
}
