#include "ymodem/windows/ymodem_windows.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "platform/windows/windows_host.h"

namespace {

// The longest a read waits before it looks for a stop again; the line's own
// waits cannot all be tied to the stop event.
constexpr std::int64_t WaitSliceMs = 50;

}  // namespace

std::int64_t MonotonicMs() {
  // The steady clock keeps deadlines unmoved when the system time is changed; only differences
  // between its values mean anything.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool WriteAllToLine(LineState& line, std::string_view bytes, std::int64_t stall_ms,
                    bool through_stop) {
  // On a telnet line the protocol's bytes are data like any other.
  const std::string encoded = LineEncode(line, bytes);
  return LineWriteAll(line, encoded, static_cast<DWORD>(stall_ms), through_stop) ==
         WriteResult::Sent;
}

TransferLine LineTransfer(LineState& line, std::int64_t stall_ms) {
  TransferLine transfer;
  transfer.write = [&line, stall_ms](std::string_view bytes) {
    return WriteAllToLine(line, bytes, stall_ms);
  };
  transfer.read = [&line](std::int64_t deadline_ms, std::string& bytes) {
    if (StopRequested()) return TransferRead::Stopped;
    const std::int64_t wait_ms =
        std::clamp<std::int64_t>(deadline_ms - MonotonicMs(), 0, WaitSliceMs);
    switch (LineRead(line, static_cast<DWORD>(wait_ms))) {
      case ReadResult::Data:
        bytes.assign(reinterpret_cast<const char*>(line.ahead.data()),
                     static_cast<std::size_t>(line.ahead_end));
        line.ahead_next = line.ahead_end = 0;
        return TransferRead::Bytes;
      case ReadResult::Gone:
        return TransferRead::Closed;
      case ReadResult::Nothing:
        break;
    }
    return TransferRead::Nothing;
  };
  transfer.stopped = [] { return StopRequested(); };
  transfer.now_ms = MonotonicMs;
  return transfer;
}
