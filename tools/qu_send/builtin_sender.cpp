#include "builtin_sender.h"

#include <vector>

bool ChooseSender(const char* setting, SenderKind& kind, std::string& error) {
  const std::string_view value = setting == nullptr ? "" : setting;
  if (value.empty() || value == "sb") {
    kind = SenderKind::Sb;
  } else if (value == "builtin") {
    kind = SenderKind::Builtin;
  } else {
    error = "QU_SENDER=" + std::string(value) + " is no sender (sb or builtin)";
    return false;
  }
  return true;
}

LineEnd SendStaged(const Staging& staging, const TransferLine& line, YmodemSender& sender) {
  std::vector<std::string> names;
  for (const StagedFile& file : staging.files) names.push_back(file.name);
  std::string error;
  if (!SendFilesFromDirectory(staging.dir, names, sender, error)) {
    sender.outcome = SendOutcome::Unreadable;
    sender.failure = error;
    return LineEnd::Finished;
  }
  return RunSender(sender, line);
}
