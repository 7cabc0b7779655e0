/*
 * Drives the YMODEM sender state machine over a Windows line, in one loop on the calling thread.
 * Each pass writes the queued output, lets SenderWake act on the time, then reads briefly and
 * feeds what came to SenderTake.
 */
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

bool WriteAllToLine(LineState& line, std::string_view bytes, std::int64_t stall_ms) {
  // On a telnet line the protocol's bytes are data like any other.
  const std::string encoded = LineEncode(line, bytes);
  return LineWriteAll(line, encoded, static_cast<DWORD>(stall_ms)) == WriteResult::Sent;
}

LineEnd RunSenderOnLine(YmodemSender& sender, LineState& line) {
  StartSending(sender, MonotonicMs());
  for (;;) {
    if (!sender.output.empty()) {
      if (!WriteAllToLine(line, sender.output, sender.limits.stall_ms)) {
        return StopRequested() ? LineEnd::Stopped : LineEnd::HungUp;
      }
      // Must be empty before SenderWake, which takes that as the block having left and starts the
      // wait for an answer.
      sender.output.clear();
    }
    SenderWake(sender, MonotonicMs());
    if (sender.outcome != SendOutcome::Running) {
      if (!sender.output.empty() && !WriteAllToLine(line, sender.output, sender.limits.stall_ms)) {
        return LineEnd::HungUp;
      }
      sender.output.clear();
      return LineEnd::Finished;
    }
    // A resent or next streamed block goes out before the line is read.
    if (!sender.output.empty()) continue;
    if (StopRequested()) return LineEnd::Stopped;
    const std::int64_t now_ms = MonotonicMs();
    // A deadline 10000 ms off waits 50, one 20 ms off waits 20, a past one 0.
    const std::int64_t wait_ms =
        std::clamp<std::int64_t>(sender.deadline_ms - now_ms, 0, WaitSliceMs);
    switch (LineRead(line, static_cast<DWORD>(wait_ms))) {
      case ReadResult::Data: {
        const std::string bytes(reinterpret_cast<const char*>(line.ahead.data()),
                                static_cast<std::size_t>(line.ahead_end));
        line.ahead_next = line.ahead_end = 0;
        SenderTake(sender, bytes, MonotonicMs());
        break;
      }
      case ReadResult::Gone:
        return LineEnd::HungUp;
      case ReadResult::Nothing:
        break;
    }
  }
}
