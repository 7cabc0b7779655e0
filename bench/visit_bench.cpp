// visit_bench: how fast a caller gets through the door, as one table.
//
// Every visit is a real one: the door (qu_vyse) on a pseudo-terminal, either
// by its path (QU_COM2) or as its standard input and output, ripcaller as
// the caller's terminal on a socket, and line_relay between them holding
// each direction to a bit rate and a one-way delay. Figures:
//
//   - 2900 current icons on a line without rate or delay: the door's CPU time
//     per icon against the wire time of an icon's bytes (query and reply) at
//     115200 bps, its
//     peak resident memory, and the time from its start to its first byte;
//   - the door's peak resident memory with 50000 files in the icon directory,
//     200 of them current icons: what the directory search keeps;
//   - system calls per icon in the check (when strace is there), with the
//     line by path and on standard input/output: the calls of a visit with
//     2900 icons less those of one with 100, less the directory scan's, per
//     icon of the difference;
//   - at 115200 bps and round trips of 0, 50 and 150 ms: the check of 200
//     current icons, and the update of 20 icons of 2 to 8 KiB with protocol
//     5 (YMODEM) and 6 (YMODEM-G), each against its limit: the wire time of
//     its bytes, both ways, plus one round trip;
//   - nodes sharing the icon directory: while a caller at 4800 bps takes 15
//     icons of 3 KB, 3 and then 7 other callers on unpaced lines, started
//     once that update has begun, take the same icons; the longest of their
//     visits, from the door's start to its exit, against 15 s.
//
//   visit_bench --build DIR [--quick | --calls]
//
// DIR holds qu_vyse, qu_shell, qu_send and ripcaller; line_relay is taken
// from there or from beside visit_bench. --quick leaves out the update and
// node rows and the strace runs. --calls gives only the system-call rows, and fails
// when the check makes more than 12 calls an icon, twice the target: for
// scripts/test, which thereby catches a system call that has crept in for
// every byte (an icon's reply is some 24 bytes), whatever the machine's load
// does to how the bytes arrive.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/byte_pattern.h"
#include "tests/support/files.h"

namespace {

constexpr int BitsPerSecond = 115200;
constexpr double WireSecondsPerByte = 10.0 / BitsPerSecond;
// An even second, so that the door's DOS time and the caller's agree.
constexpr std::time_t IconTime = 1718000000;

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "visit_bench: %s\n", why.c_str());
  std::exit(1);
}

// --- Files ------------------------------------------------------------------

int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
  return remove(path);
}

class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/vyse-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("cannot make a temporary directory");
    path_ = pattern;
  }
  ~TempDir() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) Fail("cannot write " + path);
}

void MakeDir(const std::string& path) {
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot make " + path);
}

void SetModified(const std::string& path, std::time_t time) {
  const timespec times[2] = {{time, 0}, {time, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) Fail("cannot date " + path);
}

// A BBS: drive C: with the door's configuration, DOOR.SYS saying COM2:, the
// sysop's icons in C:\ICONS and the caller's terminal's directory.
struct Bbs {
  TempDir root;
  std::string drive_c = root.path() + "/c";
  std::string door_icons = drive_c + "/ICONS";
  std::string caller_icons = root.path() + "/caller";

  Bbs() {
    for (const std::string& dir :
         {drive_c, drive_c + "/slbbs", drive_c + "/slbbs/doors", drive_c + "/slbbs/doors/vyse",
          drive_c + "/BBS", door_icons, caller_icons}) {
      MakeDir(dir);
    }
    WriteFile(drive_c + "/slbbs/doors/vyse/QU_VYSE.CFG",
              "Quorant Vyse\r\nbenchmark\r\n-\r\nC:\\BBS\r\nC:\\ICONS\r\n");
    WriteFile(drive_c + "/BBS/DOOR.SYS", "COM2:\r\n115200\r\n8\r\n1\r\nN\r\nY\r\nY\r\nY\r\n");
  }
};

void WriteIcons(const std::string& dir, int count, std::size_t smallest, std::size_t largest) {
  for (int i = 0; i < count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "IC%06d.ICN", i + 1);
    const std::size_t size = count > 1
                                 ? smallest + (largest - smallest) * static_cast<std::size_t>(i) /
                                                  static_cast<std::size_t>(count - 1)
                                 : smallest;
    const std::string path = dir + "/" + name;
    WriteFile(path, Pattern(size, static_cast<unsigned>(i)));
    SetModified(path, IconTime);
  }
}

// Files of the icon directory that are no icons (a sysop's other files, a
// mirror's leftovers), empty: only their number counts.
void WriteOtherFiles(const std::string& dir, int count) {
  for (int i = 0; i < count; ++i) {
    char name[24];
    std::snprintf(name, sizeof name, "OT%06d.DAT", i + 1);
    const int fd = open((dir + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot write " + dir + "/" + name);
    close(fd);
  }
}

// --- Processes ----------------------------------------------------------------

struct Spawn {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::vector<std::pair<int, int>> fds;  // {here, in the child}
  std::string stdout_path;               // empty: /dev/null
  std::string stderr_path;
  bool new_session = false;
};

pid_t Start(const Spawn& spawn) {
  std::vector<char*> argv;
  for (const std::string& arg : spawn.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : spawn.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (spawn.new_session) setsid();
  const int null_fd = open("/dev/null", O_RDWR);
  const auto output = [&](const std::string& path) {
    return path.empty() ? null_fd : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  };
  // Everything is first moved out of the way of the numbers it must take.
  std::vector<std::pair<int, int>> moved;
  for (const auto& [here, there] : spawn.fds) moved.emplace_back(fcntl(here, F_DUPFD, 100), there);
  dup2(null_fd, 0);
  dup2(output(spawn.stdout_path), 1);
  dup2(output(spawn.stderr_path), 2);
  for (const auto& [here, there] : moved) dup2(here, there);
  int highest = 2;
  for (const auto& entry : spawn.fds) highest = std::max(highest, entry.second);
  for (int fd = highest + 1; fd < 1024; ++fd) close(fd);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

struct Ended {
  bool in_time = false;
  int exit_code = -1;
  double cpu_s = 0;
  long max_rss_kib = 0;
  std::int64_t end_ns = 0;  // when it was seen to have ended
};

Ended Wait(pid_t pid, int limit_s) {
  Ended ended;
  const std::int64_t deadline = NowNs() + std::int64_t{limit_s} * 1000000000;
  for (;;) {
    int status = 0;
    rusage usage{};
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      ended.in_time = true;
      ended.end_ns = NowNs();
      ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      ended.cpu_s = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                    usage.ru_stime.tv_usec / 1e6;
      ended.max_rss_kib = usage.ru_maxrss;
      return ended;
    }
    if (NowNs() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ended;
    }
    poll(nullptr, 0, 5);
  }
}

// --- A visit --------------------------------------------------------------------

enum class LineKind { Path, Stdio };

struct Stream {
  std::string bytes;
  std::vector<std::pair<std::size_t, std::int64_t>> reads;  // offset, ns

  // When the byte at `offset` was read from its writer.
  std::int64_t TimeAt(std::size_t offset) const {
    std::int64_t at = reads.empty() ? 0 : reads.front().second;
    for (const auto& [start, ns] : reads) {
      if (start > offset) break;
      at = ns;
    }
    return at;
  }
};

Stream LoadStream(const std::string& prefix) {
  Stream stream;
  stream.bytes = ReadFile(prefix);
  std::istringstream times(ReadFile(prefix + ".t"));
  std::size_t offset = 0;
  std::int64_t ns = 0;
  while (times >> offset >> ns) stream.reads.emplace_back(offset, ns);
  return stream;
}

struct VisitSetup {
  LineKind line = LineKind::Path;
  int bps = 0;
  int one_way_ms = 0;
  std::string strace_summary;  // run the door under strace -c into this file
  std::vector<std::string> caller_args;
  std::vector<std::string> door_env;  // NAME=VALUE, over the door's own
};

struct VisitResult {
  Ended door;
  Ended caller;
  std::int64_t door_start_ns = 0;
  Stream to_caller;
  Stream to_door;
};

struct Programs {
  std::string dir;
  std::string own_dir;  // visit_bench's
  std::string Path(const std::string& name) const {
    const std::string path = dir + "/" + name;
    if (name == "line_relay" && access(path.c_str(), X_OK) != 0) return own_dir + "/" + name;
    return path;
  }
};

std::string StracePath() {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const std::string candidate = dir + "/strace";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// A visit under way: the relay, the caller and the door, each its own
// process, and what the test keeps open until the door has ended.
struct RunningVisit {
  pid_t relay = -1;
  pid_t caller = -1;
  pid_t door = -1;
  int slave = -1;
  std::string log_prefix;
  std::string door_stderr;
  std::int64_t door_start_ns = 0;
};

// Starts one node's visit. Nodes that share `bbs` share its icon directory
// and drop file; each has a line, a caller and files of its own (`node`).
RunningVisit StartVisit(const Programs& programs, const Bbs& bbs, const VisitSetup& setup,
                        int node = 0) {
  RunningVisit visit;
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) Fail("no pseudo-terminal");
  char slave_path[256];
  if (ptsname_r(master, slave_path, sizeof slave_path) != 0) Fail("no pseudo-terminal name");
  // Held open for the whole visit, so that the master does not read as hung
  // up before the door has opened the line or after a child closed it.
  visit.slave = open(slave_path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  tcgetattr(visit.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(visit.slave, TCSANOW, &raw);
  int caller_pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, caller_pair) != 0) Fail("no socketpair");

  const std::string node_name = node == 0 ? "" : std::to_string(node);
  visit.log_prefix = bbs.root.path() + "/line" + node_name;
  Spawn relay;
  relay.argv = {programs.Path("line_relay"),
                "3",
                "4",
                std::to_string(setup.bps),
                std::to_string(setup.one_way_ms),
                visit.log_prefix};
  relay.fds = {{master, 3}, {caller_pair[0], 4}};
  relay.stderr_path = bbs.root.path() + "/relay" + node_name + ".err";
  visit.relay = Start(relay);

  Spawn caller;
  caller.argv = {programs.Path("ripcaller"), "--fd", "3", "--timeout", "900",
                 "--transfer-idle",          "120"};
  caller.argv.insert(caller.argv.end(), setup.caller_args.begin(), setup.caller_args.end());
  caller.fds = {{caller_pair[1], 3}};
  caller.stderr_path = bbs.root.path() + "/caller" + node_name + ".err";
  visit.caller = Start(caller);
  close(master);
  close(caller_pair[0]);
  close(caller_pair[1]);

  Spawn door;
  door.new_session = true;
  door.env = {"PATH=" + programs.dir + ":/usr/bin:/bin", "QU_DRIVE_C=" + bbs.drive_c,
              "COMSPEC=" + programs.Path("qu_shell")};
  door.env.insert(door.env.end(), setup.door_env.begin(), setup.door_env.end());
  if (const char* tz = std::getenv("TZ")) door.env.push_back(std::string("TZ=") + tz);
  if (setup.line == LineKind::Path) {
    door.env.push_back(std::string("QU_COM2=") + slave_path);
  } else {
    door.fds = {{visit.slave, 0}, {visit.slave, 1}};
  }
  visit.door_stderr = bbs.root.path() + "/door" + node_name + ".err";
  door.stderr_path = visit.door_stderr;
  if (setup.strace_summary.empty()) {
    door.argv = {programs.Path("qu_vyse")};
  } else {
    door.argv = {StracePath(), "-f",
                 "-qq",        "-c",
                 "-o",         setup.strace_summary,
                 "--",         programs.Path("qu_vyse")};
  }
  visit.door_start_ns = NowNs();
  visit.door = Start(door);
  return visit;
}

VisitResult FinishVisit(RunningVisit& visit) {
  VisitResult result;
  result.door_start_ns = visit.door_start_ns;
  result.door = Wait(visit.door, 1200);
  close(visit.slave);
  Ended relay_ended = Wait(visit.relay, 60);
  result.caller = Wait(visit.caller, 60);
  if (!result.door.in_time || result.door.exit_code != 0) {
    Fail("the door did not end well: " + ReadFile(visit.door_stderr));
  }
  if (!relay_ended.in_time) Fail("the relay did not end");
  result.to_caller = LoadStream(visit.log_prefix + ".d2c");
  result.to_door = LoadStream(visit.log_prefix + ".c2d");
  return result;
}

VisitResult RunVisit(const Programs& programs, const Bbs& bbs, const VisitSetup& setup) {
  RunningVisit visit = StartVisit(programs, bbs, setup);
  return FinishVisit(visit);
}

// --- Spans on the line --------------------------------------------------------------

std::size_t Find(const std::string& bytes, const std::string& part, std::size_t from = 0) {
  const std::size_t at = bytes.find(part, from);
  if (at == std::string::npos) Fail("the line never carried \"" + part + "\"");
  return at;
}

struct Span {
  double seconds = 0;
  std::size_t out_bytes = 0;  // door to caller
  std::size_t in_bytes = 0;   // caller to door
  double limit_s = 0;
  double Ratio() const { return seconds / limit_s; }
};

// Bytes of `stream` read from its writer from `from_ns` up to `to_ns`.
std::size_t BytesBetween(const Stream& stream, std::int64_t from_ns, std::int64_t to_ns) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < stream.reads.size(); ++i) {
    const auto& [offset, ns] = stream.reads[i];
    const std::size_t end =
        i + 1 < stream.reads.size() ? stream.reads[i + 1].first : stream.bytes.size();
    if (ns >= from_ns && ns <= to_ns) count += end - offset;
  }
  return count;
}

Span MeasureSpan(const VisitResult& visit, std::size_t from, std::size_t to, int round_trip_ms) {
  Span span;
  const std::int64_t start_ns = visit.to_caller.TimeAt(from);
  const std::int64_t end_ns = visit.to_caller.TimeAt(to);
  span.seconds = (end_ns - start_ns) / 1e9;
  span.out_bytes = to - from;
  span.in_bytes = BytesBetween(visit.to_door, start_ns, end_ns);
  span.limit_s = (span.out_bytes + span.in_bytes) * WireSecondsPerByte + round_trip_ms / 1000.0;
  return span;
}

const std::string LoadingLine = "Loading ICON's, please wait...\r\n";
const std::string AllCurrentLine = "All ICON's up to date.\r\n";
const std::string BlockTransferRequest = "!|9\x1b";
// What the closing screens send first: RipResetWindows, then the title scene.
const std::string ClosingStart = "!|*\r\n\f\r\n!|1K";

// From the first byte of the check to the end of its all-current text.
Span CheckSpan(const VisitResult& visit, int round_trip_ms) {
  const std::string& bytes = visit.to_caller.bytes;
  const std::size_t from = Find(bytes, LoadingLine) + LoadingLine.size();
  const std::size_t to = Find(bytes, AllCurrentLine, from) + AllCurrentLine.size() - 1;
  return MeasureSpan(visit, from, to, round_trip_ms);
}

// From the block-transfer request to the closing screens' first byte.
Span UpdateSpan(const VisitResult& visit, int round_trip_ms) {
  const std::string& bytes = visit.to_caller.bytes;
  const std::size_t from = Find(bytes, BlockTransferRequest);
  const std::size_t to = Find(bytes, ClosingStart, from);
  return MeasureSpan(visit, from, to, round_trip_ms);
}

// --- strace ---------------------------------------------------------------------

std::map<std::string, long> ReadStraceSummary(const std::string& path) {
  std::map<std::string, long> calls;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    std::string word;
    while (words >> word) fields.push_back(word);
    if (fields.size() < 5 || fields[0].starts_with("%") || fields[0].starts_with("-")) continue;
    if (fields.back() == "total") continue;
    calls[fields.back()] += std::atol(fields[3].c_str());
  }
  return calls;
}

// Calls of the directory scan, which belongs to the catalogue, not the check.
const std::set<std::string> ScanCalls = {"getdents64", "getdents", "newfstatat", "fstatat64",
                                         "statx",      "stat",     "lstat",      "fstat"};

struct CallCount {
  double per_icon = 0;
  std::string top;  // the largest kinds per icon
};

CallCount CallsPerIcon(const std::map<std::string, long>& large,
                       const std::map<std::string, long>& small, int icon_difference) {
  CallCount count;
  std::vector<std::pair<double, std::string>> kinds;
  for (const auto& [name, calls] : large) {
    if (ScanCalls.count(name) > 0) continue;
    const auto other = small.find(name);
    const double per_icon =
        static_cast<double>(calls - (other == small.end() ? 0 : other->second)) / icon_difference;
    count.per_icon += per_icon;
    if (per_icon >= 0.05) kinds.emplace_back(per_icon, name);
  }
  std::sort(kinds.rbegin(), kinds.rend());
  for (std::size_t i = 0; i < kinds.size() && i < 4; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%s %.1f", i == 0 ? "" : ", ", kinds[i].second.c_str(),
                  kinds[i].first);
    count.top += text;
  }
  return count;
}

// --- The table ----------------------------------------------------------------------

struct Row {
  std::string measure;
  std::string value;
  std::string limit;
  double ratio;
};

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Seconds(double s) {
  if (s < 0.01) return Format("%.2f ms", s * 1000);
  if (s < 1) return Format("%.0f ms", s * 1000);
  return Format("%.2f s", s);
}

void PrintTable(const std::vector<Row>& rows) {
  std::printf("| measure | value | limit | ratio |\n|---|---|---|---|\n");
  for (const Row& row : rows) {
    std::printf("| %s | %s | %s | %.2f |\n", row.measure.c_str(), row.value.c_str(),
                row.limit.c_str(), row.ratio);
  }
}

void Note(const std::string& text) {
  std::fprintf(stderr, "visit_bench: %s\n", text.c_str());
}

}  // namespace

// Whether each icon of the icon directory arrived whole in `dir`.
bool EveryIconWhole(const Bbs& bbs, const std::string& dir) {
  DIR* icons = opendir(bbs.door_icons.c_str());
  if (icons == nullptr) return false;
  bool whole = true;
  int count = 0;
  while (const dirent* entry = readdir(icons)) {
    const std::string name = entry->d_name;
    if (name.size() < 4 || name.substr(name.size() - 4) != ".ICN") continue;
    ++count;
    whole = whole && ReadFile(dir + "/" + name) == ReadFile(bbs.door_icons + "/" + name);
  }
  closedir(icons);
  return whole && count > 0;
}

bool Running(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// Whether `path` holds `text` within `limit_s`.
bool WaitForText(const std::string& path, const std::string& text, int limit_s) {
  const std::int64_t deadline = NowNs() + std::int64_t{limit_s} * 1000000000;
  while (NowNs() < deadline) {
    if (ReadFile(path).find(text) != std::string::npos) return true;
    poll(nullptr, 0, 20);
  }
  return false;
}

// Nodes that share one icon directory while one caller takes a long update:
// a caller at 4800 bps takes 15 icons of 3 KB (about 95 s), and once its
// update has begun, 3 and then 7 other callers on unpaced lines take the
// same icons. Each of those visits, from its door's start to its exit,
// against 15 s, every icon whole.
void AddContentionRows(const Programs& programs, std::vector<Row>& rows) {
  Note("a caller at 4800 bps taking 15 icons of 3 KB, and 3 and 7 other nodes");
  Bbs bbs;
  WriteIcons(bbs.door_icons, 15, 3000, 3000);
  const std::string slow_icons = bbs.root.path() + "/slow";
  const std::string slow_log = bbs.root.path() + "/slow.log";
  MakeDir(slow_icons);
  VisitSetup slow;
  slow.bps = 4800;
  slow.caller_args = {"--icons", slow_icons, "--answer", "u"};
  slow.door_env = {"QU_LOG=" + slow_log};
  RunningVisit slow_visit = StartVisit(programs, bbs, slow, 1);
  if (!WaitForText(slow_log, "block-transfer request", 120)) Fail("the slow update never began");
  int node = 2;
  for (const int others : {3, 7}) {
    std::vector<RunningVisit> visits;
    std::vector<std::string> dirs;
    for (int i = 0; i < others; ++i, ++node) {
      dirs.push_back(bbs.root.path() + "/caller" + std::to_string(node) + ".icons");
      MakeDir(dirs.back());
      VisitSetup fast;
      fast.caller_args = {"--icons", dirs.back(), "--answer", "u"};
      visits.push_back(StartVisit(programs, bbs, fast, node));
    }
    double longest_s = 0;
    for (std::size_t i = 0; i < visits.size(); ++i) {
      const VisitResult visit = FinishVisit(visits[i]);
      if (visit.caller.exit_code != 0) Fail("another node's transfer failed");
      if (!EveryIconWhole(bbs, dirs[i])) Fail("another node's caller lacks an icon");
      longest_s = std::max(longest_s, (visit.door.end_ns - visit.door_start_ns) / 1e9);
    }
    if (!Running(slow_visit.door)) Fail("the slow update ended before the other nodes had theirs");
    rows.push_back({"longest visit of " + std::to_string(others) +
                        " other nodes while a caller at 4800 bps takes 15 icons of 3 KB",
                    Seconds(longest_s), "15 s", longest_s / 15});
  }
  const VisitResult visit = FinishVisit(slow_visit);
  if (visit.caller.exit_code != 0 || !EveryIconWhole(bbs, slow_icons)) {
    Fail("the slow caller's transfer failed");
  }
}

// The system calls per icon in the check, on both kinds of line.
void AddCallRows(const Programs& programs, std::vector<Row>& rows) {
  for (const LineKind line : {LineKind::Path, LineKind::Stdio}) {
    const char* where = line == LineKind::Path ? "line by path" : "line on stdio";
    Note(std::string("system calls, ") + where);
    std::map<std::string, long> counts[2];
    const int icons[2] = {2900, 100};
    for (int i = 0; i < 2; ++i) {
      Bbs bbs;
      WriteIcons(bbs.door_icons, icons[i], 200, 2200);
      VisitSetup setup;
      setup.line = line;
      setup.strace_summary = bbs.root.path() + "/strace.txt";
      setup.caller_args = {"--icons", bbs.door_icons};
      RunVisit(programs, bbs, setup);
      counts[i] = ReadStraceSummary(setup.strace_summary);
    }
    const CallCount count = CallsPerIcon(counts[0], counts[1], icons[0] - icons[1]);
    rows.push_back(
        {std::string("system calls per icon in the check, ") + where + " (" + count.top + ")",
         Format("%.1f", count.per_icon), "6", count.per_icon / 6});
  }
}

int main(int argc, char** argv) {
  Programs programs;
  bool quick = false;
  bool calls_only = false;
  const char* usage = "usage: visit_bench --build DIR [--quick | --calls]";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--build" && i + 1 < argc) {
      programs.dir = argv[++i];
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--calls") {
      calls_only = true;
    } else {
      Fail(usage);
    }
  }
  if (programs.dir.empty() || (quick && calls_only)) Fail(usage);
  const std::string self = argv[0];
  programs.own_dir = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
  signal(SIGPIPE, SIG_IGN);
  std::vector<Row> rows;

  if (calls_only) {
    if (StracePath().empty()) Fail("strace is not installed");
    AddCallRows(programs, rows);
    PrintTable(rows);
    for (const Row& row : rows) {
      if (row.ratio > 2) Fail("more than twice the target: " + row.measure);
    }
    return 0;
  }

  {
    Note("2900 current icons");
    Bbs bbs;
    WriteIcons(bbs.door_icons, 2900, 200, 2200);
    VisitSetup setup;
    setup.caller_args = {"--icons", bbs.door_icons};
    const VisitResult visit = RunVisit(programs, bbs, setup);
    const Span check = CheckSpan(visit, 0);
    const double wire_per_icon = (check.out_bytes + check.in_bytes) * WireSecondsPerByte / 2900;
    const double cpu_per_icon = visit.door.cpu_s / 2900;
    rows.push_back({"door CPU per icon, 2900 current icons", Seconds(cpu_per_icon),
                    "1% of " + Seconds(wire_per_icon) + " wire time per icon",
                    cpu_per_icon / (wire_per_icon / 100)});
    const double rss_mib = visit.door.max_rss_kib / 1024.0;
    rows.push_back({"door peak RSS", Format("%.2f MiB", rss_mib), "4 MiB", rss_mib / 4});
    const double first_byte_s =
        visit.to_caller.reads.empty()
            ? 0
            : (visit.to_caller.reads.front().second - visit.door_start_ns) / 1e9;
    rows.push_back({"start to first byte", Seconds(first_byte_s), "10 ms", first_byte_s / 0.010});
  }

  {
    Note("50000 files in the icon directory, 200 of them current icons");
    Bbs bbs;
    WriteIcons(bbs.door_icons, 200, 200, 2200);
    WriteOtherFiles(bbs.door_icons, 49800);
    VisitSetup setup;
    setup.caller_args = {"--icons", bbs.door_icons};
    const VisitResult visit = RunVisit(programs, bbs, setup);
    const double rss_mib = visit.door.max_rss_kib / 1024.0;
    rows.push_back({"door peak RSS, 50000 files in the icon directory, 200 of them icons",
                    Format("%.2f MiB", rss_mib), "4 MiB", rss_mib / 4});
  }

  if (!quick && !StracePath().empty()) {
    AddCallRows(programs, rows);
  } else if (!quick) {
    Note("strace is not installed: no system-call rows");
  }

  for (const int round_trip_ms : {0, 50, 150}) {
    Note("check of 200 current icons, round trip " + std::to_string(round_trip_ms) + " ms");
    Bbs bbs;
    WriteIcons(bbs.door_icons, 200, 200, 2200);
    VisitSetup setup;
    setup.bps = BitsPerSecond;
    setup.one_way_ms = round_trip_ms / 2;
    setup.caller_args = {"--icons", bbs.door_icons};
    const Span check = CheckSpan(RunVisit(programs, bbs, setup), round_trip_ms);
    rows.push_back({"check of 200 current icons, 115200 bps, round trip " +
                        std::to_string(round_trip_ms) + " ms",
                    Seconds(check.seconds), Seconds(check.limit_s), check.Ratio()});
  }

  if (!quick) {
    // Protocol 5 waits for each block's acknowledgement; 6 streams.
    for (const char* protocol : {"ymodem", "ymodem-g"}) {
      const std::string number = std::string(protocol) == "ymodem" ? "5" : "6";
      for (const int round_trip_ms : {0, 50, 150}) {
        Note("update of 20 icons, protocol " + number + ", round trip " +
             std::to_string(round_trip_ms) + " ms");
        Bbs bbs;
        WriteIcons(bbs.door_icons, 20, 2048, 8192);
        VisitSetup setup;
        setup.bps = BitsPerSecond;
        setup.one_way_ms = round_trip_ms / 2;
        setup.caller_args = {"--icons", bbs.caller_icons, "--answer", "u"};
        setup.door_env = {std::string("QU_PROTOCOL=") + protocol};
        const VisitResult visit = RunVisit(programs, bbs, setup);
        if (visit.caller.exit_code != 0) Fail("the caller's transfer failed");
        if (!EveryIconWhole(bbs, bbs.caller_icons)) Fail("the caller lacks an icon");
        const Span update = UpdateSpan(visit, round_trip_ms);
        rows.push_back({"update of 20 icons of 2 to 8 KiB, protocol " + number +
                            ", 115200 bps, round trip " + std::to_string(round_trip_ms) + " ms",
                        Seconds(update.seconds), Seconds(update.limit_s), update.Ratio()});
      }
    }
    AddContentionRows(programs, rows);
  }

  PrintTable(rows);
  return 0;
}
