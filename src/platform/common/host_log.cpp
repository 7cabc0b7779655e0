// The transcript and the notes on every real host (the simulated host has
// its own): standard error keeps the plain transcript; the log gets each line
// with its time and port. Neither can fail the console.
#include <string>
#include <string_view>

#include "platform/common/log_line.h"
#include "platform/console_host.h"
#include "platform/host_note.h"
#include "platform/host_note_host.h"

namespace {

int log_port = -1;  // not known until DOOR.SYS has been read

// The log is the sysop's record, not the door's console: a log that cannot
// be written is said once, where the transcript goes, and ends nothing.
void ToLog(std::string_view text) {
  const std::string why = HostAppendLog(PortLabel(log_port), text);
  if (!why.empty()) HostStderrLine("qu_vyse: " + why + "; this run is not logged");
}

}  // namespace

int HostTranscriptLine(std::string_view utf8_line) {
  HostStderrLine(utf8_line);
  ToLog(utf8_line);
  return 0;
}

void HostNote(std::string_view text) {
  const std::string note = "note: " + std::string(text);
  HostStderrLine("qu_vyse: " + note);
  ToLog(note);
}

void HostLogEntry(std::string_view text) {
  ToLog(text);
}

void SetLogPort(int port_number) {
  log_port = port_number;
  // The programs the door starts log under the caller's port as well.
  HostSetLogPort(PortLabel(port_number));
}
