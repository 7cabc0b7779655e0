/*
 * Keeps the times of a transfer's last signs of life and derives from them when to give it up.
 * StartRelayWatch comes first; the receiver's bytes and the batch's state then move the times on,
 * and RelayLimitReached compares the present time with RelayDeadlineMs. The caller passes the
 * times in, so they must all come from one clock.
 */
#include "relay_watch.h"

#include <algorithm>

void StartRelayWatch(RelayWatch& watch, const SenderLimits& limits, std::int64_t now_ms) {
  watch = RelayWatch{};
  watch.limits = limits;
  watch.start_ms = now_ms;
  watch.last_answer_ms = now_ms;
  watch.last_progress_ms = now_ms;
}

void WatchFromReceiver(RelayWatch& watch, std::string_view bytes, std::int64_t now_ms) {
  if (!watch.started && std::any_of(bytes.begin(), bytes.end(), IsReceiverRequest)) {
    watch.started = true;
    // The limits of a started transfer count from its start.
    watch.last_progress_ms = now_ms;
  }
  if (std::any_of(bytes.begin(), bytes.end(), IsReceiverAnswer)) watch.last_answer_ms = now_ms;
  for (const char byte : bytes) {
    // The count carries over between calls, so a cancel split across two pieces is seen; another
    // byte in between resets it.
    watch.cans = byte == Can ? watch.cans + 1 : 0;
    if (watch.cans >= 2 && !watch.cancelled) {
      watch.cancelled = true;
      watch.cancelled_ms = now_ms;
    }
  }
}

void WatchToReceiver(RelayWatch& watch, const BlockWatch& batch, std::int64_t now_ms) {
  if (batch.file == watch.file && batch.sent == watch.sent && batch.file_done == watch.file_done &&
      batch.batch_done == watch.batch_done) {
    return;
  }
  watch.file = batch.file;
  watch.sent = batch.sent;
  watch.file_done = batch.file_done;
  watch.batch_done = batch.batch_done;
  watch.last_progress_ms = now_ms;
}

std::int64_t RelayDeadlineMs(const RelayWatch& watch) {
  // Already reached, so a wait for it ends at once.
  if (watch.cancelled) return watch.cancelled_ms;
  if (!watch.started) return watch.start_ms + watch.limits.start_ms;
  // Whichever comes first: with a stall limit of 60 s and retries of 100 s in all, a last answer
  // at 30 s and last progress at 0 give 90 s.
  return std::min(watch.last_answer_ms + watch.limits.stall_ms,
                  watch.last_progress_ms + watch.limits.retry_ms * watch.limits.max_retries);
}

RelayLimit RelayLimitReached(const RelayWatch& watch, std::int64_t now_ms) {
  if (watch.cancelled) return RelayLimit::Cancelled;
  if (now_ms < RelayDeadlineMs(watch)) return RelayLimit::None;
  return watch.started ? RelayLimit::Stalled : RelayLimit::NoStart;
}
