// Whole processes over real lines, for the end-to-end tests.
//
//   Files       TempDir, ReadFile, WriteFile, SetModified, ListNames, LastLogText
//   Text        Holds, Count: a part of a record, a log or messages
//   Processes   Launch (argv, environment, descriptors) and WaitFor with a limit,
//               TcpPair
//   BBS tree    BbsTree: drive C:, the configuration file, DOOR.SYS, icons
//   Visits      Visit: ripcaller on a new pty, the door on its slave
//   Time zones  a board in New York, its icons, and each kind of terminal
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "visible_bytes.h"

// --- Files ------------------------------------------------------------------

// ReadFile, Modified and ListNames are in tests/support/files.h.
bool FileExists(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);
void SetModified(const std::string& path, std::time_t time);
// Waits until the file exists and is not empty; its content, or nullopt.
std::optional<std::string> WaitForFile(const std::string& path, std::chrono::milliseconds limit);
// Waits until the file holds `text`.
bool WaitForText(const std::string& path, const std::string& text, std::chrono::milliseconds limit);

// The text of a QU_LOG file's last line, after its time, process and port.
std::string LastLogText(const std::string& log);

// Every byte value, `rounds` times over, shifted by `shift`.
std::string AllByteValues(int rounds, int shift);

// Visible(bytes), to show them in failure messages, is in visible_bytes.h.

// --- Text -------------------------------------------------------------------

// Whether `text` holds `part` anywhere, and how many times (each place it
// begins counts, overlapping ones too): the end-to-end tests' one way of
// looking for a part of what a program wrote or sent.
bool Holds(std::string_view text, std::string_view part);
std::size_t Count(std::string_view text, std::string_view part);

// --- Processes ----------------------------------------------------------------

// A program at the top of the build directory (qu_vyse, ripcaller, ...).
std::string BuildProgram(const std::string& name);

struct Launch {
  std::vector<std::string> argv;
  std::map<std::string, std::string> env;  // set on top of a clean environment
  std::string stdout_path;                 // empty: /dev/null
  std::string stderr_path;                 // empty: /dev/null
  std::vector<std::pair<int, int>> fds;    // {descriptor here, descriptor in the child}
  std::string cwd;                         // empty: this process's
  // A descriptor of the child (0, say) that becomes its controlling
  // terminal, in a session of its own that it leads; -1: none.
  int controlling_terminal = -1;
};

// Starts the program. The child's environment is this process's without any
// QU_ variable and without COMSPEC, plus `env`. Only 0, 1, 2 and the listed
// descriptors reach it.
pid_t Start(const Launch& launch);

struct Ended {
  bool in_time = false;
  int exit_code = -1;  // -1 when killed by a signal
  double cpu_s = 0;    // user and system time of the process and its children
  double elapsed_s = 0;
};

// A connected pair of loopback TCP sockets, as a BBS's socket to its caller:
// false when none could be made.
bool TcpPair(int& door_end, int& caller_end);

// Waits for the process; after `limit` it is killed and in_time is false.
Ended WaitFor(pid_t pid, std::chrono::milliseconds limit);

// User and system time that a running process has used, from /proc.
double CpuSeconds(pid_t pid);

// The processes whose parent is `pid`, and theirs, and so on, from /proc.
std::vector<pid_t> ChildrenOf(pid_t pid);
std::vector<pid_t> DescendantsOf(pid_t pid);
// Whether the process exists and has not ended (a zombie has).
bool Alive(pid_t pid);

// --- BBS tree -----------------------------------------------------------------

// A BBS in a temporary directory: drive C: with the door's configuration
// file C:\slbbs\doors\vyse\QU_VYSE.CFG naming C:\BBS as the drop-file
// directory and C:\ICONS as the icon directory, and the caller's terminal
// directory beside it.
struct BbsTree {
  BbsTree();
  TempDir root;
  std::string drive_c;       // QU_DRIVE_C
  std::string door_icons;    // C:\ICONS
  std::string bbs;           // C:\BBS, where DOOR.SYS is
  std::string caller_icons;  // the caller's terminal's icon directory
  std::string log;           // QU_LOG: the door's transcript
  std::string door_stdout;
  std::string door_stderr;
  std::string caller_stderr;
  std::string record;  // every byte the caller received

  std::string ConfigPath() const;
  void WriteConfig(const std::string& icon_dir = "C:\\ICONS");
  void WriteDoorSys(const std::string& first_line = "COM2:");
  // The door's environment for a caller on `com2`.
  std::map<std::string, std::string> DoorEnv(const std::string& com2) const;
  std::string ListFilePath() const { return door_icons + "/QU_VYSE.LST"; }
  // Plays another node sending from the icon directory: the door waits for
  // its turn while the returned descriptor is open (-1 when the lock could
  // not be taken).
  int HoldNodesLock() const;
  // Plays whoever may write into the icon directory: beside A.ICN ("a"),
  // SHADOW.ICN is a link to `root`/secret ("root:$6$secret") outside it,
  // HARD.ICN a second name of that secret (a hard link) and GOOD.ICN a link
  // to SUB/REAL.ICN ("real") inside it. False when a directory or link could
  // not be made.
  bool PlantIconLinks() const;
};

// Runs the door alone (no caller) and waits for it.
Ended RunDoorAlone(const BbsTree& tree, std::chrono::milliseconds limit);

// The descriptor a line is handed down as ("fd:3").
constexpr int LineFd = 3;

// ripcaller on `line`, handed down as LineFd, with the tree's caller's icons
// and record, a limit of 60 seconds and then `args`.
Launch CallerOnLine(const BbsTree& tree, int line, const std::vector<std::string>& args);

// --- Visits -------------------------------------------------------------------

struct VisitResult {
  bool started = false;
  Ended door;
  Ended caller;
  termios before{};  // the line's settings before the door started
  termios after{};   // and after it ended
  std::string record;
  std::string log;
};

// One visit: ripcaller on a new pseudo-terminal, the door on its slave. The
// test keeps the slave open too, to read the line's settings before the
// door starts and after it has ended.
class Visit {
 public:
  Visit(BbsTree& tree, std::vector<std::string> caller_args);
  ~Visit();
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;
  // Starts ripcaller, then the door. Extra settings go over DoorEnv. With
  // `on_stdio` the line is the door's standard input and output instead of
  // a path in QU_COM2, as under most Linux BBSes; with `controlling` too,
  // the line is also the door's controlling terminal. `door_before` starts
  // the door through another program (hemmed_in, its options and "--").
  bool Start(const std::map<std::string, std::string>& door_env = {}, bool on_stdio = false,
             bool controlling = false, const std::vector<std::string>& door_before = {});
  pid_t door_pid() const { return door_pid_; }
  pid_t caller_pid() const { return caller_pid_; }
  // Waits for the door, reads the line's settings, lets the line go, waits
  // for ripcaller.
  VisitResult Finish(std::chrono::milliseconds door_limit = std::chrono::seconds(60));

 private:
  BbsTree& tree_;
  std::vector<std::string> caller_args_;
  pid_t caller_pid_ = -1;
  pid_t door_pid_ = -1;
  int slave_ = -1;
  VisitResult result_;
};

// Runs a whole visit with these caller options and waits for it to end.
VisitResult RunVisit(BbsTree& tree, std::vector<std::string> caller_args,
                     const std::map<std::string, std::string>& door_env = {},
                     bool on_stdio = false);

bool SameSettings(const termios& a, const termios& b);

// --- Time zones -----------------------------------------------------------------

// The board's zone, by its POSIX rule: no zone data is needed.
constexpr char NewYorkZone[] = "EST5EDT,M3.2.0,M11.1.0";

// Six icons of a board in New York, three written in its summer and three in
// its winter, one in the year's last half hour: their instants, as the
// header carries them.
struct ZoneIcon {
  const char* name;
  std::time_t instant;
};
constexpr ZoneIcon NewYorkIcons[] = {
    {"SUMMER1.ICN", 1721059200},  // 15 Jul 2024, 12:00:00 in New York
    {"SUMMER2.ICN", 1717454720},  // 3 Jun 2024, 18:45:20
    {"SUMMER3.ICN", 1724148640},  // 20 Aug 2024, 06:10:40
    {"WINTER1.ICN", 1705338000},  // 15 Jan 2024, 12:00:00
    {"WINTER2.ICN", 1701441010},  // 1 Dec 2023, 09:30:10
    {"NEWYEAR.ICN", 1798777800},  // 31 Dec 2026, 23:30:00
};

// Writes icon `index` of NewYorkIcons into `dir`, with content of its own
// (the same size whatever `instant`), modified at `instant`.
void WriteZoneIcon(const std::string& dir, int index, std::time_t instant);
// All six, at their instants.
void WriteZoneIcons(const std::string& dir);

// A kind of caller's terminal: ripcaller's options for it, and the log line
// of a visit that finds all six icons current.
struct ZoneTerminal {
  const char* what;
  std::vector<std::string> args;
  std::string all_current;
};
// RIPterm (universal time, CR), a terminal in New York and one in Berlin
// (their own zones, CR LF).
const std::vector<ZoneTerminal>& ZoneTerminals();
