// lrzsz's sb behind qu_send's relay on a POSIX host. sb runs on pipes that
// qu_send relays to and from the line, so that
//   - lrzsz never sees the line as a terminal and never changes its settings
//     (it would leave XON/XOFF on, and a raw 8-bit line must stay raw);
//   - a caller whose terminal ignores the request costs at most the start
//     limit: without a word from the receiver, sb is stopped and qu_send ends;
//   - nor does a receiver gone from a noisy line hold the node for ever: sb
//     reads past noise, so the relay holds the built-in sender's limits
//     (relay_watch.h).
// What sb writes tells the door how far the batch has come (block_watch.h);
// its messages go on as qu_send's own.
//
//   RelayToSb      sb on the copies in `dir`, until it ends or a limit passes
//   SbMessageText  what qu_send says of one line of sb's messages
#pragma once

#include <string>
#include <string_view>

#include "qu_send/builtin_sender.h"
#include "qu_send/list_file.h"

// Runs sb on the files of `choice`, copies in `dir` under their names, over
// the line; sb is stopped (SIGKILL) unless it ended by itself.
SendEnd RelayToSb(const std::string& dir, const Choice& choice);

// One line of sb's messages as qu_send says it after its own "sb: ": the
// carriage returns sb writes for a progress line dropped, and sb's own name
// before its text ("sb: caught signal 15; exiting"). Empty when nothing is
// left, as of a line that sb, stopped while it wrote, never finished.
std::string SbMessageText(std::string_view line);
