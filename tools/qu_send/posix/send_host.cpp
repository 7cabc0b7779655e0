// qu_send's host on POSIX (send_host.h): its stop is the door's
// (stop_signals.h), what it sends are private copies of the listed icons
// (staging.h), and its senders are lrzsz's sb behind the relay
// (sb_relay.h), the default, and the built-in one.
#include "qu_send/send_host.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/posix/log_file.h"
#include "platform/posix/program_path.h"
#include "platform/posix/stop_signals.h"
#include "platform/posix/waits.h"
#include "platform/program.h"
#include "qu_send/posix/sb_relay.h"
#include "qu_send/posix/staging.h"
#include "ymodem/posix/ymodem_posix.h"

namespace {

LogFile log_file;
std::string door_log_port;

// The copies of this run.
Staging staging;

}  // namespace

// The stop (the door ending its sender, the BBS ending the door) is taken
// as the door takes its own: SIGTERM and SIGINT recorded and held back
// outside the waits, so that one coming just before a wait still ends it.
void StartSendHost() {
  signal(SIGPIPE, SIG_IGN);
  // A hang-up shows on the line itself (end of file, EIO, POLLHUP).
  signal(SIGHUP, SIG_IGN);
  StartStopSignals();
  HoldWakingSignals();
  log_file = LogFileFromEnvironment();
  door_log_port = LogPortFromEnvironment();
}

// Standard error is /dev/null once it has turned out to be the line.
void SendErrorLine(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

std::string SendLogLine(std::string_view port_label, std::string_view text) {
  std::string why;
  const LogWrite written =
      AppendLogLine(log_file, port_label.empty() ? door_log_port : port_label, text, why);
  return written == LogWrite::FirstFailure ? why : std::string();
}

bool HostChooseSender(SenderKind& kind, std::string& error) {
  if (!ChooseSender(std::getenv("QU_SENDER"), kind, error)) return false;
  if (kind == SenderKind::Sb && FindOnPath("sb").empty()) {
    error = "sb not found on PATH: install lrzsz (Debian package lrzsz), or set QU_SENDER=builtin";
    return false;
  }
  return true;
}

SendEnd SendWithSb(const Choice& choice) {
  return RelayToSb(staging.dir, choice);
}

bool HoldListedFiles(const ListFile& list, Choice& choice, std::string& error) {
  if (!StageFiles(list.dir, ListedPaths(list.content), staging, error,
                  [] { return StopSignal() != 0; })) {
    return false;
  }
  choice.files = staging.files;
  choice.skipped = staging.skipped;
  return true;
}

bool HeldSource(YmodemSender& sender, std::string& error) {
  std::vector<std::string> names;
  for (const ChosenFile& file : staging.files) names.push_back(file.name);
  return SendFilesFromDirectory(staging.dir, names, sender, error);
}

void ReleaseHeld() {
  RemoveStaging(staging);
}

StopEnd HostStopEnd(int stop_signal) {
  return {"stopped by signal " + std::to_string(stop_signal) + "; the copies are removed",
          128 + stop_signal};
}
