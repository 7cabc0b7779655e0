/*
 * Both loops alternate between flushing a state machine's output and one bounded read, so protocol
 * decisions, timeouts included, stay in the sender and receiver records. Pending output goes out
 * before a wait, since the far end may be waiting for it. The record's deadline_ms bounds the
 * read, and the wake call afterwards lets an expired deadline act. A loop ends on an outcome, a
 * line failure or a stop.
 */
#include "ymodem/line_transfer.h"

LineEnd RunSender(YmodemSender& sender, const TransferLine& line) {
  StartSending(sender, line.now_ms());
  std::string bytes;
  while (true) {
    if (!sender.output.empty()) {
      if (!line.write(sender.output)) return line.stopped() ? LineEnd::Stopped : LineEnd::HungUp;
      sender.output.clear();
    }
    SenderWake(sender, line.now_ms());
    if (sender.outcome != SendOutcome::Running) {
      if (!sender.output.empty() && !line.write(sender.output)) return LineEnd::HungUp;
      sender.output.clear();
      return LineEnd::Finished;
    }
    // SenderWake may have queued bytes, so they are written at the top before the loop sleeps.
    if (!sender.output.empty()) continue;
    switch (line.read(sender.deadline_ms, bytes)) {
      case TransferRead::Bytes:
        SenderTake(sender, bytes, line.now_ms());
        break;
      case TransferRead::Nothing:
        break;
      case TransferRead::Closed:
        return LineEnd::HungUp;
      case TransferRead::Stopped:
        return LineEnd::Stopped;
    }
  }
}

LineEnd RunReceiver(YmodemReceiver& receiver, const TransferLine& line) {
  StartReceiving(receiver, line.now_ms());
  std::string bytes;
  while (true) {
    if (!receiver.output.empty()) {
      if (!line.write(receiver.output)) {
        StopReceiving(receiver, "the line would not take a byte");
        return line.stopped() ? LineEnd::Stopped : LineEnd::HungUp;
      }
      receiver.output.clear();
    }
    // Tested after the flush, so the receiver's last answer is written before the return.
    if (receiver.outcome != ReceiveOutcome::Running) return LineEnd::Finished;
    switch (line.read(receiver.deadline_ms, bytes)) {
      case TransferRead::Bytes:
        ReceiverTake(receiver, bytes, line.now_ms());
        break;
      case TransferRead::Nothing:
        break;
      case TransferRead::Closed:
        StopReceiving(receiver, "the line closed");
        return LineEnd::HungUp;
      case TransferRead::Stopped:
        StopReceiving(receiver, "stopped");
        return LineEnd::Stopped;
    }
    ReceiverWake(receiver, line.now_ms());
  }
}
