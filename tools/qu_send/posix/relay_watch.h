// When qu_send's relay gives up a transfer that sb runs. sb never ends by
// itself on a line where bytes keep coming (it reads past whatever is no
// answer, and waits for a request as long as answers come), so the relay
// holds the limits the built-in sender holds, from what crosses it:
//   - a receiver that has not asked for a block within start_ms: NoStart;
//   - no answer from the receiver (ACK, NAK, 'C', 'G', CAN) for stall_ms:
//     noise is no sign that a receiver is there; Stalled;
//   - the batch not moved on (no new block, file end or file from sb) for
//     retry_ms times max_retries, whatever answers come meanwhile: Stalled;
//   - the receiver's cancel, CAN CAN: Cancelled, at once. sb does not always
//     take it (after a file's EOT it asks again until it gives up), and a
//     receiver that has cancelled answers nothing more.
//
//   RelayWatch          what the relay has seen, and when
//   StartRelayWatch     at the relay's start
//   WatchFromReceiver   the receiver's bytes
//   WatchToReceiver     how far sb's batch has come, as a BlockWatch read it
//   RelayLimitReached   which limit, if any, has passed by now
//   RelayDeadlineMs     when the next one passes, for the relay's wait
#pragma once

#include <cstdint>
#include <string_view>

#include "block_watch.h"
#include "ymodem/ymodem.h"

struct RelayWatch {
  SenderLimits limits;
  bool started = false;  // the receiver has asked for a block
  int cans = 0;          // CAN bytes from the receiver in a row
  bool cancelled = false;
  std::int64_t cancelled_ms = 0;
  std::int64_t start_ms = 0;
  std::int64_t last_answer_ms = 0;
  std::int64_t last_progress_ms = 0;
  // Where the batch stood when it last moved on.
  int file = 0;
  std::int64_t sent = 0;
  bool file_done = false;
  bool batch_done = false;
};

void StartRelayWatch(RelayWatch& watch, const SenderLimits& limits, std::int64_t now_ms);
void WatchFromReceiver(RelayWatch& watch, std::string_view bytes, std::int64_t now_ms);
void WatchToReceiver(RelayWatch& watch, const BlockWatch& batch, std::int64_t now_ms);

enum class RelayLimit { None, NoStart, Stalled, Cancelled };
RelayLimit RelayLimitReached(const RelayWatch& watch, std::int64_t now_ms);
std::int64_t RelayDeadlineMs(const RelayWatch& watch);
