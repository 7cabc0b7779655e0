// qu_send.exe's host (send_host.h): its stop is the Windows host's
// (Ctrl-C, Ctrl-Break, the console closing), its one sender the built-in
// one (lrzsz has no Windows build; QU_SENDER has no meaning here), and the
// door reads no progress records from it.
#include "qu_send/send_host.h"

#include <windows.h>

#include <string>

#include "platform/windows/log_file.h"
#include "platform/windows/windows_host.h"
#include "qu_send/qu_send.h"

namespace {

LogFile log_file;
std::string door_log_port;

}  // namespace

void StartSendHost() {
  StartStopHandling();
  log_file = LogFileFromEnvironment();
  door_log_port = LogPortFromEnvironment();
}

std::string SendLogLine(std::string_view port_label, std::string_view text) {
  std::string why;
  const LogWrite written =
      AppendLogLine(log_file, port_label.empty() ? door_log_port : port_label, text, why);
  return written == LogWrite::FirstFailure ? why : std::string();
}

bool HostChooseSender(SenderKind& kind, std::string&) {
  kind = SenderKind::Builtin;
  return true;
}

SendEnd SendWithSb(const Choice&) {
  return {TransferEnd::SenderEnded, "sb is no sender on this host"};
}

bool OpenProgressOutput() {
  return false;
}

void WriteProgress(std::string_view) {}

// A stop ends the transfer as any failure does: the door does not act on
// the exit code.
StopEnd HostStopEnd(int) {
  return {"stopped", ExitNotAllSent};
}
