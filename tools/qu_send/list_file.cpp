/*
 * Turns the list file's text into trimmed paths, and judges and converts names and times with the
 * DOS file helpers. The functions keep no state and touch no file; callers pass in the content,
 * link count and size.
 */
#include "list_file.h"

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
  // Links are tested first, so a list that is both linked and too large gets the link note.
  if (links != 1) return "it has other names (" + std::to_string(links) + " links)";
  if (size > ListFileLimitBytes) {
    return "it is larger than any list the door writes (" + std::to_string(size) + " bytes)";
  }
  return {};
}

std::vector<std::string> ListedPaths(std::string_view content) {
  content = content.substr(0, content.find(CtrlZ));
  std::vector<std::string> paths;
  std::size_t start = 0;
  // Content ending in a line end leaves start equal to the size; that last pass finds an empty
  // line and breaks. CR LF likewise gives an empty line between its two characters, which is
  // skipped.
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

std::string DosFileName(std::string_view dos_path) {
  const std::size_t cut = dos_path.find_last_of("\\/:");
  // A path ending in a separator gives an empty name.
  std::string name(cut == std::string_view::npos ? dos_path : dos_path.substr(cut + 1));
  for (char& c : name) {
    // Only ASCII letters change; other bytes stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::time_t DosModificationTime(std::time_t modified) {
  return HostTimeOf(UnpackTime(PackedModificationTime(modified)));
}
