// qu_send's senders: lrzsz's sb (on POSIX, behind the relay) and its own
// YMODEM sender, the same code on every host.
//
//   Choice    SenderKind, ChooseSender: what QU_SENDER asks for
//   Ending    TransferEnd, SendEnd: how a sender ended
//   Sending   TransferLimits, SendWithBuiltinSender: the held files over the
//             host's line
//
// On POSIX sb stays the default; the built-in sender speaks the same
// protocol (1K blocks, block 0 as sb writes it) with the same limits, and is
// the only one on a host without lrzsz.
#pragma once

#include <string>

#include "list_file.h"
#include "ymodem/ymodem.h"

// --- Choice -----------------------------------------------------------------

enum class SenderKind { Sb, Builtin };

// QU_SENDER unset, empty or "sb": sb; "builtin": the built-in sender.
// Returns false with a message for any other value.
bool ChooseSender(const char* setting, SenderKind& kind, std::string& error);

// --- Ending -----------------------------------------------------------------

enum class TransferEnd {
  SenderEnded,  // by itself: `failure` says why when not everything went
  NoStart,      // the caller's terminal did not start receiving in time
  Stalled,      // the receiver stopped answering, or the batch moving on
  HungUp,       // the line closed, or would not take bytes
  Stopped,      // a stop came
};

struct SendEnd {
  TransferEnd end = TransferEnd::SenderEnded;
  std::string failure;
};

// --- Sending ----------------------------------------------------------------

// The same for sb (the relay holds them) and the built-in sender: 20 seconds
// for the terminal to start receiving, 60 without an answer from it.
SenderLimits TransferLimits();

// The held files (HeldSource), in order and under their DOS names, over the
// host's line, with progress for the door.
SendEnd SendWithBuiltinSender(const Choice& choice);
