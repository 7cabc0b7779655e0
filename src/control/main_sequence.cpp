#include "control/main_sequence.h"

#include <cstring>

#include "control/closing_screens.h"
#include "control/configuration.h"
#include "icons/icons.h"
#include "link/serial_link.h"
#include "local/copyright.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/console.h"
#include "platform/host_check.h"
#include "platform/host_note.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "rip/rip.h"
#include "vyse_version.h"

namespace {

constexpr char FormFeed = '\f';

[[noreturn]] void StopForMemory() {
  NoteRunOutcome("fatal stop: Not enough memory available to set up ICON list.");
  ClearScreen();
  WriteLines({"Not enough memory available to set up ICON list.",
              "Please free more mem before running Quorant Vyse.", "Quorant Vyse terminating.",
              CopyrightLine});
  Alarm();
  EndProgram(0);
}

// `why`: the host's words for the failed open test, kept from the open
// itself (asked again later, a cause such as too many open files is gone).
[[noreturn]] void StopForConfiguration(const std::string& why) {
  if (!why.empty()) HostNote(why);
  NoteRunOutcome("fatal stop: QU_VYSE.CFG not found.");
  ClearScreen();
  Alarm();
  WriteLines({"QU_VYSE.CFG not found.", "Quorant Vyse TERMINATING!", CopyrightLine});
  EndProgram(0);
}

void AllocateIconList() {
  // Exactly IconListBytes free is enough; one byte less stops the run.
  if (MaxAvail() < static_cast<std::int32_t>(IconListBytes)) StopForMemory();
  void* block = GetMem(IconListBytes);
  // The free-block report can be optimistic; the allocation has the last word.
  if (block == nullptr) StopForMemory();
  // Zeroed so that every Current flag starts false whatever the heap held.
  std::memset(block, 0, IconListBytes);
  Icons.IconList = static_cast<IconRecord*>(block);
}

void RejectCaller() {
  NoteRunOutcome("refused non-RIP caller", true);
  // Sent without echo, so the form feed goes to the caller but not to the local screen.
  SendLine(ShortString(std::string_view(&FormFeed, 1)));
  SendLineEcho("Non RIP user.  Rejecting!");
  SendLineEcho("Quorant Vyse TERMINATING.");
  SendLineEcho(CopyrightLine);
  CloseLink();
}

void ServeRipCaller() {
  // Noted before the work is done; a stop on the way, such as an idle hang-up, replaces it in the
  // log's end line.
  NoteRunOutcome("finished", true);
  ShowLocalScreen();
  SendTitleScene();
  SendString(RipTextWindow(0, 0, 0, 0, 1, 1));
  LoadIcons();
  CheckIcons();
  SayGoodbye();
  CloseLink();
}

// The log's first line of every run: what this run is and where it looks.
void LogRunStart() {
  HostLogEntry("start: Quorant Vyse " + std::string(VyseVersion) + "; configuration " +
               DescribeDosPath(ConfigPath) + "; ports " + PortMapping());
}

}  // namespace

void RunMainSequence() {
  LogRunStart();
  AllocateIconList();
  if (std::string why; !FileExists(ConfigPath, &why)) StopForConfiguration(why);
  ReadConfiguration(ConfigPath);
  OpenLink(Control.DropFileDir);
  ClearScreen();
  Control.RipDetected = DetectRip();
  if (Control.RipDetected) {
    ServeRipCaller();
  } else {
    RejectCaller();
  }
}
