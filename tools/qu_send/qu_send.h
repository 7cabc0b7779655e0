// qu_send, the door's external sender, as every host runs it:
//
//   qu_send PORT @LISTFILE
//
// Sends the icons that the list file names to the caller on the line that
// QU_COM<PORT> names, with YMODEM batch in 1K blocks: the door's block-
// transfer request has asked the caller's terminal for YMODEM or YMODEM-G,
// and the terminal's first request says which (G streams). This core
// decides everything that is the same on every host: the arguments, which
// listed files may be sent (list_file.h), the choice of sender and the
// built-in one (builtin_sender.h), the progress for the door
// (progress_report.h), the messages and the exit codes. Under it each host
// gives its line, its stop and how it holds the files it sends
// (send_host.h). Messages go to standard error and the log, never to the
// line.
//
//   Arguments   SendArguments, ReadSendArguments, SendUsage, SendHelpText,
//               SendVersionLine
//   Limits      StartLimitMs, StallLimitMs
//   Exit codes  ExitSent, ExitNotAllSent, ExitCannotStart
//   The run     RunQuSend: from the arguments to the exit code
//   Messages    Say, for the core and the hosts' parts alike
//   Progress    OpenBatchProgress: for the held files
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "list_file.h"
#include "progress_report.h"

// --- Arguments ----------------------------------------------------------------

struct SendArguments {
  enum class Ask { Send, Version, Help, Wrong };
  Ask ask = Ask::Wrong;
  int port = 0;               // 1 to 4
  std::string list_dos_path;  // LISTFILE, without its '@'
};

// `argv[1]` on: "PORT @LISTFILE", or "--version" or "--help" alone; anything
// else is Wrong.
SendArguments ReadSendArguments(int argc, const char* const* argv);

// What a wrong argument is told, on standard error and in the log.
constexpr std::string_view SendUsage =
    "usage: qu_send PORT @LISTFILE   (PORT 1 to 4, LISTFILE a DOS path)";

// --help's text, and --version's line, for standard output.
std::string SendHelpText();
std::string SendVersionLine();

// --- Limits -------------------------------------------------------------------

// How long the caller's terminal has to start receiving.
constexpr std::int64_t StartLimitMs = 20000;
// How long a started transfer may go without an answer from the receiver,
// and how long one write to the line may hang, before it is given up.
constexpr std::int64_t StallLimitMs = 60000;

// --- Exit codes -----------------------------------------------------------------

constexpr int ExitSent = 0;         // every listed file was sent
constexpr int ExitNotAllSent = 1;   // a file skipped, nothing to send, a transfer that failed
constexpr int ExitCannotStart = 2;  // wrong arguments, no line, no list file, no sender

// --- The run ----------------------------------------------------------------------

int RunQuSend(int argc, const char* const* argv);

// --- Messages ---------------------------------------------------------------------

// "qu_send: " and `text` on standard error (as far as it may have it) and in
// the log under the caller's port.
void Say(const std::string& text);

// --- Progress ---------------------------------------------------------------------

ProgressReport OpenBatchProgress(const Choice& choice);
