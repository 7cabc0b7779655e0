// A YMODEM transfer on a POSIX host: its files and its line, for the
// transfer loops of line_transfer.h.
//
//   Files   SendFilesFromDirectory (the sender's), DirectorySink (the receiver's)
//   Line    LineWriter, LineFilter, DescriptorWriter, DescriptorLine
//   Clock   MonotonicMs, the host's (platform/posix/waits.h)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/waits.h"
#include "ymodem/line_transfer.h"
#include "ymodem/ymodem.h"

// --- Files ------------------------------------------------------------------

// Gives `sender` the files `dir`/NAME for each of `names`, in order, with the
// size, modification time and mode they have now; each is opened when its
// turn comes and read a block at a time as it is sent (sender.source), its
// descriptor closed at its end, when the transfer ends, or with the sender.
// Returns false with a message when one cannot be looked at.
bool SendFilesFromDirectory(const std::string& dir, const std::vector<std::string>& names,
                            YmodemSender& sender, std::string& error);

// Stores received files in `dir`, each under the last component of the name
// its block 0 gives ("." and ".." refused). A file is written under a
// temporary name and renamed over any file of its name only when it is
// whole, with the modification time from its block 0, so a transfer that
// fails leaves no part of a file behind.
ReceiveSink DirectorySink(const std::string& dir);

// --- Line -------------------------------------------------------------------

// Writes all of `bytes` to the line, or returns false (hung up, or stuck).
using LineWriter = std::function<bool(std::string_view bytes)>;

// Turns what was read from the line into the protocol's bytes (a telnet
// codec's decoder, say, which may also write answers of its own).
using LineFilter = std::function<std::string(std::string_view bytes)>;

// A writer for a descriptor, as the host writes a caller's line
// (platform/posix/line_write.h): at most `limit_ms` for each piece it
// takes. Never changes the descriptor's flags.
LineWriter DescriptorWriter(int fd, int limit_ms);

// A transfer's line over a descriptor: what arrives on `read_fd` goes in
// (through `from_line` when it is given), the output goes out through
// `write`. Every wait sleeps in the host's wait (platform/posix/waits.h), so
// a stop signal held back outside it ends the sleep the moment it begins,
// and the stop is the host's (StopSignal).
TransferLine DescriptorLine(int read_fd, LineWriter write, LineFilter from_line = {});
