// The sending end of a YMODEM batch.
//
// Only the receiver's answers (IsReceiverAnswer) hold the stall limit off:
// noise on a line whose receiver has gone would otherwise keep the transfer,
// and the node's turn at the icons, for ever. For the same reason a wait for
// the receiver's next request (the data after block 0, the next file) ends
// after retry_ms times max_retries, whatever answers come meanwhile: only a
// request moves the batch on. What a byte asks for is answered once: the bytes
// that came in the same piece as one that made the sender send were on their
// way before it sent, so they cannot answer what it sent (a terminal that
// asked with 'C' three times while the sender started would otherwise be
// sent block 0 three times).
#include <algorithm>
#include <string>

#include "ymodem.h"

namespace {

using State = YmodemSender::State;

bool AwaitsAnswer(State state) {
  return state == State::WaitHeaderAck || state == State::WaitBlockAck ||
         state == State::WaitEotAck || state == State::WaitEndAck;
}

bool AwaitsRequest(const YmodemSender& sender) {
  return sender.state == State::WaitDataRequest ||
         (sender.state == State::WaitHeaderRequest && sender.started);
}

std::int64_t RequestLimitMs(const YmodemSender& sender) {
  return sender.limits.retry_ms * sender.limits.max_retries;
}

void AwaitRequest(YmodemSender& sender, State state, std::int64_t now_ms) {
  sender.state = state;
  sender.request_wait_ms = now_ms;
}

void CloseFile(YmodemSender& sender) {
  if (!sender.file_open) return;
  sender.file_open = false;
  if (sender.source.close) sender.source.close();
}

void Finish(YmodemSender& sender, SendOutcome outcome, std::string failure = {}) {
  CloseFile(sender);
  sender.outcome = outcome;
  sender.failure = std::move(failure);
  sender.state = State::Done;
  sender.deadline_ms = NoDeadline;
}

const SendFile& CurrentFile(const YmodemSender& sender) {
  return sender.files[sender.file_index];
}

void Report(const YmodemSender& sender) {
  if (!sender.on_progress || sender.file_index >= sender.files.size()) return;
  SendProgress progress;
  progress.file_number = sender.file_index + 1;
  progress.file_count = sender.files.size();
  progress.name = CurrentFile(sender).name;
  progress.bytes_sent = sender.acknowledged;
  progress.file_size = sender.file_size;
  sender.on_progress(progress);
}

void Send(YmodemSender& sender, std::string bytes, std::int64_t now_ms) {
  sender.last_sent = std::move(bytes);
  sender.output += sender.last_sent;
  sender.sending = true;
  sender.last_sent_ms = now_ms;
}

void SendAgain(YmodemSender& sender, std::int64_t now_ms, const char* why) {
  if (++sender.retries > sender.limits.max_retries) {
    std::string what = "the end of the batch";
    if (sender.file_index < sender.files.size()) {
      const std::string& name = CurrentFile(sender).name;
      if (sender.state == State::WaitHeaderAck) {
        what = "the header of " + name;
      } else if (sender.state == State::WaitEotAck) {
        what = "the end of " + name;
      } else {
        what = "block " + std::to_string(sender.block_number) + " of " + name;
      }
    }
    Finish(sender, SendOutcome::TooManyErrors,
           what + " " + why + " " + std::to_string(sender.limits.max_retries + 1) + " times");
    return;
  }
  sender.output += sender.last_sent;
  sender.sending = true;
  sender.last_sent_ms = now_ms;
}

// The receiver's request picks the checks and whether blocks are streamed.
void TakeRequest(YmodemSender& sender, char request) {
  sender.crc = request != Nak;
  sender.streaming = request == WantStreaming;
}

// The next block is read only now, so a resent block is the one kept in
// last_sent, and streamed blocks are read as the line takes them.
void SendNextBlock(YmodemSender& sender, std::int64_t now_ms) {
  const std::int64_t left = sender.file_size - sender.acknowledged;
  if (left <= 0) {
    CloseFile(sender);
    Send(sender, std::string(1, Eot), now_ms);
    sender.state = State::WaitEotAck;
    return;
  }
  const std::size_t block_size = left > 128 ? 1024 : 128;
  const std::size_t wanted = std::min(static_cast<std::size_t>(left), block_size);
  // A file that has grown since it was opened is sent as long as block 0
  // said: the receiver cuts it to that size anyway, and the door's check of
  // the icon was of that file. One that got shorter cannot be sent whole.
  const std::string& name = CurrentFile(sender).name;
  if (!sender.source.read(sender.acknowledged, wanted, sender.block_data)) {
    Finish(sender, SendOutcome::Unreadable, "cannot read " + name);
    return;
  }
  if (sender.block_data.size() != wanted) {
    Finish(sender, SendOutcome::Unreadable,
           name + " got shorter while it was sent (" +
               std::to_string(sender.acknowledged +
                              static_cast<std::int64_t>(sender.block_data.size())) +
               " of " + std::to_string(sender.file_size) + " bytes)");
    return;
  }
  sender.block_bytes = wanted;
  ++sender.block_number;
  Send(sender, DataBlock(sender.block_number, sender.block_data, block_size, sender.crc), now_ms);
  sender.state = sender.streaming ? State::Streaming : State::WaitBlockAck;
}

// Block 0 of the next file, or the empty one that ends the batch.
bool SendHeader(YmodemSender& sender, std::int64_t now_ms) {
  if (sender.file_index >= sender.files.size()) {
    Send(sender, EndOfBatchBlock(sender.crc), now_ms);
    // A streaming receiver acknowledges nothing but the ends of files.
    if (sender.streaming) {
      Finish(sender, SendOutcome::Sent);
    } else {
      sender.state = State::WaitEndAck;
    }
    return true;
  }
  const SendFile& file = CurrentFile(sender);
  CloseFile(sender);
  std::int64_t size = 0;
  sender.file_open =
      sender.source.open && sender.source.read && sender.source.open(sender.file_index, size);
  if (!sender.file_open || size < 0) {
    Finish(sender, SendOutcome::Unreadable, "cannot read " + file.name);
    return false;
  }
  sender.file_size = size;
  std::int64_t bytes_left = size;
  for (std::size_t i = sender.file_index + 1; i < sender.files.size(); ++i) {
    bytes_left += sender.files[i].size;
  }
  sender.acknowledged = 0;
  sender.block_number = 0;
  sender.retries = 0;
  Send(sender,
       HeaderBlock(file, size, sender.files.size() - sender.file_index, bytes_left, sender.crc),
       now_ms);
  if (sender.streaming) {
    AwaitRequest(sender, State::WaitDataRequest, now_ms);
    Report(sender);
  } else {
    sender.state = State::WaitHeaderAck;
  }
  return true;
}

// Answers one byte; true when that made the sender send.
bool Answer(YmodemSender& sender, char byte, std::int64_t now_ms) {
  switch (sender.state) {
    case State::WaitHeaderRequest:
      if (!IsReceiverRequest(byte)) return false;
      TakeRequest(sender, byte);
      return SendHeader(sender, now_ms);
    case State::WaitHeaderAck:
      if (byte == Ack) {
        sender.retries = 0;
        AwaitRequest(sender, State::WaitDataRequest, now_ms);
        Report(sender);
        return false;
      }
      if (byte != Nak && byte != WantCrc) return false;
      SendAgain(sender, now_ms, "refused");
      return true;
    case State::WaitDataRequest:
      // An ACK here acknowledges block 0 again, or (streaming) at all.
      if (!IsReceiverRequest(byte)) return false;
      TakeRequest(sender, byte);
      SendNextBlock(sender, now_ms);
      return true;
    case State::WaitBlockAck:
      if (byte == Ack) {
        sender.acknowledged += static_cast<std::int64_t>(sender.block_bytes);
        sender.retries = 0;
        Report(sender);
        SendNextBlock(sender, now_ms);
        return true;
      }
      if (byte != Nak && byte != WantCrc) return false;
      SendAgain(sender, now_ms, "refused");
      return true;
    case State::WaitEotAck:
      if (byte == Ack) {
        sender.retries = 0;
        if (sender.on_file_taken) {
          sender.on_file_taken(sender.file_index + 1, CurrentFile(sender).name);
        }
        ++sender.file_index;
        AwaitRequest(sender, State::WaitHeaderRequest, now_ms);
        return false;
      }
      if (byte != Nak) return false;
      SendAgain(sender, now_ms, "refused");
      return true;
    case State::WaitEndAck:
      if (byte == Ack) {
        Finish(sender, SendOutcome::Sent);
        return false;
      }
      if (byte != Nak && byte != WantCrc) return false;
      SendAgain(sender, now_ms, "refused");
      return true;
    case State::Streaming:
    case State::Done:
      return false;
  }
  return false;
}

void UpdateDeadline(YmodemSender& sender) {
  if (sender.state == State::Done) return;
  std::int64_t deadline = sender.started ? sender.last_heard_ms + sender.limits.stall_ms
                                         : sender.start_ms + sender.limits.start_ms;
  // The wait for an answer starts when the block has left.
  if (AwaitsAnswer(sender.state) && !sender.sending) {
    deadline = std::min(deadline, sender.last_sent_ms + sender.limits.retry_ms);
  }
  if (AwaitsRequest(sender)) {
    deadline = std::min(deadline, sender.request_wait_ms + RequestLimitMs(sender));
  }
  sender.deadline_ms = deadline;
}

}  // namespace

void StartSending(YmodemSender& sender, std::int64_t now_ms) {
  CloseFile(sender);
  sender.output.clear();
  sender.outcome = SendOutcome::Running;
  sender.failure.clear();
  sender.started = false;
  sender.state = State::WaitHeaderRequest;
  sender.file_index = 0;
  sender.retries = 0;
  sender.last_was_can = false;
  sender.sending = false;
  sender.start_ms = now_ms;
  sender.last_heard_ms = now_ms;
  sender.request_wait_ms = now_ms;
  UpdateDeadline(sender);
}

void SenderTake(YmodemSender& sender, std::string_view bytes, std::int64_t now_ms) {
  if (sender.state == State::Done || bytes.empty()) return;
  if (std::any_of(bytes.begin(), bytes.end(), IsReceiverAnswer)) sender.last_heard_ms = now_ms;
  bool answered = false;
  for (const char byte : bytes) {
    if (byte == Can) {
      if (sender.last_was_can) {
        Finish(sender, SendOutcome::Cancelled, "the receiver cancelled");
        return;
      }
      sender.last_was_can = true;
      continue;
    }
    sender.last_was_can = false;
    if (IsReceiverRequest(byte)) sender.started = true;
    if (answered) continue;
    answered = Answer(sender, byte, now_ms);
    if (sender.state == State::Done) return;
  }
  UpdateDeadline(sender);
}

void SenderWake(YmodemSender& sender, std::int64_t now_ms) {
  if (sender.state == State::Done) return;
  if (sender.sending && sender.output.empty()) {
    sender.sending = false;
    sender.last_sent_ms = now_ms;
    // Streaming, the receiver says nothing: the line taking the blocks is
    // the sign of life.
    if (sender.state == State::Streaming) {
      sender.last_heard_ms = now_ms;
      sender.acknowledged += static_cast<std::int64_t>(sender.block_bytes);
      Report(sender);
      SendNextBlock(sender, now_ms);
      if (sender.state == State::Done) return;
    }
  }
  const std::int64_t limit = sender.started ? sender.last_heard_ms + sender.limits.stall_ms
                                            : sender.start_ms + sender.limits.start_ms;
  if (now_ms >= limit) {
    if (sender.started) {
      Finish(sender, SendOutcome::Stalled, "nothing from the receiver");
    } else {
      Finish(sender, SendOutcome::NoStart, "the receiver did not start");
    }
    return;
  }
  if (AwaitsRequest(sender) && now_ms >= sender.request_wait_ms + RequestLimitMs(sender)) {
    std::string what = "the end of the batch";
    if (sender.state == State::WaitDataRequest) {
      what = "block 1 of " + CurrentFile(sender).name;
    } else if (sender.file_index < sender.files.size()) {
      what = "the header of " + CurrentFile(sender).name;
    }
    Finish(sender, SendOutcome::TooManyErrors,
           "no request for " + what + " in " + std::to_string(RequestLimitMs(sender) / 1000) +
               " seconds");
    return;
  }
  if (AwaitsAnswer(sender.state) && !sender.sending &&
      now_ms >= sender.last_sent_ms + sender.limits.retry_ms) {
    // Every file has been acknowledged at its end; a receiver that has gone
    // without acknowledging the batch's end has lost nothing.
    if (sender.state == State::WaitEndAck && sender.retries >= 1) {
      Finish(sender, SendOutcome::Sent);
      return;
    }
    SendAgain(sender, now_ms, "unanswered");
    if (sender.state == State::Done) return;
  }
  UpdateDeadline(sender);
}

std::string SendOutcomeText(const YmodemSender& sender) {
  if (!sender.failure.empty()) return sender.failure;
  switch (sender.outcome) {
    case SendOutcome::Running:
      return "sending";
    case SendOutcome::Sent:
      return "sent";
    default:
      return "failed";
  }
}
