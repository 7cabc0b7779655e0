#include <cstdint>
#include <string>

#include "link/serial_link.h"
#include "platform/host_note.h"
#include "platform/serial_port.h"
#include "rip/rip.h"

bool IsRipAnswer(const ShortString& reply) {
  return reply.View().substr(0, RipAnswer.size()) == RipAnswer;
}

bool DetectRip() {
  ShortString reply;
  SendLine("\f");
  SendLine(RipResetWindows());
  SendLine("Testing for RIP terminal Program......");
  SendLine(RipQuery);
  // Keys typed before the query goes out (the caller's Enter after a menu
  // choice, which a BBS may leave on the line) are no answer to it: they are
  // passed over, and everything that comes after the query is the answer,
  // however soon. A refused port (LocalMode) has nothing to pass over.
  if (const std::int16_t typed_ahead = SioRxClear(ServicePort()); typed_ahead > 0) {
    HostLogEntry("detection: " + std::to_string(typed_ahead) +
                 (typed_ahead == 1 ? " byte" : " bytes") + " typed before the query passed over");
  }
  // The reply is read straight from the service: the query must be out.
  FlushLink();
  // The answer ends at the first gap of RipReplyGapTicks. A refusal of the
  // port (LocalMode's index -1) ends it too: waiting on would never see a
  // byte, and the reply so far is judged as it stands.
  for (;;) {
    const std::int16_t received = SioGetByte(ServicePort(), RipReplyGapTicks);
    if (received < 0) break;
    // A zero byte is line noise, not part of any answer; the ShortString
    // drops whatever comes after its 255th character.
    if (received > 0) reply += static_cast<char>(received);
  }
  return IsRipAnswer(reply);
}
