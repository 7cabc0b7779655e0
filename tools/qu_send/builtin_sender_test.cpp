/*
 * Runs ChooseSender over a table of settings and checks acceptance, the kind chosen and, on
 * refusal, the exact error text.
 */
#include "builtin_sender.h"

#include <gtest/gtest.h>

namespace {

TEST(ChooseSender, TakesSbByDefaultAndBuiltinWhenAskedFor) {
  struct Case {
    const char* setting;
    bool accepted;
    SenderKind kind;
  };
  const Case cases[] = {
      {nullptr, true, SenderKind::Sb},     {"", true, SenderKind::Sb},
      {"sb", true, SenderKind::Sb},        {"builtin", true, SenderKind::Builtin},
      {"Builtin", false, SenderKind::Sb},  {"rz", false, SenderKind::Sb},
      {"builtin ", false, SenderKind::Sb},
  };
  for (const Case& c : cases) {
    const std::string shown = c.setting == nullptr ? "(unset)" : c.setting;
    SenderKind kind = SenderKind::Sb;
    std::string error;
    EXPECT_EQ(ChooseSender(c.setting, kind, error), c.accepted) << shown;
    // The kind is compared only on acceptance, so the Sb in the refused rows, such as "Builtin" or
    // "rz", is a filler.
    if (c.accepted) {
      EXPECT_EQ(kind, c.kind) << shown;
    } else {
      EXPECT_EQ(error, "QU_SENDER=" + shown + " is no sender (sb or builtin)");
    }
  }
}

}  // namespace
