/*
 * Reads the QU_SENDER setting into a sender kind, and sends a batch with the built-in YMODEM
 * sender, folding its result into a SendEnd. The held files become the sender's source first, and
 * a failure there returns before RunSender is called. Otherwise RunSender works over the host's
 * line while two callbacks feed one progress report. How the line ended is judged before the
 * sender's own outcome.
 */
#include "builtin_sender.h"

#include <chrono>
#include <vector>

#include "progress_report.h"
#include "qu_send.h"
#include "send_host.h"
#include "ymodem/line_transfer.h"

bool ChooseSender(const char* setting, SenderKind& kind, std::string& error) {
  // A string_view must not be built from a null pointer, so an unset variable becomes the empty
  // string and falls under sb.
  const std::string_view value = setting == nullptr ? "" : setting;
  if (value.empty() || value == "sb") {
    kind = SenderKind::Sb;
  } else if (value == "builtin") {
    kind = SenderKind::Builtin;
  } else {
    error = "QU_SENDER=" + std::string(value) + " is no sender (sb or builtin)";
    return false;
  }
  return true;
}

SenderLimits TransferLimits() {
  SenderLimits limits;
  limits.start_ms = StartLimitMs;
  limits.stall_ms = StallLimitMs;
  return limits;
}

SendEnd SendWithBuiltinSender(const Choice& choice) {
  YmodemSender sender;
  sender.limits = TransferLimits();
  SendEnd result;
  std::string error;
  if (!HeldSource(sender, error)) {
    sender.outcome = SendOutcome::Unreadable;
    sender.failure = error;
    result.failure = SendOutcomeText(sender);
    return result;
  }
  ProgressReport progress = OpenBatchProgress(choice);
  const auto start = std::chrono::steady_clock::now();
  // The callbacks hold `progress` by reference and `start` by copy, so they are valid only while
  // this call runs.
  sender.on_progress = [&progress, start](const SendProgress& p) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    ReportProgress(progress, static_cast<int>(p.file_number), std::string(p.name), p.bytes_sent,
                   p.file_size, ms);
  };
  sender.on_file_taken = [&progress](std::size_t file_number, std::string_view name) {
    ReportWhole(progress, static_cast<int>(file_number), std::string(name));
  };
  // Only a finished line goes on to the outcome below; the other two ends return with `failure`
  // empty.
  switch (RunSender(sender, SendTransferLine(sender.limits))) {
    case LineEnd::HungUp:
      result.end = TransferEnd::HungUp;
      return result;
    case LineEnd::Stopped:
      result.end = TransferEnd::Stopped;
      return result;
    case LineEnd::Finished:
      break;
  }
  switch (sender.outcome) {
    case SendOutcome::NoStart:
      result.end = TransferEnd::NoStart;
      break;
    case SendOutcome::Stalled:
      result.end = TransferEnd::Stalled;
      break;
    case SendOutcome::Sent:
      break;
    // Any other outcome leaves `end` at SenderEnded, so the text in `failure` is what tells it
    // from a full success.
    default:
      result.failure = SendOutcomeText(sender);
      break;
  }
  return result;
}
