// qu_send.exe's host (send_host.h): its stop is the Windows host's
// (Ctrl-C, Ctrl-Break, the console closing), its one sender the built-in
// one (lrzsz has no Windows build; QU_SENDER has no meaning here), and its
// progress records go to the pipe whose inherited handle the door names in
// QU_PROGRESS_HANDLE.
#include "qu_send/send_host.h"

#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/common/transfer_progress.h"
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

namespace {

HANDLE progress_pipe = INVALID_HANDLE_VALUE;

}  // namespace

// Only a pipe is taken: a handle that is the line (or anything else) is
// never written to.
bool OpenProgressOutput() {
  progress_pipe = INVALID_HANDLE_VALUE;
  const char* value = std::getenv(std::string(ProgressHandleVariable).c_str());
  if (value == nullptr) return false;
  const std::string_view text(value);
  std::uintptr_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc{} || end != text.data() + text.size() || number == 0) return false;
  const HANDLE handle = reinterpret_cast<HANDLE>(number);
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  progress_pipe = handle;
  return true;
}

// The door reads the pipe all the while it waits, and the pipe holds many
// records: a write waits only as long as the door takes to read.
void WriteProgress(std::string_view record) {
  if (progress_pipe == INVALID_HANDLE_VALUE) return;
  const char* bytes = record.data();
  std::size_t left = record.size();
  while (left > 0) {
    DWORD put = 0;
    if (!WriteFile(progress_pipe, bytes, static_cast<DWORD>(left), &put, nullptr) || put == 0) {
      progress_pipe = INVALID_HANDLE_VALUE;
      return;
    }
    bytes += put;
    left -= put;
  }
}

// A stop ends the transfer as any failure does: the door does not act on
// the exit code.
StopEnd HostStopEnd(int) {
  return {"stopped", ExitNotAllSent};
}
