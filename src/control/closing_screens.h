// Closing screens: the thanks on both screens at the end of a RIPscrip visit.
#pragma once

#include <string_view>

constexpr std::string_view ThanksText = "Thanks for using Quorant Vyse";

// The host setting that asks for a reset-windows command after the closing
// screen, so that the BBS's own screens show again: on when it is "1".
constexpr std::string_view ResetAfterVariable = "QU_RESET_AFTER";

// Framed screen with the thanks text locally; the title scene again with a
// thanks line for the caller, ending with the text-window command, and
// with QU_RESET_AFTER=1 a reset-windows command after it.
void SayGoodbye();
