// The Windows host's settings in words, for the door's notes and --check:
// ports, the log, the console, and what COMSPEC's program needs. Nothing
// here opens a serial port (a live node may be using it) or starts a
// program.
#include "platform/host_check.h"

#include <windows.h>

#include <string>
#include <vector>

#include "platform/common/host_check_words.h"
#include "platform/exec_host.h"
#include "platform/host_check_host.h"
#include "platform/windows/file_names.h"
#include "platform/windows/line_setting.h"
#include "platform/windows/program_path.h"
#include "platform/windows/wide_text.h"

namespace {

// Everything before the last separator, or "." for a bare name, which stands in the current
// directory. A cut at index 2 or less keeps its separator, because a root needs it: "D:\QU.LOG"
// gives "D:\" (plain "D:" would mean the current directory of that drive) and "\QU.LOG" gives "\",
// while "D:\BBS\QU.LOG", cut at 6, gives "D:\BBS".
std::string DirectoryOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) return ".";
  return cut <= 2 ? path.substr(0, cut + 1) : path.substr(0, cut);
}

}  // namespace

// --- Programs -----------------------------------------------------------------

std::string WhyCannotRun(std::string_view program) {
  // HostFindProgram would refuse an empty name too, but as not found; asking first tells an unset
  // program from a missing one.
  if (program.empty()) return ProgramNotSet;
  std::string path;
  if (HostFindProgram(program, path) != 0) return ProgramNotFound(program, "not found");
  return {};
}

// --- Host settings ------------------------------------------------------------

Finding CheckPort(int port) {
  LineSetting setting;
  std::string error;
  if (!ReadLineSetting(port, setting, error))
    return {Verdict::Problem, PortCheckLabel(port) + error};
  const std::string value = EnvValue(LineVariable(port));
  switch (setting.kind) {
    case LineKind::Stdio:
      return PortFinding(Verdict::Info, port, value, StandardIoWords);
    case LineKind::Socket:
    case LineKind::Handle:
      return PortFinding(Verdict::Info, port, value, HandedDownWords("handle"));
    case LineKind::Device: {
      // Asked about, not opened: QueryDosDevice knows the ports there are.
      const std::string name = setting.device_path.substr(4);  // past "\\.\"
      wchar_t target[512];
      // Only success or failure counts here; the text put in target is not used.
      if (QueryDosDeviceW(Widen(name).c_str(), target, 512) == 0) {
        return PortFinding(Verdict::Problem, port, value, "no such port here");
      }
      return PortFinding(Verdict::Ok, port, value, "a serial port (not opened)");
    }
  }
  // Reached only by a kind that no case above handles, since each of them returns.
  return {Verdict::Problem, PortCheckLabel(port) + UnknownSetting};
}

// No value stands both for a setting that cannot be read and for the Stdio and Handle kinds, so a
// caller cannot tell these apart here; CheckPort is what reports the error text.
std::optional<LineType> PortLineType(int port) {
  LineSetting setting;
  std::string error;
  if (!ReadLineSetting(port, setting, error)) return std::nullopt;
  switch (setting.kind) {
    case LineKind::Socket:
      return LineType::Socket;
    case LineKind::Device:
      return LineType::SerialPort;
    case LineKind::Stdio:
    case LineKind::Handle:
      break;
  }
  return std::nullopt;
}

std::string HostSettingValue(std::string_view name) {
  return EnvValue(name);
}

LogPlace HostLogPlace(const std::string& path) {
  LogPlace place;
  DWORD attributes = 0;
  DWORD error = 0;
  if (Attributes(path, attributes, error)) {
    place.exists = true;
    // Asked before the read-only bit, so a directory that also carries that bit is still called a
    // directory.
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      place.problem = "a directory";
    } else if (attributes & FILE_ATTRIBUTE_READONLY) {
      place.problem = "read-only";
    }
    return place;
  }
  // Only a missing last name goes on to the directory check. Any other error, such as a path that
  // leads nowhere, ends here with the system's words, and place.directory stays empty.
  if (error != ERROR_FILE_NOT_FOUND) {
    place.problem = ErrorText(error);
    return place;
  }
  place.directory = DirectoryOf(path);
  // attributes is reused, so the call must come first: when it fails, && keeps the old value from
  // being read.
  place.directory_exists =
      Attributes(place.directory, attributes, error) && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  return place;
}

Finding CheckConsole() {
  // CONOUT$ reaches the console itself even when standard output is redirected to a pipe or file.
  // GetConsoleMode needs the read access; its success, not the mode, is the answer.
  const HANDLE console =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  const bool has_console = console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode);
  if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  return {Verdict::Info, has_console ? "the screen is drawn on this console"
                                     : "no console: the screen is not drawn (QU_CONSOLE is not "
                                       "used on Windows)"};
}

std::string ComspecToSet() {
  wchar_t buffer[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  // A path too long for the buffer is cut short and returns the buffer's size, MAX_PATH, so that
  // length counts as failure and the general advice is given instead of a broken path.
  if (length == 0 || length >= MAX_PATH) return "cmd.exe, or the qu_shell.exe beside qu_vyse.exe";
  return "cmd.exe (with qu_send.exe on PATH), or the qu_shell.exe beside this qu_vyse.exe, " +
         DirectoryOf(Narrow(std::wstring_view(buffer, length))) + "\\qu_shell.exe";
}

std::vector<Finding> CheckSender(std::string_view comspec) {
  std::vector<Finding> findings;
  // As qu_shell.exe looks for it: on PATH, then beside itself.
  std::string sender = FindOnPath("qu_send");
  std::string shell;
  // With COMSPEC at D:\BBS\qu_shell.exe this tries D:\BBS\qu_send with a program suffix. When
  // COMSPEC's program is not found either, sender stays empty and SenderFinding gets it so.
  if (sender.empty() && HostFindProgram(comspec, shell) == 0) {
    sender = WithProgramSuffix(DirectoryOf(shell) + "\\qu_send");
  }
  findings.push_back(SenderFinding(sender, " (its own YMODEM sender)"));
  // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is kept;
  // "C:\Windows\System32\cmd.exe" is cut to "cmd.exe".
  const std::string name = std::string(comspec.substr(comspec.find_last_of("\\/:") + 1));
  if (name.size() >= 7 && (name.substr(0, 7) == "cmd.exe" || name.substr(0, 7) == "CMD.EXE")) {
    findings.push_back({Verdict::Info,
                        "COMSPEC is cmd.exe: it finds qu_send.exe only on PATH or in the current "
                        "directory; qu_shell.exe also looks beside itself"});
  }
  return findings;
}

// An elevated administrator may write where the BBS's user may not (the
// Administrators group in a directory's access list).
std::vector<Finding> CheckWhoseRights() {
  HANDLE token = nullptr;
  // An empty list means either that the process is not elevated or that its token could not be
  // asked; neither is reported.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool elevated =
      GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
      elevation.TokenIsElevated != 0;
  CloseHandle(token);
  if (!elevated) return {};
  return {{Verdict::Info,
           "this check runs as an elevated administrator, and the rights it found are an "
           "administrator's, not the BBS user's: run it as the user the BBS starts the door as, "
           "with the node's settings (runas /user:bbs \"qu_vyse.exe --check\", for a BBS that "
           "runs as bbs)"}};
}

// Within 80 columns, as the door's own help.
std::string HostSettingsHelp() {
  // Descriptions start after 29 characters, and continuation lines are indented by as many spaces
  // to stay in that column.
  return "  QU_DRIVE_C ... QU_DRIVE_Z  the Windows directory of each DOS drive (an\n"
         "                             unset drive is the Windows drive of that letter)\n"
         "  QU_COM1 ... QU_COM4        each port: stdio (unset: pipes or a socket),\n"
         "                             socket:N (a Winsock handle the BBS hands down),\n"
         "                             handle:N (an inherited serial port) or COMn, any\n"
         "                             of them with ,telnet for the caller's own telnet\n"
         "                             session\n"
         "  COMSPEC                    the command interpreter that starts the sender:\n"
         "                             qu_shell.exe (beside qu_send.exe) or cmd.exe\n"
         "  QU_LOG                     the log file\n";
}

std::string HostDocumentsHelp() {
  return "See the door's\ndocuments docs\\windows.md and docs\\host-windows.md.";
}
