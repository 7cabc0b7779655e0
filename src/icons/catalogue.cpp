#include <algorithm>
#include <cstdint>
#include <string>

#include "icons/icons.h"
#include "link/serial_link.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/host_check.h"
#include "platform/host_note.h"
#include "rip/rip.h"

IconCatalogue Icons;

namespace {

// Below the status band, inside the frame, where the sysop sees it beside
// the loading text.
constexpr ScreenPos OverflowPos{5, 10};

void StoreIcon(IconRecord& icon, const SearchRec& match) {
  const std::size_t length = std::min<std::size_t>(match.Name.Size(), sizeof icon.NameText);
  icon.NameLength = static_cast<std::uint8_t>(length);
  std::fill(std::begin(icon.NameText), std::end(icon.NameText), '\0');
  std::copy_n(match.Name.View().data(), length, icon.NameText);
  icon.Time = match.Time;
  icon.Size = match.Size;
  icon.Current = 0;
}

// The directory as the sysop sees it on the host.
std::string HostDirectory() {
  const std::string host = HostPathOf(Control.IconDir.View());
  return host.empty() ? DescribeDosPath(Control.IconDir.View()) : host;
}

void NoteNoIcons(int search_result) {
  const std::string where = " (configuration line 5: " + std::string(Control.IconDir.View()) + ")";
  if (search_result == DosError::PathNotFound) {
    HostNote("icon directory " + HostDirectory() + " does not exist" + where);
  } else {
    HostNote("icon directory " + HostDirectory() + " holds no *.ICN files with 8.3 names" + where);
  }
}

}  // namespace

ShortString IconName(const IconRecord& icon) {
  const std::size_t length = std::min<std::size_t>(icon.NameLength, sizeof icon.NameText);
  return ShortString(std::string_view(icon.NameText, length));
}

void LoadIcons() {
  SendStatusLook();
  SendLine(RipStatusText("Loading ICON's, please wait..."));
  WriteStatus("Loading ICON's, please wait.....");
  // A large directory takes a while to read: the caller sees the title
  // scene and the loading text meanwhile.
  FlushLink();

  Icons.IconCount = 0;
  // The list block holds IconCapacity entries and no more: further matches
  // are only counted, so the sysop can see how many went unchecked.
  std::uint32_t matches = 0;
  SearchRec match;
  int result = FindFirst(Control.IconDir + "*.ICN", FileAttr::AnyFile, match);
  while (result == DosError::None) {
    ++matches;
    if (Icons.IconCount < IconCapacity) {
      ++Icons.IconCount;
      StoreIcon(IconEntry(Icons.IconCount), match);
    }
    result = FindNext(match);
  }
  // Either way every caller is told that all icons are up to date.
  if (matches == 0) NoteNoIcons(result);

  if (matches > IconCapacity) {
    MoveCursor(OverflowPos.column, OverflowPos.row);
    WriteText("Only the first " + std::to_string(IconCapacity) + " of " + std::to_string(matches) +
              " ICON's are checked.");
  }
}
