// What the host can tell a sysop about its own settings: for the notes that
// say what to fix when a visit goes wrong, and for `qu_vyse --check`. None
// of it opens a serial device, starts a program or writes a file.
//
//   Finding           OK, a piece of information, or a problem, in words
//   Files             DescribeDosPath, HostPathOf, WhyNotOpenable, WhyNotDirectory,
//                     ReadFileStart, CheckLockFile
//   Programs          WhyCannotRun, ComspecToSet
//   Host settings     CheckPort, PortLineType, CheckLog, CheckConsole,
//                     CheckSender, PortMapping
//   Whose rights      CheckWhoseRights
//   Help              HostSettingsHelp, HostDocumentsHelp
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"

enum class Verdict { Ok, Info, Problem };

struct Finding {
  Verdict verdict = Verdict::Ok;
  std::string text;
};

// --- Files --------------------------------------------------------------------

// "C:\BBS\DOOR.SYS is /opt/bbs/dos/BBS/DOOR.SYS", or why the DOS path leads
// nowhere: "D:\DOOR.SYS: drive D: is not set (QU_DRIVE_D)",
// "C:\BBS\NODE9\DOOR.SYS: /opt/bbs/dos/BBS has no NODE9".
std::string DescribeDosPath(std::string_view dos_path);

// The host path a DOS path stands for, its last name kept as spelt when
// that is missing ("C:\ICONS\" -> "/opt/bbs/dos/ICONS"); empty when even
// the directory above it or the drive is not there.
std::string HostPathOf(std::string_view dos_path);

// Why the door's open test (reading and writing, the DOS read-only mark
// honoured) fails for this file, as a whole sentence that starts with
// DescribeDosPath; empty when it would pass. `missing` tells that the file
// is simply not there (its directory is).
std::string WhyNotOpenable(std::string_view dos_path, bool* missing = nullptr);

// Why this is no directory the door can use (`writable`: one it can make
// files in); empty when it is.
std::string WhyNotDirectory(std::string_view dos_directory, bool writable);

// The first `limit` bytes of a regular file, without waiting (a FIFO or a
// device is refused). False with the reason when it cannot be read.
bool ReadFileStart(std::string_view dos_path, std::size_t limit, std::string& content,
                   std::string& why);

// The nodes' lock file (file_lock.h) at `dos_path`: not there yet, or
// whether this node can take its turn at it and a node running as another
// user could (the lock file as writable as its directory).
Finding CheckLockFile(std::string_view dos_path);

// --- Programs -----------------------------------------------------------------

// Why `program` (as COMSPEC gives it) cannot be started; empty when it can.
// E.g. "No such file or directory", "not found on PATH", "Permission denied".
std::string WhyCannotRun(std::string_view program);

// What a sysop whose COMSPEC cannot start the sender should set it to,
// e.g. "the qu_shell beside this qu_vyse, /usr/bin/qu_shell".
std::string ComspecToSet();

// --- Host settings ------------------------------------------------------------

// What port 0 to 3 (COM1 to COM4) is on this host and whether it can serve,
// without opening it.
Finding CheckPort(int port);
// What port 0 to 3's line will be (serial_port.h's LineType) where its
// setting tells without opening anything (a device path, tcp:, a COM port);
// nullopt where only the line handed down at each call can tell (stdio,
// fd:N, socket:N, handle:N), or the setting names no line.
std::optional<LineType> PortLineType(int port);
// Every port's setting in one line: "COM1=stdio COM2=/dev/ttyS1 COM3=stdio COM4=fd:3".
std::string PortMapping();
// QU_LOG: unset, or whether lines can be appended to it.
Finding CheckLog();
// QU_CONSOLE: unset, or whether the screen can be drawn there.
Finding CheckConsole();
// What the program that COMSPEC names needs in turn to send the icons (the
// sender, its protocol program).
std::vector<Finding> CheckSender(std::string_view comspec);

// --- Whose rights -------------------------------------------------------------

// What the check's own user means for its findings: when it is the
// superuser, whose rights are not the BBS user's (root may write where the
// BBS's user may not), a line that says so and how to check as that user;
// nothing otherwise.
std::vector<Finding> CheckWhoseRights();

// --- Help ---------------------------------------------------------------------

// For --help: this host's own settings, one line each ("  QU_COM1 ...
// QU_COM4  each port: ..."; the door adds its own), and where this host's
// documents are, as the help's last words ("See qu_vyse(8).").
std::string HostSettingsHelp();
std::string HostDocumentsHelp();
