#include <algorithm>
#include <cstdint>
#include <string>

#include "icons/icons.h"
#include "link/serial_link.h"
#include "local/local.h"
#include "local/local_console.h"
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/exec.h"
#include "platform/file_lock.h"
#include "platform/host_check.h"
#include "platform/host_note.h"
#include "platform/program.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"
#include "rip/rip.h"

namespace {

// File type 4 of the block-transfer request: a batch, its files named by
// the sender.
constexpr std::uint16_t BlockFileType = 4;

bool EqualsIgnoringCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// The protocol goes in the log with its reason, so that a sysop who sees a
// batch fail can tell what was asked for; then the request, which the
// terminal takes only as the last command on its line.
std::uint16_t RequestBlockTransfer() {
  const ProtocolChoice choice =
      ChooseProtocol(GetEnv(ProtocolVariable), SioLineType(ServicePort()));
  if (!choice.note.empty()) HostNote(choice.note);
  HostLogEntry("block-transfer request: " + ProtocolWords(choice.protocol) + ", " + choice.why);
  SendLineEndingCr(RipBlockMode(choice.protocol, BlockFileType, ""));
  return choice.protocol;
}

void SendButtons() {
  SendLine(RipButtonStyle(100, 25, 2, 1798, 6, 15, 3, 10, 2, 3, 0, 6, 9, 3));
  SendLine(RipFontStyle(2, 0, 5));
  SendLine(RipButton(123, 194, 0, 0, 'U', 0, "", "Update now", "u^M"));
  SendLine(RipButtonStyle(100, 25, 2, 1798, 6, 5, 12, 7, 8, 12, 0, 6, 4, 12));
  SendLine(RipButton(366, 194, 0, 0, 'S', 0, "", "Skip update", "s^M"));
}

// The sender trusts the list to name this door's icons, so it must be this
// run's own: never a file that another user put in its place or can write.
void WriteListFile(const ShortString& path) {
  TextFile list;
  CreatePrivateTextFile(list, path);
  for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) {
    const IconRecord& icon = IconEntry(i);
    if (!icon.Current) WriteTextLine(list, Control.IconDir + IconName(icon).View());
  }
  CloseTextFile(list);
}

// How often a waiting node looks again whether its turn has come.
constexpr std::uint16_t LockRetryMs = 500;

// The caller's screen was cleared for the transfer, and the goodbye that
// follows clears it again at once: the reason no icons came is drawn as a
// status text, in the look the catalogue gave them (the clear may have
// reset it), and left up long enough to be read.
constexpr std::string_view NoTurnText = "Node busy, ICON's next visit.";
constexpr std::uint16_t NoTurnShownMs = 4000;

void TellCallerNoTurn() {
  SendStatusLook();
  SendLine(RipStatusBar());
  SendLine(RipStatusText(NoTurnText));
  Delay(NoTurnShownMs);
  EndIfStopped();
}

// Ticks from `since` to now; the count restarts at midnight, and the part
// of a pass that lay before midnight is not counted.
std::uint32_t TicksPassed(std::uint32_t& since) {
  const std::uint32_t now = SioTicks();
  const std::uint32_t passed = now >= since ? now - since : now;
  since = now;
  return passed;
}

// The node's turn at the list file. Another node that shares the icon
// directory may be sending now; this one says so to its sysop and looks
// again without waiting in the lock, so that its caller hanging up, or a
// stop signal, is noticed. False when the turn did not come: the caller
// hung up, or 120 seconds passed.
bool TakeListTurn(const ShortString& lock_path, FileLock& lock) {
  int result = TryLockFile(lock_path, lock);
  if (result == DosError::LockViolation) {
    WriteTextLine("Another node is sending ICON's from " + Control.IconDir.Str() +
                  "; waiting for it.");
  }
  std::uint32_t waited_ticks = 0;
  std::uint32_t since = SioTicks();
  while (result == DosError::LockViolation) {
    if (waited_ticks >= LockWaitTicks) {
      WriteTextLine("Gave up after 120 seconds: another node is still sending ICON's.");
      WriteTextLine("No ICON's sent.");
      TellCallerNoTurn();
      return false;
    }
    Delay(LockRetryMs);
    EndIfStopped();
    if (!CarrierPresent()) {
      WriteTextLine("The caller hung up while waiting; no ICON's sent.");
      return false;
    }
    waited_ticks += TicksPassed(since);
    result = TryLockFile(lock_path, lock);
  }
  if (result != DosError::None) FatalIoError(result, lock_path.View());
  return true;
}

// The sender tells the door when it has read the list, so that the next
// node need not wait for the whole transfer: the door deletes its list at
// once and gives up the node's turn while its own transfer goes on. Called
// inside the host's wait for the sender, so nothing here may end the run: a
// delete that fails keeps the turn, and the list is deleted after the
// sender as before. True when the turn has passed on.
bool PassTurnOn(const ShortString& list_path, FileLock& lock) {
  if (const int error = RemoveFile(list_path); error != DosError::None) {
    HostNote(list_path.Str() + " could not be deleted once the sender had read it (" +
             std::string(DosErrorText(error)) + "); the node keeps its turn until the sender ends");
    return false;
  }
  HostLogEntry("the sender has read " + list_path.Str() +
               "; deleted, and the node's turn passed on while it sends");
  UnlockFile(lock);
  return true;
}

// From the list file's creation to its deletion, under the node's turn: all
// nodes share the one list path, and the turn keeps any node's list from
// meeting another's. A run that ends before the list is gone (a stop signal,
// a failed line, a file error) takes its list file with it, still under the
// lock. Once the turn has passed on, the path may hold the next node's list,
// and this run never touches it again: not after the sender, nor on a stop,
// a hang-up or a failure.
void SendUnderTurn(const ShortString& list_path, const ShortString& comspec, FileLock& lock) {
  bool list_written = false;
  bool turn_passed = false;
  bool sender_ran = false;
  ProgramWatch watch;
  watch.on_list_read = [&list_path, &lock, &turn_passed] {
    turn_passed = PassTurnOn(list_path, lock);
  };
  TransferAsked asked;
  for (std::uint16_t i = 1; i <= Icons.IconCount; ++i) {
    if (!IconEntry(i).Current) ++asked.listed;
  }
  try {
    WriteListFile(list_path);
    list_written = true;
    asked.protocol = RequestBlockTransfer();
    const ShortString tail = SenderTail(Link.PortNumber, list_path);
    // The request is on the line before the sender starts answering it.
    FlushLink();
    sender_ran = true;
    asked.start_error = Exec(comspec, tail, watch);
    if (!turn_passed) {
      list_written = false;
      EraseFile(list_path);
    }
  } catch (const ProgramEnd&) {
    if (list_written && !turn_passed) RemoveFile(list_path);
    UnlockFile(lock);
    if (sender_ran) HostLogEntry(TransferOutcomeText(asked, watch));
    throw;
  }
  UnlockFile(lock);
  HostLogEntry(TransferOutcomeText(asked, watch));
}

}  // namespace

bool AcceptsUpdate(const ShortString& answer) {
  // A terminal that ends its lines with CR LF leaves the LF of its previous
  // line in front of the answer.
  std::size_t at = 0;
  while (at < answer.Size() && answer[at] == '\n') ++at;
  if (at == answer.Size()) return false;
  char first = answer[at];
  if (first >= 'a' && first <= 'z') first = static_cast<char>(first - 32);
  return first == 'U';
}

std::uint16_t LineProtocol(LineType line) {
  switch (line) {
    case LineType::Socket:
    case LineType::Pipe:
    case LineType::PseudoTerminal:
      return YmodemGProtocol;
    case LineType::TerminalDevice:
    case LineType::SerialPort:
    case LineType::Unknown:
      break;
  }
  return YmodemProtocol;
}

ProtocolChoice ChooseProtocol(const ShortString& setting, LineType line) {
  ProtocolChoice choice;
  const std::string given = std::string(ProtocolVariable) + "=" + setting.Str();
  if (setting.Empty()) {
    choice.protocol = LineProtocol(line);
    choice.why = "the line is " + LineTypeWords(line);
  } else if (EqualsIgnoringCase(setting.View(), "ymodem")) {
    choice.why = "as " + given + " says";
  } else if (EqualsIgnoringCase(setting.View(), "ymodem-g")) {
    choice.protocol = YmodemGProtocol;
    choice.why = "as " + given + " says";
  } else {
    choice.why = "since " + given + " is no protocol the door knows";
    choice.note = std::string(ProtocolVariable) + "=\"" + setting.Str() +
                  "\": expected ymodem or ymodem-g; YMODEM (protocol 5) is used";
  }
  return choice;
}

std::string LineTypeWords(LineType line) {
  switch (line) {
    case LineType::Socket:
      return "a socket";
    case LineType::Pipe:
      return "a pipe";
    case LineType::PseudoTerminal:
      return "a pseudo-terminal";
    case LineType::TerminalDevice:
      return "a terminal device that is no pseudo-terminal";
    case LineType::SerialPort:
      return "a serial port";
    case LineType::Unknown:
      break;
  }
  return "of a kind the host cannot tell";
}

namespace {

std::string Exited(const TransferAsked& asked, const ProgramWatch& watch) {
  if (asked.start_error != 0) {
    return "COMSPEC could not be started (DOS error " + std::to_string(asked.start_error) + ")";
  }
  if (watch.ended_by != 0) return "COMSPEC ended by signal " + std::to_string(watch.ended_by);
  if (watch.exit_code < 0) return "COMSPEC did not end by itself";
  return "COMSPEC exit code " + std::to_string(watch.exit_code);
}

}  // namespace

std::string TransferOutcomeText(const TransferAsked& asked, const ProgramWatch& watch) {
  std::string text = "transfer: " + Exited(asked, watch);
  const SenderReport& report = watch.report;
  const bool exited_well = asked.start_error == 0 && watch.ended_by == 0 && watch.exit_code == 0;
  // A sender that says nothing of the files it sent whole (another COMSPEC
  // program, an older qu_send) leaves only its exit code to go by: what it
  // sent, if anything, the door cannot tell.
  const bool counts_files = report.list_read || !report.whole.empty();
  if (!counts_files) return text;
  const int whole = std::min<int>(static_cast<int>(report.whole.size()), asked.listed);
  if (whole == 0) {
    text += "; no icon reached the caller";
  } else {
    text += "; " + std::to_string(whole) + " of " + std::to_string(asked.listed) +
            (asked.listed == 1 ? " icon" : " icons") + " sent whole";
  }
  const bool failed = !exited_well || whole < asked.listed;
  if (!failed || report.under_way.empty()) return text;
  text += "; " + report.under_way + " failed";
  // A streamed batch cannot send a block again: it ends at the first one
  // that fails, and nothing after it goes.
  if (asked.protocol == YmodemGProtocol && whole + 1 < asked.listed) {
    text += ", and the rest of the streamed batch was not sent";
  }
  return text;
}

std::string ProtocolWords(std::uint16_t protocol) {
  return std::string(protocol == YmodemGProtocol ? "YMODEM-G" : "YMODEM") + " (protocol " +
         std::to_string(protocol) + ")";
}

ShortString ListFilePath(const ShortString& icon_dir) {
  return icon_dir + ListFileName;
}

ShortString LockFilePath(const ShortString& icon_dir) {
  return icon_dir + LockFileName;
}

ShortString SenderTail(std::int16_t port_number, const ShortString& list_file_path) {
  return ShortString("/c ") + SenderProgram + " " + std::to_string(port_number) + " @" +
         list_file_path.View();
}

ShortString SenderVersionTail() {
  return ShortString("/c ") + SenderProgram + " --version";
}

std::string SenderStartProblem(const ShortString& comspec) {
  if (comspec.Empty()) return "COMSPEC is not set: no icons can be sent";
  const std::string why = WhyCannotRun(comspec.View());
  if (why.empty()) return {};
  return "COMSPEC=" + std::string(comspec.View()) + ": " + why + ": no icons can be sent";
}

void OfferUpdate() {
  SendLine(RipStatusBar());
  SendLine(RipStatusText("Your ICON's need updated."));
  SendButtons();
  // A line that fails ends the run before the sysop is shown the offer, and
  // before this node takes its turn and writes its list file.
  FlushLink();
  WriteStatus("Your ICON's need updating......" + std::string(16, ' '));
  WritePrompt("(U)pdate now              (S)kip update");

  if (!AcceptsUpdate(ReceiveLine())) {
    NoteRunOutcome("skipped", true);
    return;
  }

  SetTextAttribute(PlainAttr);
  ClearScreen();
  SendLine(RipResetWindows());
  FlushLink();
  // Asked for a transfer that never comes, the caller's terminal would sit
  // in its receive (RIPterm then wants a key at the caller's end): without
  // a program to start, no transfer is asked for.
  const ShortString comspec = GetEnv("COMSPEC");
  if (const std::string problem = SenderStartProblem(comspec); !problem.empty()) {
    HostNote(problem);
    return;
  }
  FileLock lock;
  if (!TakeListTurn(LockFilePath(Control.IconDir), lock)) return;
  SendUnderTurn(ListFilePath(Control.IconDir), comspec, lock);
}
