// The receiving end of a YMODEM batch, as a caller's terminal runs it: it
// asks at once, answers each block as soon as it is whole, and waits on a
// timer only when something has gone missing.
#include <algorithm>
#include <string>

#include "ymodem.h"

namespace {

using State = YmodemReceiver::State;

std::size_t BlockLength(char start) {
  // start, number, its complement, data, CRC-16
  return (start == Stx ? 1024 : 128) + 5;
}

char HeaderRequest(const YmodemReceiver& receiver) {
  return receiver.streaming ? WantStreaming : WantCrc;
}

// Until the first block of a file has come, asking again is asking with the
// checks wanted: a NAK would read as a request for 8-bit checksums.
void Ask(YmodemReceiver& receiver, std::int64_t now_ms) {
  const bool first = receiver.state == State::WaitHeader || !receiver.data_started;
  receiver.output += first ? HeaderRequest(receiver) : Nak;
  receiver.last_event_ms = now_ms;
}

void Finish(YmodemReceiver& receiver, ReceiveOutcome outcome, std::string failure = {}) {
  if (receiver.file_open && receiver.sink.abandon) receiver.sink.abandon();
  receiver.file_open = false;
  receiver.outcome = outcome;
  receiver.failure = std::move(failure);
  receiver.state = State::Done;
  receiver.deadline_ms = NoDeadline;
}

// Gives up, and tells the sender so.
void Fail(YmodemReceiver& receiver, ReceiveOutcome outcome, std::string failure) {
  receiver.output += CancelSequence;
  Finish(receiver, outcome, std::move(failure));
}

std::string FileName(const YmodemReceiver& receiver) {
  return receiver.header.name.empty() ? "the batch" : receiver.header.name;
}

// A block that arrived broken, or not whole: it is asked for again once the
// line has gone quiet, so the rest of it is not taken for a new block.
void Broken(YmodemReceiver& receiver, const std::string& what) {
  receiver.block.clear();
  // Streamed blocks cannot be sent again.
  if (receiver.streaming) {
    Fail(receiver, ReceiveOutcome::TooManyErrors, what + " while streaming");
    return;
  }
  if (++receiver.retries > receiver.limits.max_retries) {
    Fail(receiver, ReceiveOutcome::TooManyErrors,
         what + " " + std::to_string(receiver.retries) + " times");
    return;
  }
  receiver.purging = true;
}

// Something the receiver has already answered came again; false once that
// has happened more than max_retries times in a row, which ends the transfer.
bool CountRepeat(YmodemReceiver& receiver, const std::string& what) {
  if (++receiver.retries <= receiver.limits.max_retries) return true;
  Fail(receiver, ReceiveOutcome::TooManyErrors,
       what + " came again " + std::to_string(receiver.retries) + " times");
  return false;
}

void TakeHeader(YmodemReceiver& receiver, std::string_view data) {
  ReceivedHeader header = ReadHeader(data);
  if (header.name.empty()) {
    receiver.output += Ack;
    Finish(receiver, ReceiveOutcome::Received);
    return;
  }
  receiver.header = std::move(header);
  if (!receiver.sink.begin || !receiver.sink.begin(receiver.header)) {
    Fail(receiver, ReceiveOutcome::SinkFailed, "cannot store " + receiver.header.name);
    return;
  }
  receiver.file_open = true;
  receiver.stored = 0;
  receiver.expected = 1;
  receiver.data_started = false;
  receiver.eot_seen = false;
  receiver.retries = 0;
  receiver.state = State::WaitData;
  receiver.output += Ack;
  receiver.output += HeaderRequest(receiver);
}

void TakeData(YmodemReceiver& receiver, std::uint8_t number, std::string_view data) {
  if (number == receiver.expected) {
    std::size_t keep = data.size();
    if (receiver.header.size >= 0) {
      const std::int64_t left = std::max<std::int64_t>(0, receiver.header.size - receiver.stored);
      keep =
          static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(keep)));
    }
    if (keep > 0 && !receiver.sink.write(data.substr(0, keep))) {
      Fail(receiver, ReceiveOutcome::SinkFailed, "cannot store " + receiver.header.name);
      return;
    }
    receiver.stored += static_cast<std::int64_t>(keep);
    ++receiver.expected;
    receiver.data_started = true;
    receiver.retries = 0;
    if (!receiver.streaming) receiver.output += Ack;
    return;
  }
  // One the receiver has: its acknowledgement was lost. Counted, as a broken
  // block is: a sender that never hears the acknowledgement would otherwise
  // be answered for ever.
  if (number == static_cast<std::uint8_t>(receiver.expected - 1) && !receiver.streaming) {
    if (!CountRepeat(receiver, "block " + std::to_string(number) + " of " + FileName(receiver))) {
      return;
    }
    receiver.output += Ack;
    // Block 0 again: the sender waits for the request for data once more.
    if (!receiver.data_started) receiver.output += HeaderRequest(receiver);
    return;
  }
  Fail(receiver, ReceiveOutcome::OutOfStep,
       "block " + std::to_string(number) + " of " + FileName(receiver) + " came when block " +
           std::to_string(receiver.expected) + " was due");
}

void TakeWholeBlock(YmodemReceiver& receiver) {
  const std::string& block = receiver.block;
  const auto number = static_cast<std::uint8_t>(block[1]);
  const auto complement = static_cast<std::uint8_t>(block[2]);
  const std::string_view data = std::string_view(block).substr(3, block.size() - 5);
  const std::uint16_t check =
      static_cast<std::uint16_t>((static_cast<std::uint8_t>(block[block.size() - 2]) << 8) |
                                 static_cast<std::uint8_t>(block[block.size() - 1]));
  if (static_cast<std::uint8_t>(number + complement) != 0xFF || Crc16(data) != check) {
    Broken(receiver, "a broken block in " + FileName(receiver));
    return;
  }
  if (receiver.state == State::WaitHeader) {
    if (number != 0) {
      Broken(receiver, "block " + std::to_string(number) + " instead of a header");
      return;
    }
    TakeHeader(receiver, data);
    return;
  }
  TakeData(receiver, number, data);
}

void TakeBlock(YmodemReceiver& receiver) {
  TakeWholeBlock(receiver);
  receiver.block.clear();
}

void TakeEot(YmodemReceiver& receiver) {
  if (receiver.state == State::WaitHeader) {
    // The sender did not hear the acknowledgement of the file's end.
    if (!receiver.received.empty()) {
      if (!CountRepeat(receiver, "the end of " + receiver.received.back())) return;
      receiver.output += Ack;
      receiver.output += HeaderRequest(receiver);
    }
    return;
  }
  // A lone EOT may be a damaged byte: unless the file is whole, it must come
  // twice.
  const bool whole = receiver.header.size >= 0 && receiver.stored >= receiver.header.size;
  if (!whole && !receiver.eot_seen) {
    receiver.eot_seen = true;
    receiver.output += Nak;
    return;
  }
  receiver.file_open = false;
  if (receiver.sink.finish && !receiver.sink.finish()) {
    if (receiver.sink.abandon) receiver.sink.abandon();
    Fail(receiver, ReceiveOutcome::SinkFailed, "cannot store " + receiver.header.name);
    return;
  }
  receiver.received.push_back(receiver.header.name);
  receiver.header = ReceivedHeader{};
  receiver.retries = 0;
  receiver.state = State::WaitHeader;
  receiver.output += Ack;
  receiver.output += HeaderRequest(receiver);
}

void TakeBetweenBlocks(YmodemReceiver& receiver, char byte) {
  if (byte == Can) {
    if (++receiver.cans >= 2) Finish(receiver, ReceiveOutcome::Cancelled, "the sender cancelled");
    return;
  }
  receiver.cans = 0;
  if (byte == Soh || byte == Stx) {
    receiver.block.assign(1, byte);
  } else if (byte == Eot) {
    TakeEot(receiver);
  }
  // Anything else is noise on the line.
}

void UpdateDeadline(YmodemReceiver& receiver) {
  if (receiver.state == State::Done) return;
  const bool quiet_wanted = receiver.purging || !receiver.block.empty();
  receiver.deadline_ms =
      receiver.last_event_ms + (quiet_wanted ? receiver.limits.quiet_ms : receiver.limits.retry_ms);
}

}  // namespace

void StartReceiving(YmodemReceiver& receiver, std::int64_t now_ms) {
  receiver.output.clear();
  receiver.outcome = ReceiveOutcome::Running;
  receiver.failure.clear();
  receiver.received.clear();
  receiver.state = State::WaitHeader;
  receiver.block.clear();
  receiver.purging = false;
  receiver.file_open = false;
  receiver.cans = 0;
  receiver.header = ReceivedHeader{};
  receiver.retries = 0;
  Ask(receiver, now_ms);
  UpdateDeadline(receiver);
}

std::size_t ReceiverTake(YmodemReceiver& receiver, std::string_view bytes, std::int64_t now_ms) {
  if (receiver.state == State::Done) return 0;
  if (!bytes.empty()) receiver.last_event_ms = now_ms;
  std::size_t used = 0;
  while (used < bytes.size() && receiver.state != State::Done) {
    if (receiver.purging) {
      // The rest of a broken block may hold CAN CAN as data: only a whole
      // cancel sequence is heard through it.
      const char byte = bytes[used++];
      receiver.cans = byte == Can ? receiver.cans + 1 : 0;
      if (receiver.cans >= 8) Finish(receiver, ReceiveOutcome::Cancelled, "the sender cancelled");
      continue;
    }
    if (!receiver.block.empty()) {
      const std::size_t wanted = BlockLength(receiver.block[0]) - receiver.block.size();
      const std::size_t taken = std::min(wanted, bytes.size() - used);
      receiver.block.append(bytes.substr(used, taken));
      used += taken;
      if (taken == wanted) TakeBlock(receiver);
      continue;
    }
    TakeBetweenBlocks(receiver, bytes[used++]);
  }
  UpdateDeadline(receiver);
  return used;
}

void ReceiverWake(YmodemReceiver& receiver, std::int64_t now_ms) {
  if (receiver.state == State::Done || now_ms < receiver.deadline_ms) return;
  if (!receiver.block.empty()) {
    // Silence in the middle of a block: the rest of it is lost.
    Broken(receiver, "a block of " + FileName(receiver) + " cut short");
    if (receiver.state == State::Done) return;
    receiver.purging = false;
  } else if (receiver.purging) {
    receiver.purging = false;
  } else if (++receiver.retries > receiver.limits.max_retries) {
    Fail(receiver, ReceiveOutcome::TooManyErrors,
         "nothing from the sender after " + std::to_string(receiver.limits.max_retries + 1) +
             " requests");
    return;
  }
  Ask(receiver, now_ms);
  UpdateDeadline(receiver);
}

void StopReceiving(YmodemReceiver& receiver, std::string why) {
  if (receiver.state == State::Done) return;
  Finish(receiver, ReceiveOutcome::Stopped, std::move(why));
}

std::string ReceiveOutcomeText(const YmodemReceiver& receiver) {
  if (!receiver.failure.empty()) return receiver.failure;
  switch (receiver.outcome) {
    case ReceiveOutcome::Running:
      return "receiving";
    case ReceiveOutcome::Received:
      return "received";
    default:
      return "failed";
  }
}
