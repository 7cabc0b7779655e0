#include "control/setup_check.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "control/configuration.h"
#include "icons/icons.h"
#include "link/drop_file.h"
#include "local/local.h"
#include "platform/dos_files.h"
#include "platform/exec.h"
#include "vyse_version.h"

namespace {

void Add(SetupCheck& check, Verdict verdict, std::string text) {
  check.findings.push_back({verdict, std::move(text)});
}

// The lines of the configuration as a visit reads them; false (with the
// problem added) when they cannot serve.
bool CheckConfiguration(SetupCheck& check, std::vector<ShortString>& lines) {
  const std::string why = WhyNotOpenable(ConfigPath);
  if (!why.empty()) {
    Add(check, Verdict::Problem, "configuration: " + why);
    return false;
  }
  std::string content;
  std::string unreadable;
  if (!ReadFileStart(ConfigPath, ConfigurationReadLimitBytes, content, unreadable)) {
    Add(check, Verdict::Problem, "configuration: " + unreadable);
    return false;
  }
  std::array<UncutLine, ConfigurationLines> uncut;
  std::size_t position = 0;
  for (UncutLine& line : uncut) lines.push_back(TakeTextLine(content, position, line));
  const std::string line_ends = ConfigurationLineEndNote(uncut);
  if (!line_ends.empty()) {
    Add(check, Verdict::Problem, "configuration: " + line_ends);
    return false;
  }
  const auto present = std::count_if(uncut.begin(), uncut.end(),
                                     [](const UncutLine& line) { return !line.past_end; });
  if (present < ConfigurationLines) {
    Add(check, Verdict::Problem,
        "configuration: " + DescribeDosPath(ConfigPath) + ", which has only " +
            std::to_string(present) +
            " lines: line 4 names the drop-file directory and line 5 the icon directory");
    return false;
  }
  Add(check, Verdict::Ok, "configuration: " + DescribeDosPath(ConfigPath) + ", five DOS lines");
  return true;
}

// The port DOOR.SYS names now, 0 when it is not there.
int CheckDropFile(SetupCheck& check, const ShortString& dir) {
  const std::string label = "drop-file directory (configuration line 4): ";
  const ShortString dir_path = WithBackslash(dir);
  const std::string dir_problem = WhyNotDirectory(dir_path.View(), false);
  if (!dir_problem.empty()) {
    Add(check, Verdict::Problem, label + dir_problem);
    return 0;
  }
  Add(check, Verdict::Ok, label + DescribeDosPath(dir_path.View()));
  const ShortString path = DropFilePath(dir);
  bool missing = false;
  const std::string why = WhyNotOpenable(path.View(), &missing);
  if (missing) {
    Add(check, Verdict::Info, "DOOR.SYS: not there now; the BBS writes it for each call");
    return 0;
  }
  if (!why.empty()) {
    Add(check, Verdict::Problem, "DOOR.SYS: " + why);
    return 0;
  }
  std::string content;
  std::string unreadable;
  if (!ReadFileStart(path.View(), 1024, content, unreadable)) {
    Add(check, Verdict::Problem, "DOOR.SYS: " + unreadable);
    return 0;
  }
  std::size_t position = 0;
  const ShortString first = TakeTextLine(content, position);
  const int port = PortFromLine(first);
  if (port > 4) {
    Add(check, Verdict::Problem,
        "DOOR.SYS: line 1 is \"" + std::string(first.View()) + "\": the door has COM1 to COM4");
    return 0;
  }
  Add(check, Verdict::Info,
      "DOOR.SYS: line 1 is \"" + std::string(first.View()) + "\", " +
          (port == 0 ? std::string("a local run without a line")
                     : "port COM" + std::to_string(port)));
  return port;
}

// At most so many of the icon directory's entries that no visit shows are
// named one by one, of each kind.
constexpr std::size_t PassedOverShown = 20;

// Said after the icon directory's line: a sysop who put an icon there that
// no caller will see learns why. A hard link fails the check: it may be any
// file of the file system, and if it was meant as an icon it must become a
// copy to be sent.
void AddPassedOver(SetupCheck& check, const ShortString& icon_dir) {
  const std::vector<PassedOverEntry> passed_over = PassedOverEntries(icon_dir + "*.ICN");
  for (const bool other_names : {true, false}) {
    std::size_t count = 0;
    const Verdict verdict = other_names ? Verdict::Problem : Verdict::Info;
    for (const PassedOverEntry& entry : passed_over) {
      if (entry.other_names != other_names) continue;
      if (++count <= PassedOverShown) Add(check, verdict, entry.text);
    }
    if (count > PassedOverShown) {
      Add(check, verdict,
          "and " + std::to_string(count - PassedOverShown) +
              (other_names ? " more passed over for their other names (hard links)"
                           : " more passed over"));
    }
  }
}

void CheckIconDirectory(SetupCheck& check, const ShortString& icon_dir) {
  const std::string label = "icon directory (configuration line 5): ";
  const std::string why = WhyNotDirectory(icon_dir.View(), true);
  if (!why.empty()) {
    Add(check, Verdict::Problem, label + why);
    return;
  }
  int icons = 0;
  SearchRec match;
  for (int result = FindFirst(icon_dir + "*.ICN", FileAttr::AnyFile, match);
       result == DosError::None; result = FindNext(match)) {
    ++icons;
  }
  if (icons == 0) {
    Add(check, Verdict::Problem,
        label + DescribeDosPath(icon_dir.View()) +
            ", which holds no icons (*.ICN under 8.3 names): every caller is told all are up to "
            "date");
    AddPassedOver(check, icon_dir);
    return;
  }
  Add(check, Verdict::Ok,
      label + DescribeDosPath(icon_dir.View()) + ", " + std::to_string(icons) +
          (icons == 1 ? " icon" : " icons"));
  AddPassedOver(check, icon_dir);
  check.findings.push_back(CheckLockFile(LockFilePath(icon_dir).View()));
}

// What an update on each port's line asks for, said with the port: a sysop
// who bridges a pseudo-terminal or a socket to a modem line without error
// correction learns here that it gets YMODEM-G unless QU_PROTOCOL says
// otherwise.
void AddTransferProtocol(Finding& port_finding, int port, const ShortString& setting) {
  if (port_finding.verdict == Verdict::Problem) return;
  const std::optional<LineType> line = PortLineType(port);
  if (!line && setting.Empty()) {
    port_finding.text += "; updates: " + ProtocolWords(YmodemGProtocol) +
                         " on a socket, pipe or pseudo-terminal, else " +
                         ProtocolWords(YmodemProtocol);
    return;
  }
  const ProtocolChoice choice = ChooseProtocol(setting, line.value_or(LineType::Unknown));
  port_finding.text += "; updates: " + ProtocolWords(choice.protocol) + ", " + choice.why;
}

// Long enough for a loaded machine to start two programs.
constexpr int SenderAnswerLimitMs = 10000;

// The first line of what a program wrote, fit for the sysop's terminal: no
// control characters, at most 80 characters.
std::string FirstLine(std::string_view text) {
  std::string line(text.substr(0, text.find_first_of("\r\n")));
  if (line.size() > 80) line.resize(80);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

// COMSPEC started as a visit starts it, asked for qu_send's version: a
// command interpreter that cannot start qu_send (/bin/sh, which takes "/c"
// for a script's name) is found here, not by a visit that sends nothing.
void CheckComspecStartsSender(SetupCheck& check, const ShortString& comspec) {
  const ShortString tail = SenderVersionTail();
  const ProgramAnswer answer = AskProgram(comspec, tail, SenderAnswerLimitMs);
  const std::string line = FirstLine(answer.output);
  const bool version = line.starts_with(SenderVersionStart);
  const std::string asked = "COMSPEC=" + comspec.Str() + " with \"" + tail.Str() + "\"";
  if (answer.start_error == 0 && !answer.timed_out && answer.exit_code == 0 && version) {
    Add(check, Verdict::Ok, asked + ": " + line);
    return;
  }
  std::string what;
  if (answer.start_error != 0) {
    what = "cannot be started (DOS error " + std::to_string(answer.start_error) + ")";
  } else if (answer.timed_out) {
    what = "gave no answer within " + std::to_string(SenderAnswerLimitMs / 1000) + " seconds";
  } else if (answer.exit_code < 0) {
    what = "ended without an exit code";
  } else {
    what = "gave exit code " + std::to_string(answer.exit_code);
    if (!version) what += " and no version line of qu_send";
  }
  const std::string said = FirstLine(answer.errors.empty() ? answer.output : answer.errors);
  if (!version && !said.empty()) what += " (\"" + said + "\")";
  Add(check, Verdict::Problem,
      asked + " " + what + ": no icons can be sent; set COMSPEC to " + ComspecToSet());
}

void CheckComspec(SetupCheck& check) {
  const ShortString comspec = GetEnv("COMSPEC");
  if (std::string problem = SenderStartProblem(comspec); !problem.empty()) {
    Add(check, Verdict::Problem, std::move(problem));
    return;
  }
  Add(check, Verdict::Ok, "COMSPEC=" + std::string(comspec.View()));
  for (Finding& finding : CheckSender(comspec.View())) check.findings.push_back(finding);
  CheckComspecStartsSender(check, comspec);
}

// The tags are all eight characters wide, so the texts after them line up. The last one is for a
// value outside the enumerators.
std::string_view Tag(Verdict verdict) {
  switch (verdict) {
    case Verdict::Ok:
      return "  OK    ";
    case Verdict::Info:
      return "  info  ";
    case Verdict::Problem:
      return "  FAIL  ";
  }
  return "  ?     ";
}

}  // namespace

SetupCheck CheckSetup() {
  SetupCheck check;
  std::vector<ShortString> lines;
  const bool configured = CheckConfiguration(check, lines);
  const int drop_file_port = configured ? CheckDropFile(check, lines[3]) : 0;
  const ShortString protocol = GetEnv(ProtocolVariable);
  for (int port = 0; port < 4; ++port) {
    Finding finding = CheckPort(port);
    if (port + 1 == drop_file_port) finding.text += " (the port DOOR.SYS names now)";
    AddTransferProtocol(finding, port, protocol);
    check.findings.push_back(finding);
  }
  if (const std::string note = ChooseProtocol(protocol, LineType::Unknown).note; !note.empty()) {
    Add(check, Verdict::Problem, note);
  }
  if (configured) CheckIconDirectory(check, WithBackslash(lines[4]));
  CheckComspec(check);
  check.findings.push_back(CheckLog());
  check.findings.push_back(CheckConsole());
  // Last, beside the verdict that it qualifies.
  for (Finding& finding : CheckWhoseRights()) check.findings.push_back(finding);
  for (const Finding& finding : check.findings) {
    if (finding.verdict == Verdict::Problem) check.exit_code = 1;
  }
  return check;
}

std::string SetupCheckText(const SetupCheck& check) {
  std::string text =
      "Quorant Vyse " + std::string(VyseVersion) + ": what a visit on this node needs\n";
  int problems = 0;
  // Problems are counted from the findings, not taken from exit_code. Both follow the same rule,
  // so a check made by CheckSetup prints "All is well." exactly when its exit code is 0.
  for (const Finding& finding : check.findings) {
    text += Tag(finding.verdict);
    text += finding.text;
    text += '\n';
    if (finding.verdict == Verdict::Problem) ++problems;
  }
  if (problems == 0) {
    text += "All is well.\n";
  } else {
    text += std::to_string(problems) + (problems == 1 ? " problem" : " problems") +
            " (FAIL above): a visit would not work as it should.\n";
  }
  return text;
}
