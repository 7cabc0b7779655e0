#include <cstdint>
#include <string>

#include "control/configuration.h"
#include "control/local_console.h"
#include "icons/icons.h"
#include "link/serial_link.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exec.h"
#include "rip/rip.h"

namespace {

// YMODEM batch, file type 4: what the caller's terminal must expect before
// the sender starts.
constexpr std::uint16_t BlockProtocol = 5;
constexpr std::uint16_t BlockFileType = 4;

void SendButtons() {
  SendLine(RipButtonStyle(100, 25, 2, 1798, 6, 15, 3, 10, 2, 3, 0, 6, 9, 3));
  SendLine(RipFontStyle(2, 0, 5));
  SendLine(RipButton(123, 194, 0, 0, 'U', 0, "", "Update now", "u^M"));
  SendLine(RipButtonStyle(100, 25, 2, 1798, 6, 5, 12, 7, 8, 12, 0, 6, 4, 12));
  SendLine(RipButton(366, 194, 0, 0, 'S', 0, "", "Skip update", "s^M"));
}

void WriteListFile(const ShortString& path) {
  TextFile list;
  CreateTextFile(list, path);
  for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) {
    const IconRecord& icon = IconEntry(i);
    if (!icon.Current) WriteTextLine(list, Control.IconDir + IconName(icon).view());
  }
  CloseTextFile(list);
}

}  // namespace

bool AcceptsUpdate(const ShortString& answer) {
  // A terminal that ends its lines with CR LF leaves the LF of its previous
  // line in front of the answer.
  std::size_t at = 0;
  while (at < answer.size() && answer[at] == '\n') ++at;
  if (at == answer.size()) return false;
  char first = answer[at];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
  return first == 'U';
}

ShortString ListFilePath(const ShortString& icon_dir) {
  return icon_dir + ListFileName;
}

ShortString SenderTail(std::int16_t port_number, const ShortString& list_file_path) {
  return ShortString("/c ") + SenderProgram + " " + std::to_string(port_number) + " @" +
         list_file_path.view();
}

void OfferUpdate() {
  SendLine(RipStatusBar());
  SendLine(RipStatusText("Your ICON's need updated."));
  SendButtons();
  WriteStatus("Your ICON's need updating......" + std::string(16, ' '));
  WritePrompt("(U)pdate now              (S)kip update");

  if (!AcceptsUpdate(ReceiveLine())) return;

  SetTextAttribute(PlainAttr);
  ClearScreen();
  SendLine(RipResetWindows());
  const ShortString list_path = ListFilePath(Control.IconDir);
  WriteListFile(list_path);
  SendLine(RipBlockMode(BlockProtocol, BlockFileType, ""));
  const ShortString tail = SenderTail(Link.PortNumber, list_path);
  // The request is on the line before the sender starts answering it.
  FlushLink();
  // Without a command interpreter there is nothing to start; the update is
  // then simply not sent, as when the start fails.
  const ShortString comspec = GetEnv("COMSPEC");
  if (!comspec.empty()) Exec(comspec, tail);
  EraseFile(list_path);
}
