// Closing screens: the thanks on both screens at the end of a RIPscrip visit.
#pragma once

#include <string_view>

constexpr std::string_view ThanksText = "Thanks for using Quorant Vyse";

// Framed screen with the thanks text locally; the title scene again with a
// thanks line for the caller, ending with the text-window command.
void SayGoodbye();
