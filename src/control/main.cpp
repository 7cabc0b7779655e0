// qu_vyse: the door. The BBS starts it for one caller; any arguments it
// passes (a node number, a drop-file path) are passed over. Alone, --check,
// --version and --help are for the sysop at a terminal.
#include <cstdio>
#include <string>
#include <string_view>

#include "control/main_sequence.h"
#include "control/setup_check.h"
#include "platform/host_check.h"
#include "platform/program.h"
#include "vyse_version.h"

namespace {

// Within 80 columns, as a terminal shows it.
constexpr std::string_view Usage =
    "Usage: qu_vyse [ARGUMENT...]  the door, for one caller (arguments passed over)\n"
    "       qu_vyse --check        what a visit on this node needs: OK, or what is\n"
    "                              wrong, for each thing\n"
    "       qu_vyse --version      the version\n"
    "       qu_vyse --help         this text\n"
    "\n"
    "Host settings (environment):\n";

// The door's own settings, after the host's.
constexpr std::string_view DoorSettings =
    "  QU_QUERY_WINDOW            icon queries ahead of the caller's replies, 1 to\n"
    "                             16 (16 when unset)\n"
    "  QU_PROTOCOL                the update's protocol: ymodem or ymodem-g (unset:\n"
    "                             YMODEM-G on a socket, pipe or pseudo-terminal,\n"
    "                             else YMODEM)\n"
    "  QU_RESET_AFTER             1: reset the caller's RIPscrip windows after the\n"
    "                             door\n";

// Each host says its own ports, settings and documents.
std::string HelpText() {
  return std::string(Usage) + HostSettingsHelp() + std::string(DoorSettings) +
         "The configuration is C:\\SLBBS\\DOORS\\VYSE\\QU_VYSE.CFG. " + HostDocumentsHelp() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2) {
    const std::string_view option = argv[1];
    if (option == "--version") {
      std::printf("qu_vyse (Quorant Vyse) %.*s\n", static_cast<int>(VyseVersion.size()),
                  VyseVersion.data());
      return 0;
    }
    if (option == "--help") {
      const std::string text = HelpText();
      std::fwrite(text.data(), 1, text.size(), stdout);
      return 0;
    }
    if (option == "--check") {
      const SetupCheck check = CheckSetup();
      const std::string text = SetupCheckText(check);
      std::fwrite(text.data(), 1, text.size(), stdout);
      return check.exit_code;
    }
  }
  StartHost();
  return RunProgram(RunMainSequence);
}
