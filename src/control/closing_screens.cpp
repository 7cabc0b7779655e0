#include "control/closing_screens.h"

#include "link/serial_link.h"
#include "local/local_console.h"
#include "platform/exec.h"
#include "rip/rip.h"

namespace {

constexpr RipPoint ThanksPos{75, 53};
constexpr std::uint16_t ThanksFont = 1, ThanksDirection = 0, ThanksSize = 4;
constexpr std::uint16_t ThanksColor = 10;

}  // namespace

void SayGoodbye() {
  ShowLocalScreen();
  WriteStatus(ThanksText);
  SendLine(RipResetWindows());
  SendTitleScene();
  SendLine(RipFontStyle(ThanksFont, ThanksDirection, ThanksSize));
  SendLine(RipColor(ThanksColor));
  SendLine(RipTextXY(ThanksPos.x, ThanksPos.y, ThanksText));
  // Leaves the caller's terminal with its text window as the title
  // sequence set it up, now closed by a line end.
  SendLine(RipTextWindow(0, 0, 0, 0, 1, 1));
  // A BBS that does not speak RIPscrip never resets that window of nothing,
  // and its screens after the door would arrive unseen.
  if (GetEnv(ResetAfterVariable).View() == "1") SendLine(RipResetWindows());
}
