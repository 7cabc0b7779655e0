// What each host's qu_send implements under the core (qu_send.h): the
// caller's line, its messages' way out, how it reads the list file and holds
// the files it sends, its senders, where progress goes and how a stop ends
// the run. The core decides what is sent, what is said and the exit code;
// the stop itself is the platform's (StopSignal, platform/program.h). Each
// host's files are in tools/qu_send/<host>/.
//
//   Start      StartSendHost
//   Messages   SendErrorLine, SendLogLine
//   Line       OpenSendLine, CancelOnSendLine, DrainSendLine, CloseSendLine,
//              SendTransferLine
//   Senders    HostChooseSender, SendWithSb
//   Files      ReadListFile, HoldListedFiles, HeldSource, ReleaseHeld
//   Progress   OpenProgressOutput, WriteProgress
//   Stop       HostStopEnd
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "builtin_sender.h"
#include "list_file.h"
#include "ymodem/line_transfer.h"
#include "ymodem/ymodem.h"

// --- Start ------------------------------------------------------------------

// Before anything else: the host's stop handling and its log.
void StartSendHost();

// --- Messages ---------------------------------------------------------------

// One line for standard error, unless that may be the caller's line.
void SendErrorLine(std::string_view text);

// One line for the log (QU_LOG) under `port_label` ("COM2"; empty: the
// door's, QU_LOG_PORT): the first failure's words ("QU_LOG=/x/vyse.log:
// ..."), else empty (written, no log, or an earlier failure).
std::string SendLogLine(std::string_view port_label, std::string_view text);

// --- Line -------------------------------------------------------------------

// Opens the line that QU_COM<port> names (port 1 to 4) as this run's one
// line; false with why ("QU_COM2=fd:99: descriptor 99 is not open").
bool OpenSendLine(int port, std::string& error);

// The cancel sequence on the line, within the host's limit for it. After a
// stop (`after_stop`) within a short limit, and the stop notwithstanding:
// whoever sent it waits for the end, and may not wait long.
void CancelOnSendLine(bool after_stop);

// After a transfer: the last bytes leave before the door takes the line back.
void DrainSendLine();

void CloseSendLine();

// The line the built-in sender runs over, each write held to
// `limits.stall_ms`.
TransferLine SendTransferLine(const SenderLimits& limits);

// --- Senders ----------------------------------------------------------------

// Which sender this host runs; false with why. POSIX: QU_SENDER's choice,
// sb only where it is found on PATH; Windows: the built-in one alone.
bool HostChooseSender(SenderKind& kind, std::string& error);

// lrzsz's sb behind the relay, on the held files (a host without lrzsz never
// chooses it).
SendEnd SendWithSb(const Choice& choice);

// --- Files ------------------------------------------------------------------

// Reads the list file named by a DOS path ("C:\ICONS\QU_VYSE.LST") by the
// host's rules: only this user's own private file, as the door leaves it;
// false with the message.
bool ReadListFile(std::string_view dos_path, ListFile& list, std::string& error);

// Takes into the host's hold the listed files that ChooseListed lets
// through (POSIX: private copies; Windows: the checked entries). False with
// the message when nothing can be held at all.
bool HoldListedFiles(const ListFile& list, Choice& choice, std::string& error);

// Gives `sender` the held files, in order, and where it reads them, a block
// at a time; false with why.
bool HeldSource(YmodemSender& sender, std::string& error);

// Lets go of the held files (POSIX: the copies are removed).
void ReleaseHeld();

// --- Progress ---------------------------------------------------------------

// Whether anyone listens for progress records.
bool OpenProgressOutput();

// One record, whole or not at all, never waiting.
void WriteProgress(std::string_view record);

// --- Stop -------------------------------------------------------------------

struct StopEnd {
  std::string said;  // the message
  int exit_code;
};

// How a run that `stop_signal` stopped ends.
StopEnd HostStopEnd(int stop_signal);
