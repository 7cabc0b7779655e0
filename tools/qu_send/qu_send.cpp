#include "qu_send.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "builtin_sender.h"
#include "platform/program.h"
#include "send_host.h"
#include "vyse_version.h"

namespace {

// The port this run's log lines name once the arguments say; until then the
// door's (QU_LOG_PORT), which the host knows.
std::string log_port;

// Whether the door listens for progress records.
bool progress_listened = false;

std::string Plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

bool ReadPort(std::string_view text, int& port) {
  if (text.size() != 1 || text[0] < '1' || text[0] > '4') return false;
  port = text[0] - '0';
  return true;
}

// The receiver's way out of a transfer that will not go on: CAN bytes abort
// it, and the backspaces wipe them from a terminal that shows them.
void CancelTransfer() {
  CancelOnSendLine(false);
}

// A way out before anything was sent: the terminal, asked for the transfer,
// waits in its receive and is let out again.
int NothingSent(const std::string& why) {
  CancelTransfer();
  Say(why + "; nothing sent");
  CloseSendLine();
  return ExitCannotStart;
}

int SendFiles(const Choice& choice, SenderKind kind) {
  std::string names;
  for (const ChosenFile& file : choice.files) names += " " + file.name;
  Say("sending " + Plural(choice.files.size(), "file") + ":" + names);
  const SendEnd sent =
      kind == SenderKind::Builtin ? SendWithBuiltinSender(choice) : SendWithSb(choice);
  TransferEnd end = sent.end;
  // A write cut short by the stop reads like a hang-up; it was the stop.
  if (StopSignal() != 0) end = TransferEnd::Stopped;
  // No draining then: what the host holds goes first, and the caller's
  // terminal is let out of the transfer afterwards (see Send).
  if (end == TransferEnd::Stopped) return ExitNotAllSent;
  DrainSendLine();
  switch (end) {
    case TransferEnd::NoStart:
      // Asked for the transfer, the terminal may still be waiting in its
      // receive without having said so.
      CancelTransfer();
      Say("the caller's terminal did not start receiving within 20 seconds; nothing sent");
      return ExitNotAllSent;
    case TransferEnd::Stalled:
      CancelTransfer();
      Say("the transfer stalled; given up");
      return ExitNotAllSent;
    case TransferEnd::HungUp:
      Say("the caller hung up during the transfer");
      return ExitNotAllSent;
    case TransferEnd::Stopped:
    case TransferEnd::SenderEnded:
      break;
  }
  if (!sent.failure.empty()) {
    // Asked for the transfer, the terminal waits in its receive whether or
    // not it has answered yet.
    CancelTransfer();
    Say("the transfer failed (" + sent.failure + ")");
    return ExitNotAllSent;
  }
  Say("sent " + Plural(choice.files.size(), "file"));
  return ExitSent;
}

int Send(const SendArguments& arguments) {
  log_port = "COM" + std::to_string(arguments.port);
  std::string error;
  if (!OpenSendLine(arguments.port, error)) {
    Say("no line for port " + std::to_string(arguments.port) + ": " + error);
    return ExitCannotStart;
  }
  // From here on the terminal has been asked for the transfer and waits in
  // its receive: every way out that sends nothing lets it out again.
  SenderKind kind = SenderKind::Builtin;
  if (!HostChooseSender(kind, error)) return NothingSent(error);
  progress_listened = OpenProgressOutput();
  ListFile list;
  if (!ReadListFile(arguments.list_dos_path, list, error)) return NothingSent(error);
  // The list is read and closed: the door may delete it and let the next
  // node have its turn while this transfer runs.
  if (progress_listened) WriteProgress(ListReadRecord());
  Choice choice;
  if (!HoldListedFiles(list, choice, error)) return NothingSent(error);
  for (const std::string& message : choice.skipped) Say(message);
  int code = ExitNotAllSent;
  if (StopSignal() != 0) {
    // Stopped while the files were taken: nothing was sent.
  } else if (choice.files.empty()) {
    // The terminal has entered block mode for us: let it out again.
    CancelTransfer();
    Say("nothing to send");
  } else {
    code = SendFiles(choice, kind);
  }
  ReleaseHeld();
  if (const int stop = StopSignal(); stop != 0) {
    CancelOnSendLine(true);
    const StopEnd stopped = HostStopEnd(stop);
    Say(stopped.said);
    CloseSendLine();
    return stopped.exit_code;
  }
  CloseSendLine();
  return code == ExitSent && !choice.skipped.empty() ? ExitNotAllSent : code;
}

}  // namespace

SendArguments ReadSendArguments(int argc, const char* const* argv) {
  SendArguments arguments;
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    arguments.ask = SendArguments::Ask::Version;
  } else if (argc == 2 && std::string_view(argv[1]) == "--help") {
    arguments.ask = SendArguments::Ask::Help;
  } else if (argc == 3 && ReadPort(argv[1], arguments.port) && argv[2][0] == '@' &&
             argv[2][1] != '\0') {
    arguments.ask = SendArguments::Ask::Send;
    arguments.list_dos_path = argv[2] + 1;
  }
  return arguments;
}

std::string SendHelpText() {
  return std::string(SendUsage) +
         "\n"
         "       qu_send --version\n"
         "       qu_send --help\n"
         "Sends the icons that the list file names to the caller on the line that\n"
         "QU_COM<PORT> names, with YMODEM or YMODEM-G batch; the door starts it.\n"
         "See qu_send(1).\n";
}

std::string SendVersionLine() {
  return "qu_send (Quorant Vyse) " + std::string(VyseVersion) + "\n";
}

int RunQuSend(int argc, const char* const* argv) {
  StartSendHost();
  const SendArguments arguments = ReadSendArguments(argc, argv);
  switch (arguments.ask) {
    case SendArguments::Ask::Version:
      std::fputs(SendVersionLine().c_str(), stdout);
      return 0;
    case SendArguments::Ask::Help:
      std::fputs(SendHelpText().c_str(), stdout);
      return 0;
    case SendArguments::Ask::Wrong:
      Say(std::string(SendUsage));
      return ExitCannotStart;
    case SendArguments::Ask::Send:
      break;
  }
  return Send(arguments);
}

void Say(const std::string& text) {
  const std::string line = "qu_send: " + text;
  SendErrorLine(line);
  if (const std::string why = SendLogLine(log_port, line); !why.empty()) {
    SendErrorLine("qu_send: " + why + "; this run is not logged");
  }
}

ProgressReport OpenBatchProgress(const Choice& choice) {
  std::vector<std::int64_t> sizes;
  for (const ChosenFile& file : choice.files) sizes.push_back(file.size);
  return OpenProgressReport(sizes, progress_listened);
}
