// A whole YMODEM transfer over a caller's line, the same code on every host:
// the host's glue (posix/ymodem_posix.h, windows/ymodem_windows.h) says how
// bytes go out and come in, how long a wait may last and whether a stop has
// come; this loop moves the state machines of ymodem.h between them.
//
//   TransferLine   what the glue gives: write, read with a deadline, the
//                  stop, the clock
//   TransferRead   what one read brought
//   LineEnd        how a transfer over a line ended
//   RunSender      a whole batch out
//   RunReceiver    a whole batch in
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ymodem/ymodem.h"

enum class TransferRead {
  Bytes,    // the protocol's bytes came (perhaps none, once a codec took its own out)
  Nothing,  // none came by the deadline, or the wait ended early
  Closed,   // the line closed or failed
  Stopped,  // a stop came
};

struct TransferLine {
  // Writes all of `bytes`, or returns false: hung up, stuck, or stopped.
  std::function<bool(std::string_view bytes)> write;
  // Waits at most until `deadline_ms` (on `now_ms`'s clock) for bytes, and
  // puts those that came in `bytes`.
  std::function<TransferRead(std::int64_t deadline_ms, std::string& bytes)> read;
  // Whether a stop has come: a write that failed may have been cut short by it.
  std::function<bool()> stopped;
  std::function<std::int64_t()> now_ms;
};

enum class LineEnd {
  Finished,  // the transfer has its outcome
  HungUp,    // the line closed, or would not take bytes
  Stopped,   // a stop came
};

// Sends `sender.files` until the transfer has its outcome; the last bytes
// the sender leaves go out all the same.
LineEnd RunSender(YmodemSender& sender, const TransferLine& line);

// Receives a batch; a line that closes or fails stops the receiver, which
// drops the file it had begun.
LineEnd RunReceiver(YmodemReceiver& receiver, const TransferLine& line);
