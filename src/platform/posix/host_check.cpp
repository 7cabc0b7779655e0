// The POSIX host's settings in words, for the door's notes and --check:
// ports, the log, the sysop's terminal, and what COMSPEC's program needs.
// Nothing here opens a serial device (a live node may be using it) or
// starts a program.
#include "platform/host_check.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/host_check_words.h"
#include "platform/exec_host.h"
#include "platform/host_check_host.h"
#include "platform/posix/entry_check.h"
#include "platform/posix/host_facts.h"
#include "platform/posix/line_setting.h"
#include "platform/posix/line_type.h"
#include "platform/posix/program_path.h"

namespace {

// getgrgid returns storage that a later lookup may overwrite, so the name is copied at once. A
// group without an entry is shown by its number, gid 1234 as "1234".
std::string GroupName(gid_t gid) {
  const group* entry = getgrgid(gid);
  return entry != nullptr ? std::string(entry->gr_name) : std::to_string(static_cast<long>(gid));
}

// Whether the character device is a terminal, from what Linux tells of it
// in /sys; true where /sys says nothing (a pseudo-terminal, another system).
bool CharacterDeviceIsTerminal(const struct stat& info) {
  // The device numbers name the /sys entry: a serial port at 4:64 gives
  // /sys/dev/char/4:64/subsystem, a link whose target ends in "/tty". /dev/null, at 1:3, belongs
  // to another subsystem and is turned down.
  const std::string node = "/sys/dev/char/" + std::to_string(major(info.st_rdev)) + ":" +
                           std::to_string(minor(info.st_rdev)) + "/subsystem";
  char target[4096];
  const ssize_t n = readlink(node.c_str(), target, sizeof target - 1);
  if (n <= 0) return true;
  // readlink writes no terminating zero, so the length must come from its result.
  const std::string subsystem(target, static_cast<std::size_t>(n));
  return subsystem.ends_with("/tty");
}

// Whether a terminal device can serve, without opening it: "" when it can.
std::string WhyNotATerminal(const std::string& path) {
  // stat follows links, so a stable alias for a serial device is judged by the device it leads to.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  if (!S_ISCHR(info.st_mode) || !CharacterDeviceIsTerminal(info)) return "not a terminal device";
  // AT_EACCESS asks with the effective ids, which are the ones an open would be judged by; the
  // default would use the real ids and could answer differently for a setuid or setgid program.
  if (faccessat(AT_FDCWD, path.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    return "uid " + Uid() + " may not read and write it (its group is " + GroupName(info.st_gid) +
           ")";
  }
  return {};
}

}  // namespace

// Returns the reason the program cannot be started, or an empty string when nothing was found
// against it. The program is looked up by the same HostFindProgram that serves real starts, so
// both agree on which file is meant.
std::string WhyCannotRun(std::string_view program) {
  if (program.empty()) return ProgramNotSet;
  std::string path;
  // Whatever error the lookup gives is worded as "no such file". A name with a slash comes back
  // without being looked at, so it is the stat below that notices when that file is missing.
  if (HostFindProgram(program, path) != 0) return ProgramNotFound(program, std::strerror(ENOENT));
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::strerror(errno);
  // On a directory the execute bits mean the right to search, so the type has to be settled before
  // the right to execute is asked about.
  if (S_ISDIR(info.st_mode)) return "a directory";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (!IsExecutableFile(path) || faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return std::strerror(EACCES);
  }
  return {};
}

// Judges one port from its setting alone. Only a device path is examined further; the other kinds
// are reported as Info, since nothing about them has been tested.
Finding CheckPort(int port) {
  LineSetting setting;
  std::string error;
  if (!ReadLineSetting(port, setting, error))
    return {Verdict::Problem, PortCheckLabel(port) + error};
  const std::string value = EnvValue(LineVariable(port));
  switch (setting.kind) {
    case LineKind::Stdio:
      // An empty value also ends up as stdio; passing the empty text on keeps an unset port
      // distinct from one set explicitly.
      return PortFinding(Verdict::Info, port, value.empty() ? "" : "stdio", StandardIoWords);
    case LineKind::Descriptor:
      return PortFinding(Verdict::Info, port, value, HandedDownWords("descriptor"));
    case LineKind::Tcp:
      return PortFinding(Verdict::Info, port, value,
                         "a connection the door makes at each call (not tried here)");
    case LineKind::Device: {
      const std::string why = WhyNotATerminal(setting.device_path);
      if (!why.empty()) return PortFinding(Verdict::Problem, port, value, why);
      return PortFinding(Verdict::Ok, port, value, "a terminal device (not opened)");
    }
  }
  // Reached only if the kind is none of those handled above. Without a default label in the
  // switch, the compiler can warn when a new LineKind has no case.
  return {Verdict::Problem, PortCheckLabel(port) + UnknownSetting};
}

// Gives no type for an unreadable setting, nor for stdio or a handed-down descriptor, whose
// setting does not say what lies behind it. A device is typed from its path, without being opened.
std::optional<LineType> PortLineType(int port) {
  LineSetting setting;
  std::string error;
  if (!ReadLineSetting(port, setting, error)) return std::nullopt;
  switch (setting.kind) {
    case LineKind::Tcp:
      return LineType::Socket;
    case LineKind::Device:
      return LineTypeOfDevicePath(setting.device_path);
    case LineKind::Stdio:
    case LineKind::Descriptor:
      break;
  }
  return std::nullopt;
}

std::string HostSettingValue(std::string_view name) {
  return EnvValue(name);
}

// An existing log is judged by itself, a missing one by whether it could be created in its
// directory. An empty problem is not enough for success: when the directory is missing too, only
// directory_exists tells.
LogPlace HostLogPlace(const std::string& path) {
  LogPlace place;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) {
    place.exists = true;
    if (S_ISDIR(info.st_mode)) {
      place.problem = std::strerror(EISDIR);
    } else if (!S_ISREG(info.st_mode)) {
      // A device or FIFO may well be writable, so the kind is tested before the write permission.
      place.problem =
          std::string(FileKindName(info.st_mode)) + ", not a regular file: no run would be logged";
    } else if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
      place.problem = "not writable by uid " + Uid();
    }
    return place;
  }
  // errno is still that of the stat above. Only ENOENT means the log may yet be created; an
  // unsearchable directory on the way, for example, gives EACCES and is reported as it stands.
  if (errno != ENOENT) {
    place.problem = std::strerror(errno);
    return place;
  }
  place.directory = ParentOf(path);
  // ENOENT does not tell a missing file from a missing directory, so the directory gets a look of
  // its own. This reuses info, which no longer describes the log.
  place.directory_exists = stat(place.directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  // Creating a file takes both write and search permission on the directory; write alone would not
  // do.
  if (place.directory_exists &&
      faccessat(AT_FDCWD, place.directory.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    place.problem = "uid " + Uid() + " cannot make files in " + place.directory;
  }
  return place;
}

Finding CheckConsole() {
  const std::string path = EnvValue("QU_CONSOLE");
  if (path.empty()) {
    return {Verdict::Info,
            "QU_CONSOLE unset: the screen is drawn on standard output when that is a terminal "
            "other than the caller's line"};
  }
  const std::string why = WhyNotATerminal(path);
  if (!why.empty()) return {Verdict::Problem, "QU_CONSOLE=" + path + ": " + why};
  return {Verdict::Ok, "QU_CONSOLE=" + path + ": a terminal"};
}

// Builds the advice from the running program's own location: for /opt/qu/qu_vyse it names
// /opt/qu/qu_shell. Where /proc cannot tell, the advice names no path.
std::string ComspecToSet() {
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0) return "the qu_shell installed with qu_vyse";
  return "the qu_shell beside this qu_vyse, " +
         ParentOf(std::string(buffer.data(), static_cast<std::size_t>(length))) + "/qu_shell";
}

// Reports on qu_send first and then on the YMODEM sender it would run, so a missing qu_send does
// not hide a problem with the second.
std::vector<Finding> CheckSender(std::string_view comspec) {
  std::vector<Finding> findings;
  // As qu_shell looks for it: on PATH, then beside qu_shell itself.
  std::string sender = FindOnPath("qu_send");
  std::string shell;
  // The place beside the shell is tried only when PATH has no qu_send. An empty comspec makes
  // HostFindProgram fail, which leaves sender empty for SenderFinding to report.
  if (sender.empty() && HostFindProgram(comspec, shell) == 0) {
    const std::string beside = ParentOf(shell) + "/qu_send";
    if (IsExecutableFile(beside)) sender = beside;
  }
  findings.push_back(SenderFinding(sender));
  const std::string sender_kind = EnvValue("QU_SENDER");
  if (sender_kind == "builtin") {
    findings.push_back({Verdict::Ok, "QU_SENDER=builtin: qu_send's own YMODEM sender, no sb"});
    return findings;
  }
  // qu_send refuses any other value and sends nothing.
  if (!sender_kind.empty() && sender_kind != "sb") {
    findings.push_back(
        {Verdict::Problem,
         "QU_SENDER=" + sender_kind + " is no sender (sb or builtin): no icons can be sent"});
    return findings;
  }
  // Only an unset QU_SENDER or "sb" gets this far. Unlike qu_send, sb is looked for on PATH alone.
  const std::string sb = FindOnPath("sb");
  if (sb.empty()) {
    findings.push_back(
        {Verdict::Problem, "sb: not found on PATH; qu_send needs it: install lrzsz"});
  } else {
    findings.push_back({Verdict::Ok, "sb: " + sb + " (lrzsz)"});
  }
  return findings;
}

std::vector<Finding> CheckWhoseRights() {
  // The effective uid decides, as it does in the permission checks above: root passes read and
  // write tests whatever the mode bits say, so those results would not hold for an ordinary user.
  // For anyone else the list is empty.
  if (geteuid() != 0) return {};
  return {{Verdict::Info,
           "this check runs as root, and the rights it found are root's, not the BBS user's "
           "(root may read and write where that user may not): run it as the user the BBS "
           "starts the door as, with the node's settings (sudo -u bbs -E qu_vyse --check, for "
           "a BBS that runs as bbs)"}};
}

// Within 80 columns, as the door's own help.
std::string HostSettingsHelp() {
  // Descriptions start after 29 characters, which leaves 51 for the text of each line. The values
  // and defaults named here repeat what the checks above accept, such as sb or builtin for
  // QU_SENDER, so a change there needs one here.
  return "  QU_DRIVE_C ... QU_DRIVE_Z  the host directory of each DOS drive (C: is /\n"
         "                             when unset)\n"
         "  QU_COM1 ... QU_COM4        each port: stdio (unset), a tty device path, fd:N\n"
         "                             or tcp:HOST:PORT, any of them with ,telnet for\n"
         "                             the caller's own telnet session\n"
         "  COMSPEC                    the command interpreter that starts the sender\n"
         "                             (qu_shell)\n"
         "  QU_SENDER                  the YMODEM sender qu_send runs: sb (unset) or\n"
         "                             builtin\n"
         "  QU_CONSOLE                 a terminal to draw the door's screen on\n"
         "  QU_LOG                     the log file\n";
}

std::string HostDocumentsHelp() {
  return "See qu_vyse(8).";
}
