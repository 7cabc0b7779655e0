// qu_send's own YMODEM sender, beside lrzsz's sb.
//
//   Choice    SenderKind, ChooseSender: what QU_SENDER asks for
//   Sending   SendStaged: the staged copies over the line
//
// On POSIX sb stays the default; the built-in sender speaks the same
// protocol (1K blocks, block 0 as sb writes it) with the same limits, and is
// the only one on a host without lrzsz.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "send_list.h"
#include "ymodem/posix/ymodem_posix.h"

// --- Choice -----------------------------------------------------------------

enum class SenderKind { Sb, Builtin };

// QU_SENDER unset, empty or "sb": sb; "builtin": the built-in sender.
// Returns false with a message for any other value.
bool ChooseSender(const char* setting, SenderKind& kind, std::string& error);

// --- Sending ----------------------------------------------------------------

// Sends the files of `staging`, in order and under their names, with
// `sender` (its limits set by the caller) over `line`. The outcome is left in
// `sender`.
LineEnd SendStaged(const Staging& staging, const TransferLine& line, YmodemSender& sender);
