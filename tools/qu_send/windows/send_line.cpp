// The caller's line as qu_send.exe holds it: the host's own line
// (platform/windows/serial_line.h) that QU_COM<PORT> names, a socket, a
// serial port, an inherited handle or the standard handles.
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/line_setting.h"
#include "platform/windows/serial_line.h"
#include "qu_send/send_host.h"
#include "ymodem/windows/ymodem_windows.h"

namespace {

LineState line;
bool quiet = false;  // standard error may be the caller's line

// The terminal's way out when nothing more goes: within this, or after a
// stop within the shorter one, as the door's grace for its sender is short.
constexpr std::int64_t CancelLimitMs = 5000;
constexpr std::int64_t StopCancelLimitMs = 1000;

// Nothing may reach the caller's line except the protocol: on a stdio line
// a standard error that is not the console or a file may be the line.
bool StderrMayBeTheLine(const LineSetting& setting) {
  if (setting.kind != LineKind::Stdio) return false;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return !GetConsoleMode(handle, &mode) && GetFileType(handle) != FILE_TYPE_DISK;
}

}  // namespace

void SendErrorLine(std::string_view text) {
  if (quiet) return;
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

bool OpenSendLine(int port, std::string& error) {
  LineSetting setting;
  if (!ReadLineSetting(port - 1, setting, error) || !OpenLineState(setting, line, error)) {
    return false;
  }
  quiet = StderrMayBeTheLine(setting);
  return true;
}

void CancelOnSendLine(bool after_stop) {
  WriteAllToLine(line, CancelSequence, after_stop ? StopCancelLimitMs : CancelLimitMs, after_stop);
}

// The line's own writes wait until the port or socket has taken the bytes.
void DrainSendLine() {}

void CloseSendLine() {
  CloseLineState(line);
}

TransferLine SendTransferLine(const SenderLimits& limits) {
  return LineTransfer(line, limits.stall_ms);
}
