#include "link/serial_link.h"

#include <string>

#include "link/drop_file.h"
#include "local/copyright.h"
#include "local/local_console.h"
#include "platform/console.h"
#include "platform/host_note.h"
#include "platform/program.h"
#include "platform/serial_port.h"

LinkState Link;

namespace {

// A local run has no line whose one-tick wait paces ReceiveLine, so the
// keyboard wait does. A tick is 54.9 ms: rounding down keeps the idle test
// running at least once a tick.
constexpr int KeyWaitMs = 54;

constexpr std::uint8_t Backspace = 8;
constexpr std::uint8_t Nul = 0;
constexpr std::uint8_t Cr = 13;

void SendBytes(const ShortString& text) {
  if (Link.LocalMode) return;
  for (char c : text.View()) {
    Link.LinkStatus = SioPutByte(ServicePort(), static_cast<std::uint8_t>(c));
    if (Link.LinkStatus < 0) LinkFailure(FailureLabel::SendString);
  }
}

ShortString WithLineEnd(const ShortString& text) {
  return text + "\r\n";
}

// The carrier as the service reports it, on a line already flushed.
bool CarrierOnLine() {
  if (Link.LocalMode) return true;
  Link.LinkStatus = SioCarrier(ServicePort());
  if (Link.LinkStatus < 0) LinkFailure(FailureLabel::Carrier);
  return Link.LinkStatus != 0;
}

}  // namespace

void OpenLink(const ShortString& drop_file_dir) {
  ReadDropFile(drop_file_dir);
  SetLogPort(Link.PortNumber);
  if (Link.LocalMode) return;
  Link.LinkStatus = SioRxBuf(ServicePort(), Link.ReceiveBuffer.data(), BufferSizeCode);
  if (Link.LinkStatus < 0) LinkFailure(FailureLabel::Buffer);
  Link.LinkStatus = SioReset(ServicePort(), KeepPortSettings);
  if (Link.LinkStatus < 0) LinkFailure(FailureLabel::SioReset);
  Link.LinkStatus = SioFlow(ServicePort(), CtsWait);
  if (Link.LinkStatus < 0) LinkFailure(FailureLabel::SioFlow);
}

void CloseLink() {
  if (Link.LocalMode) return;
  FlushLink();
  Link.LinkStatus = SioClose(ServicePort());
  if (Link.LinkStatus < 0) LinkFailure(FailureLabel::ComDone);
}

void SendString(const ShortString& text) {
  SendBytes(text);
}

void SendLine(const ShortString& text) {
  SendBytes(WithLineEnd(text));
}

// RIPscrip's block-transfer request ends at its carriage return, and the
// transfer's first byte is the very next one: an LF there would be taken
// for it (RIPterm then misses the first file's header).
void SendLineEndingCr(const ShortString& text) {
  SendBytes(text + "\r");
}

void SendLineEcho(const ShortString& text) {
  const ShortString line = WithLineEnd(text);
  for (char c : line.View()) {
    if (!Link.LocalMode) {
      Link.LinkStatus = SioPutByte(ServicePort(), static_cast<std::uint8_t>(c));
      if (Link.LinkStatus < 0) LinkFailure(FailureLabel::SendString);
      // The sysop sees only what the caller was sent: each character is on
      // the line before it is shown. A few lines a visit, so a write each
      // costs nothing that matters.
      FlushLink();
    }
    WriteText(std::string_view(&c, 1));
  }
}

void FlushLink() {
  if (Link.LocalMode) return;
  Link.LinkStatus = SioFlush(ServicePort());
  // A port the service refuses (not enabled, a bad port) is not a send that
  // failed: the operation that follows reports it under its own label.
  if (Link.LinkStatus == SioCode::Timeout) LinkFailure(FailureLabel::SendString);
}

ShortString ReceiveLine() {
  ShortString line;
  std::uint32_t last_activity_ticks = SioTicks();
  // No answer is awaited unsent. Nothing in the loop sends, so the line
  // needs no flush again before each byte.
  FlushLink();
  Link.LinkStatus = -1;
  while (Link.LinkStatus != Cr && CarrierOnLine()) {
    if (SioTicks() < last_activity_ticks) last_activity_ticks = 0;  // midnight
    if (SioTicks() > last_activity_ticks + IdleLimit) HangUpAndExit();
    if (!Link.LocalMode) {
      Link.LinkStatus = SioGetByte(ServicePort(), ReceiveWait);
      if (Link.LinkStatus < -1) LinkFailure(FailureLabel::GetString);
    } else {
      Link.LinkStatus = -1;
      WaitForKey(KeyWaitMs);
    }
    if (KeyPressed()) {
      Link.LinkStatus = ReadKey();
      last_activity_ticks = SioTicks();
    }
    if (Link.LinkStatus == -1) continue;
    last_activity_ticks = SioTicks();
    switch (Link.LinkStatus) {
      case Backspace:
        line.PopBack();
        break;
      case Nul:
      case Cr:
        break;
      default:
        line += static_cast<char>(Link.LinkStatus);
        break;
    }
  }
  return line;
}

bool CarrierPresent() {
  // The carrier is asked about a line that has everything sent so far.
  FlushLink();
  return CarrierOnLine();
}

void HangUpAndExit() {
  NoteRunOutcome("idle hang-up");
  if (!Link.LocalMode) Link.LinkStatus = SioSetDtr(ServicePort(), 'C');
  CloseLink();
  EndProgram(0);
}

void LinkFailure(std::string_view label) {
  NoteRunOutcome("fatal stop: Unrecoverable communications error. " +
                 std::to_string(Link.LinkStatus) + " " +
                 std::string(SioErrorMessage(Link.LinkStatus)) + " " + std::string(label));
  ClearScreen();
  Alarm();
  WriteLines({"Unrecoverable communications error.", "Program terminating.", CopyrightLine,
              std::to_string(Link.LinkStatus)});
  SioErrorText(Link.LinkStatus);
  WriteTextLine(label);
  // Released here rather than through CloseLink: a port that never came up
  // fails its release too, and that second failure must not replace the
  // report on the screen.
  if (!Link.LocalMode) SioClose(ServicePort());
  EndProgram(0);
}
