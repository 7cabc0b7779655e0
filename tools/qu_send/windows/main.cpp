// qu_send.exe: the door's external sender on a Windows host.
//
//   qu_send PORT @LISTFILE
//
// Sends the icons that the list file names to the caller on the line that
// QU_COM<PORT> names (a socket, a serial port, an inherited handle or the
// standard handles), with its own YMODEM batch sender: CRC-16, 1K blocks,
// block 0 with the upper-case DOS name, the size and the DOS date-time, the
// same start and stall limits, messages and exit codes as on POSIX. lrzsz
// has no Windows build; the protocol is tools/ymodem's. Messages go to
// standard error, never to the line.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/windows/entry_check.h"
#include "platform/windows/file_names.h"
#include "platform/windows/line_setting.h"
#include "platform/windows/log_file.h"
#include "platform/windows/serial_line.h"
#include "platform/windows/windows_host.h"
#include "qu_send/list_file.h"
#include "ymodem/windows/ymodem_windows.h"

namespace {

constexpr int ExitSent = 0;
constexpr int ExitNotAllSent = 1;
constexpr int ExitCannotStart = 2;

bool quiet = false;  // standard error may be the caller's line
LogFile log_file;
std::string log_port;

// Every message goes to the log (QU_LOG) under the caller's port, and to
// standard error unless that may be the caller's line.
void Say(const std::string& text) {
  std::string why;
  const bool log_failed =
      AppendLogLine(log_file, log_port, "qu_send: " + text, why) == LogWrite::FirstFailure;
  if (quiet) return;
  std::fprintf(stderr, "qu_send: %s\n", text.c_str());
  if (log_failed) std::fprintf(stderr, "qu_send: %s; this run is not logged\n", why.c_str());
  std::fflush(stderr);
}

bool ReadPort(const char* text, int& port) {
  if (text[0] < '1' || text[0] > '4' || text[1] != '\0') return false;
  port = text[0] - '0';
  return true;
}

// Nothing may reach the caller's line except the protocol: on a stdio line
// a standard error that is not the console or a file may be the line.
bool StderrMayBeTheLine(const LineSetting& setting) {
  if (setting.kind != LineKind::Stdio) return false;
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return !GetConsoleMode(handle, &mode) && GetFileType(handle) != FILE_TYPE_DISK;
}

// The checked file the sender has open; closed by the sender, or when the
// last copy of the source goes with the sender record.
struct OpenIcon {
  HANDLE handle = INVALID_HANDLE_VALUE;
  void Close() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
  }
  ~OpenIcon() { Close(); }
};

// Opens the checked file and gives the size of the handle that will be read;
// false when it is gone, is no longer the file that was checked, or cannot be
// looked at.
bool OpenChecked(const EntryCheck& entry, OpenIcon& icon, std::int64_t& size) {
  icon.Close();
  icon.handle = OpenCheckedFile(entry);
  if (icon.handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(icon.handle, &info)) {
    icon.Close();
    return false;
  }
  size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                   info.nFileSizeLow);
  return true;
}

// Up to `max` bytes from `offset`, fewer only where the file ends.
bool ReadCheckedAt(const OpenIcon& icon, std::int64_t offset, std::size_t max, std::string& bytes) {
  bytes.resize(max);
  std::size_t got = 0;
  while (got < max) {
    const auto at = static_cast<std::uint64_t>(offset) + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD count = 0;
    if (!ReadFile(icon.handle, bytes.data() + got, static_cast<DWORD>(max - got), &count, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return false;
    }
    if (count == 0) break;
    got += count;
  }
  bytes.resize(got);
  return true;
}

std::string ParentOf(const std::string& host_path) {
  const std::size_t cut = host_path.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".") : host_path.substr(0, cut);
}

std::string LastName(const std::string& host_path) {
  const std::size_t cut = host_path.find_last_of("\\/");
  return cut == std::string::npos ? host_path : host_path.substr(cut + 1);
}

// Which directory a path is, whatever it is called: its volume and index.
struct DirectoryIdentity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  bool operator==(const DirectoryIdentity&) const = default;
};

bool IdentifyDirectory(const std::string& host_path, DirectoryIdentity& identity) {
  const HANDLE handle = CreateFileW(Win32Path(host_path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool described = GetFileInformationByHandle(handle, &info) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  CloseHandle(handle);
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return described;
}

struct ListFile {
  std::string content;
  std::string dir;  // the host directory that holds it: only its icons may be sent
  DirectoryIdentity dir_identity;
};

// The door makes the list afresh for itself alone (CreatePrivateTextFile):
// a file that anyone else put in its place, or can change, is not read.
bool ReadListFile(const std::string& dos_path, ListFile& list, std::string& error) {
  std::string host_path;
  if (MapDosPath(dos_path, host_path) != DosError::None) {
    error = "list file " + dos_path + " not found";
    return false;
  }
  const std::string dir = ParentOf(host_path);
  const EntryCheck entry = CheckEntry(dir, LastName(host_path));
  if (entry.kind == EntryKind::Gone) {
    error = "list file " + dos_path + " not found";
    return false;
  }
  const std::string refused = "list file " + dos_path + " (" + host_path + ") refused: ";
  if (entry.kind != EntryKind::File || entry.target != JoinHost(dir, LastName(host_path))) {
    error = refused + (entry.kind == EntryKind::Directory ? std::string("it is a directory")
                       : entry.kind == EntryKind::File    ? std::string("it is a link")
                                                          : "it is " + entry.why);
    return false;
  }
  const HANDLE file = OpenCheckedFile(entry);
  if (file == INVALID_HANDLE_VALUE) {
    error = "cannot read list file " + dos_path + " (" + host_path + ")";
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  std::string why;
  if (!GetFileInformationByHandle(file, &info)) {
    why = "it cannot be looked at";
  } else {
    why = ListFileShapeNote(
        info.nNumberOfLinks,
        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    if (why.empty()) why = WhyNotPrivate(file);
  }
  if (!why.empty()) {
    CloseHandle(file);
    error = refused + why;
    return false;
  }
  list.content.clear();
  char buffer[16384];
  bool read = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr) ||
        list.content.size() + got > ListFileLimitBytes) {
      read = false;
      break;
    }
    if (got == 0) break;
    list.content.append(buffer, got);
  }
  CloseHandle(file);
  list.dir = dir;
  if (!read || !IdentifyDirectory(list.dir, list.dir_identity)) {
    error = "cannot read list file " + dos_path + " (" + host_path + ")";
    return false;
  }
  return true;
}

struct Listed {
  std::vector<EntryCheck> entries;   // beside sender.files
  std::vector<std::string> skipped;  // a message for each listed file not sent
};

// The files to send, under their DOS names with their DOS date-times. Only
// what the door's catalogue could have listed: an icon (IsIconName) of the
// list file's own directory, never a path elsewhere on the drive, and by
// the catalogue's rule: only the icon directory's own files, and a link
// only when what it leads to is a file in the icon directory or below it
// (that file is sent under the link's name); a name listed twice is sent
// once.
void ChooseFiles(const ListFile& list, const std::vector<std::string>& dos_paths,
                 YmodemSender& sender, Listed& listed) {
  std::set<std::string> names;
  for (const std::string& dos_path : dos_paths) {
    const std::string name = DosFileName(dos_path);
    std::string host_path;
    if (name.empty() || MapDosPath(dos_path, host_path) != DosError::None) {
      listed.skipped.push_back(dos_path + " not found; skipped");
      continue;
    }
    DirectoryIdentity parent;
    if (!IdentifyDirectory(ParentOf(host_path), parent) || !(parent == list.dir_identity)) {
      listed.skipped.push_back(dos_path + " is not in the list file's directory; refused");
      continue;
    }
    const std::string host_name = LastName(host_path);
    if (!IsIconName(host_name)) {
      listed.skipped.push_back(dos_path + " is not an icon (an 8.3 name *.ICN); refused");
      continue;
    }
    const EntryCheck entry = CheckEntry(list.dir, host_name);
    switch (entry.kind) {
      case EntryKind::Gone:
        listed.skipped.push_back(dos_path + " not found; skipped");
        continue;
      case EntryKind::Directory:
        listed.skipped.push_back(dos_path + " is not a file; skipped");
        continue;
      case EntryKind::Refused:
        listed.skipped.push_back(dos_path + " is " + entry.why + "; skipped");
        continue;
      case EntryKind::File:
        break;
    }
    if (!names.insert(name).second) continue;
    const BY_HANDLE_FILE_INFORMATION& info = entry.target_info;
    SendFile file;
    file.name = name;
    file.size = (static_cast<std::int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    file.mtime_s = DosModificationTime(FileTimeToUnix(info.ftLastWriteTime));
    sender.files.push_back(file);
    listed.entries.push_back(entry);
  }
}

std::string Plural(std::size_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The terminal has been asked for the transfer and waits in its receive
// whether or not it has answered yet: every way out that sends nothing lets
// it out again (a stop with a shorter wait, as the door's grace is short).
void CancelTransfer(LineState& line, int limit_ms = 5000) {
  WriteAllToLine(line, CancelSequence, limit_ms);
}

constexpr int StopCancelLimitMs = 1000;

int SendFiles(LineState& line, YmodemSender& sender, const Listed& listed) {
  std::string names;
  for (const SendFile& file : sender.files) names += " " + file.name;
  Say("sending " + Plural(sender.files.size(), "file") + ":" + names);
  auto icon = std::make_shared<OpenIcon>();
  sender.source.open = [&listed, icon](std::size_t index, std::int64_t& size) {
    return index < listed.entries.size() && OpenChecked(listed.entries[index], *icon, size);
  };
  sender.source.read = [icon](std::int64_t offset, std::size_t max, std::string& bytes) {
    return ReadCheckedAt(*icon, offset, max, bytes);
  };
  sender.source.close = [icon] { icon->Close(); };
  const LineEnd end = RunSender(sender, LineTransfer(line, sender.limits.stall_ms));
  switch (end) {
    case LineEnd::HungUp:
      Say("the caller hung up during the transfer");
      return ExitNotAllSent;
    case LineEnd::Stopped:
      CancelTransfer(line, StopCancelLimitMs);
      Say("stopped");
      return ExitNotAllSent;
    case LineEnd::Finished:
      break;
  }
  switch (sender.outcome) {
    case SendOutcome::Sent:
      Say("sent " + Plural(sender.files.size(), "file"));
      return ExitSent;
    case SendOutcome::NoStart:
      CancelTransfer(line);
      Say("the caller's terminal did not start receiving within 20 seconds; nothing sent");
      return ExitNotAllSent;
    case SendOutcome::Stalled:
      CancelTransfer(line);
      Say("the transfer stalled; given up");
      return ExitNotAllSent;
    default:
      CancelTransfer(line);
      Say("the transfer failed (" + SendOutcomeText(sender) + ")");
      return ExitNotAllSent;
  }
}

}  // namespace

int main(int argc, char** argv) {
  StartStopHandling();
  log_file = LogFileFromEnvironment();
  log_port = LogPortFromEnvironment();
  int port = 0;
  if (argc != 3 || !ReadPort(argv[1], port) || argv[2][0] != '@' || argv[2][1] == '\0') {
    Say("usage: qu_send PORT @LISTFILE   (PORT 1 to 4, LISTFILE a DOS path)");
    return ExitCannotStart;
  }
  LineSetting setting;
  LineState line;
  std::string error;
  if (!ReadLineSetting(port - 1, setting, error) || !OpenLineState(setting, line, error)) {
    Say("no line for port " + std::to_string(port) + ": " + error);
    return ExitCannotStart;
  }
  quiet = StderrMayBeTheLine(setting);

  ListFile list;
  if (!ReadListFile(argv[2] + 1, list, error)) {
    CancelTransfer(line);
    Say(error + "; nothing sent");
    CloseLineState(line);
    return ExitCannotStart;
  }
  YmodemSender sender;
  Listed listed;
  ChooseFiles(list, ListedPaths(list.content), sender, listed);
  for (const std::string& message : listed.skipped) Say(message);
  int code = ExitNotAllSent;
  if (sender.files.empty()) {
    // The terminal has entered block mode for us: let it out again.
    CancelTransfer(line);
    Say("nothing to send");
  } else {
    code = SendFiles(line, sender, listed);
  }
  CloseLineState(line);
  return code == ExitSent && !listed.skipped.empty() ? ExitNotAllSent : code;
}
