/*
 * Runs the door and ripcaller as real processes for the end-to-end tests, and gathers what they
 * leave behind. BbsTree lays out a drive in a temporary directory and supplies the door's
 * environment. Visit starts ripcaller through Start, learns the pseudo-terminal's path from a
 * file, and starts the door on that line. Visit::Finish then reaps both through WaitFor and reads
 * the record and the log. Progress is observed by polling files and /proc against a steady clock,
 * so a change of the wall clock does not move a limit. A Visit owns its two processes and its
 * slave descriptor until Finish or the destructor lets them go.
 */
#include "e2e_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void MakeDirs(const std::string& path) {
  std::filesystem::create_directories(path);
}

double Seconds(const timeval& time) {
  return time.tv_sec + time.tv_usec / 1e6;
}

// The fields of /proc/PID/stat after the program's name, its state first;
// empty when there is no such process. The name may hold spaces and
// parentheses, so it ends at the last ')'.
std::string StatFields(const std::string& pid) {
  // For "4711 (a (b) c) S 1 ..." this returns "S 1 ...": the 2 skips the parenthesis and the space
  // after it. The size check keeps substr from throwing on a truncated line.
  const std::string stat = ReadFile("/proc/" + pid + "/stat");
  const std::size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 > stat.size()) return {};
  return stat.substr(close_paren + 2);
}

}  // namespace

// --- Files ------------------------------------------------------------------

bool FileExists(const std::string& path) {
  // stat follows symbolic links, so a link whose target is missing counts as absent, as does a
  // path that cannot be reached.
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  // A failed open shows up here too, since writing to a stream that did not open leaves it in the
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

void SetModified(const std::string& path, std::time_t time) {
  const timespec times[2] = {{time, 0}, {time, 0}};
  if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
    throw std::runtime_error("cannot set the time of " + path);
  }
}

std::optional<std::string> WaitForFile(const std::string& path, std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  while (Clock::now() < end) {
    const std::string content = ReadFile(path);
    if (!content.empty()) return content;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds limit) {
  const Clock::time_point end = Clock::now() + limit;
  // Each round reads the whole file again, so text that arrives in several writes is still found.
  // With a limit of zero the file is not read at all and the result is false.
  while (Clock::now() < end) {
    if (Holds(ReadFile(path), text)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string LastLogText(const std::string& log) {
  std::string line = log;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // With a single line rfind gives npos, and npos + 1 wraps to 0, so nothing is erased.
  line.erase(0, line.rfind('\n') + 1);
  // "2026-12-22T14:03:10 [4711] COM2: end: finished; exit code 0"
  const std::size_t process = line.find("] ");
  // The search for ": " starts at the "] ", so the port is what gets skipped: the sample line
  // gives "end: finished; exit code 0". A line without either mark is returned whole.
  const std::size_t text = process == std::string::npos ? process : line.find(": ", process);
  return text == std::string::npos ? line : line.substr(text + 2);
}

std::string AllByteValues(int rounds, int shift) {
  std::string bytes;
  for (int round = 0; round < rounds; ++round) {
    // The mask wraps the values round: with shift 2 a round runs from 2 to 255 and then 0 and 1.
    // Different shifts thus give contents of equal size that still differ.
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>((value + shift) & 0xFF);
  }
  return bytes;
}

// --- Text -------------------------------------------------------------------

bool Holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  // Moving on by one place rather than by the part's length is what counts overlaps: "aa" is found
  // twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// --- Processes ----------------------------------------------------------------

std::string BuildProgram(const std::string& name) {
  return std::string(VYSE_BUILD_DIR) + "/" + name;
}

pid_t Start(const Launch& launch) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // Names that launch.env sets are left out here, so the child does not get two entries for one
    // name.
    if (name.starts_with("QU_") || name == "COMSPEC" || launch.env.count(name) > 0) continue;
    env_text.push_back(text);
  }
  for (const auto& [name, value] : launch.env) env_text.push_back(name + "=" + value);
  // Pointers are taken only once env_text is complete: a later push_back could move the strings
  // and leave the pointers dangling. The same holds for args and argv below.
  std::vector<char*> envp;
  for (std::string& text : env_text) envp.push_back(text.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = launch.argv;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  // The parent returns here, with -1 when fork failed.
  if (pid != 0) return pid;
  // Child: only async-signal-safe calls from here.
  const int null_in = open("/dev/null", O_RDONLY);
  // Output is appended, so several runs on one tree add to the same file. The paths are opened
  // before the chdir below, so a relative one is taken from this process's directory.
  const int out = launch.stdout_path.empty()
                      ? open("/dev/null", O_WRONLY)
                      : open(launch.stdout_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  const int err = launch.stderr_path.empty()
                      ? open("/dev/null", O_WRONLY)
                      : open(launch.stderr_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Out of the way of the targets first, then into place.
  std::vector<std::pair<int, int>> moved;
  // F_DUPFD picks a free descriptor from 200 up, so putting one pair in place cannot overwrite the
  // source of another, as with {3, 4} and {4, 3}. The copies, and those dup2 makes, lack
  // close-on-exec, so a descriptor opened with O_CLOEXEC still reaches the program.
  for (const auto& [from, to] : launch.fds) moved.push_back({fcntl(from, F_DUPFD, 200), to});
  // The defaults go in first, so that a listed target of 0, 1 or 2 replaces them below.
  dup2(null_in, 0);
  dup2(out, 1);
  dup2(err, 2);
  int highest = 2;
  for (const auto& [from, to] : moved) {
    dup2(from, to);
    highest = std::max(highest, to);
  }
  // Closes the gaps between the listed targets: with 5 as the only one, 3 and 4 are closed here.
  // close_range then takes everything above the highest, the copies from 200 up included.
  for (int fd = 3; fd < highest; ++fd) {
    bool wanted = false;
    for (const auto& [from, to] : moved) wanted = wanted || to == fd;
    if (!wanted) close(fd);
  }
  close_range(static_cast<unsigned>(highest + 1), ~0U, 0);
  // An ignored signal stays ignored across execve, so the program would otherwise inherit this
  // process's setting.
  signal(SIGPIPE, SIG_DFL);
  if (launch.controlling_terminal >= 0) {
    // TIOCSCTTY needs a session leader that has no controlling terminal yet, hence setsid first.
    // The descriptor is numbered as in the child, so this has to follow the dup2 calls. Exit codes
    // 125, 126 and 127 tell a failure here from one in chdir or execve.
    if (setsid() < 0 || ioctl(launch.controlling_terminal, TIOCSCTTY, 0) != 0) _exit(125);
  }
  if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

Ended WaitFor(pid_t pid, std::chrono::milliseconds limit) {
  Ended ended;
  // elapsed_s counts from this call, not from the start of the process, so a test's bound on it
  // covers only the time spent waiting.
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + limit;
  int status = 0;
  rusage usage{};
  while (true) {
    const pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      ended.in_time = true;
      break;
    }
    // Any other error, such as a process that is not a child or was already reaped, gives the
    // default result: not in time, exit code -1.
    if (done < 0 && errno != EINTR) return ended;
    if (Clock::now() >= end) {
      kill(pid, SIGKILL);
      // This wait blocks, which reaps the killed process and fills in its usage.
      wait4(pid, &status, 0, &usage);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ended.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ended.cpu_s = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  ended.elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
  return ended;
}

double CpuSeconds(pid_t pid) {
  const std::string after_name = StatFields(std::to_string(pid));
  if (after_name.empty()) return -1;
  std::istringstream fields(after_name);
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  std::string field;
  // Skips eleven fields, 3 to 13, leaving the stream at utime. Both times are in clock ticks: 250
  // ticks at 100 a second are 2.5 seconds.
  for (int index = 3; index < 14; ++index) fields >> field;
  long long user = 0;
  long long system = 0;
  fields >> user >> system;
  return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  for (const std::string& name : ListNames("/proc")) {
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::istringstream fields(StatFields(name));
    char state = 0;
    pid_t parent = 0;
    // A process that ended after /proc was listed has no fields; parent then stays 0 and matches
    // no real process.
    fields >> state >> parent;
    if (parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

bool Alive(pid_t pid) {
  const std::string fields = StatFields(std::to_string(pid));
  return !fields.empty() && fields[0] != 'Z';
}

std::vector<pid_t> DescendantsOf(pid_t pid) {
  std::vector<pid_t> all = ChildrenOf(pid);
  // The list grows while it is walked, so it is indexed: push_back would invalidate iterators. A
  // process whose parent has ended is adopted by another and is no longer found, so take the list
  // before stopping anything.
  for (std::size_t i = 0; i < all.size(); ++i) {
    for (pid_t child : ChildrenOf(all[i])) all.push_back(child);
  }
  return all;
}

bool TcpPair(int& door_end, int& caller_end) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left at 0, so the kernel picks a free one and getsockname writes it into address
  // for connect. The backlog lets connect complete before accept4 is called, so one thread can
  // make both ends.
  bool made = listener >= 0 &&
              bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(listener, 1) == 0 &&
              getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  caller_end = made ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  made = made && caller_end >= 0 &&
         connect(caller_end, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  door_end = made ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
  if (listener >= 0) close(listener);
  return made && door_end >= 0;
}

// --- BBS tree -----------------------------------------------------------------

BbsTree::BbsTree()
    : drive_c(root.path() + "/c"),
      door_icons(drive_c + "/ICONS"),
      bbs(drive_c + "/BBS"),
      caller_icons(root.path() + "/caller"),
      log(root.path() + "/qu_vyse.log"),
      door_stdout(root.path() + "/door.out"),
      door_stderr(root.path() + "/door.err"),
      caller_stderr(root.path() + "/caller.err"),
      record(root.path() + "/record") {
  MakeDirs(door_icons);
  MakeDirs(bbs);
  MakeDirs(caller_icons);
  MakeDirs(drive_c + "/slbbs/doors/vyse");
}

std::string BbsTree::ConfigPath() const {
  return drive_c + "/slbbs/doors/vyse/QU_VYSE.CFG";
}

void BbsTree::WriteConfig(const std::string& icon_dir) {
  WriteFile(ConfigPath(), "Quorant Vyse\r\nnode 1\r\nunused\r\nC:\\BBS\r\n" + icon_dir + "\r\n");
}

void BbsTree::WriteDoorSys(const std::string& first_line) {
  WriteFile(bbs + "/DOOR.SYS", first_line + "\r\n19200\r\n8\r\n1\r\nN\r\nY\r\nY\r\nY\r\n");
}

std::map<std::string, std::string> BbsTree::DoorEnv(const std::string& com2) const {
  const char* path = std::getenv("PATH");
  // The build directory comes first in PATH, so its programs are found before installed ones of
  // the same name.
  return {
      {"QU_DRIVE_C", drive_c},
      {"QU_COM2", com2},
      {"COMSPEC", BuildProgram("qu_shell")},
      {"PATH", std::string(VYSE_BUILD_DIR) + ":" + (path != nullptr ? path : "/usr/bin:/bin")},
      {"QU_LOG", log},
  };
}

int BbsTree::HoldNodesLock() const {
  const int fd = open((door_icons + "/QU_VYSE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // A start and length of 0 cover the whole file, however long it grows. F_SETLK fails at once
  // instead of waiting. The lock belongs to the process: closing any other descriptor of this file
  // here would release it as well.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fd >= 0 && fcntl(fd, F_SETLK, &whole) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool BbsTree::PlantIconLinks() const {
  WriteFile(root.path() + "/secret", "root:$6$secret");
  WriteFile(door_icons + "/A.ICN", "a");
  if (mkdir((door_icons + "/SUB").c_str(), 0755) != 0) return false;
  WriteFile(door_icons + "/SUB/REAL.ICN", "real");
  // A relative link target is resolved from the link's own directory, so GOOD.ICN stays inside the
  // icon directory. The hard link works because both names lie under root, on one file system.
  return symlink((root.path() + "/secret").c_str(), (door_icons + "/SHADOW.ICN").c_str()) == 0 &&
         symlink("SUB/REAL.ICN", (door_icons + "/GOOD.ICN").c_str()) == 0 &&
         link((root.path() + "/secret").c_str(), (door_icons + "/HARD.ICN").c_str()) == 0;
}

Ended RunDoorAlone(const BbsTree& tree, std::chrono::milliseconds limit) {
  Launch door;
  door.argv = {BuildProgram("qu_vyse")};
  door.env = tree.DoorEnv("/dev/null");
  door.stdout_path = tree.door_stdout;
  door.stderr_path = tree.door_stderr;
  return WaitFor(Start(door), limit);
}

Launch CallerOnLine(const BbsTree& tree, int line, const std::vector<std::string>& args) {
  Launch caller;
  caller.argv = {BuildProgram("ripcaller"),
                 "--fd",
                 std::to_string(LineFd),
                 "--icons",
                 tree.caller_icons,
                 "--record",
                 tree.record,
                 "--timeout",
                 "60"};
  caller.argv.insert(caller.argv.end(), args.begin(), args.end());
  caller.stderr_path = tree.caller_stderr;
  caller.fds = {{line, LineFd}};
  return caller;
}

// --- Visits -------------------------------------------------------------------

Visit::Visit(BbsTree& tree, std::vector<std::string> caller_args)
    : tree_(tree), caller_args_(std::move(caller_args)) {}

Visit::~Visit() {
  for (pid_t pid : {door_pid_, caller_pid_}) {
    // Finish sets a pid to -1 once it is reaped. The test matters: kill with -1 would signal every
    // process this user may signal.
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  if (slave_ >= 0) close(slave_);
}

bool Visit::Start(const std::map<std::string, std::string>& door_env, bool on_stdio,
                  bool controlling, const std::vector<std::string>& door_before) {
  const std::string slave_file = tree_.root.path() + "/slave";
  // A tree may serve several visits. A path left from the last one would be taken for the new
  // line, and old record or log text would satisfy a wait too early.
  std::remove(slave_file.c_str());
  std::remove(tree_.record.c_str());
  std::remove(tree_.log.c_str());
  Launch caller;
  caller.argv = {BuildProgram("ripcaller"),
                 "--slave-path-file",
                 slave_file,
                 "--icons",
                 tree_.caller_icons,
                 "--record",
                 tree_.record,
                 "--timeout",
                 "90"};
  caller.argv.insert(caller.argv.end(), caller_args_.begin(), caller_args_.end());
  caller.stderr_path = tree_.caller_stderr;
  caller_pid_ = ::Start(caller);
  const std::optional<std::string> slave = WaitForFile(slave_file, std::chrono::seconds(10));
  // On a failure from here on, ripcaller is left running for the destructor to stop.
  if (!slave) return false;
  const std::string slave_path = slave->substr(0, slave->find('\n'));
  // O_NOCTTY keeps the line from becoming this process's controlling terminal, which would also
  // bar the door from claiming it.
  slave_ = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0 || tcgetattr(slave_, &result_.before) != 0) return false;

  Launch door;
  door.argv = door_before;
  door.argv.push_back(BuildProgram("qu_vyse"));
  door.env = tree_.DoorEnv(slave_path);
  for (const auto& [name, value] : door_env) door.env[name] = value;
  door.stdout_path = tree_.door_stdout;
  door.stderr_path = tree_.door_stderr;
  if (on_stdio) {
    // Erased after door_env is applied, so a QU_COM2 given there does not survive either.
    door.env.erase("QU_COM2");
    door.fds = {{slave_, 0}, {slave_, 1}};
    if (controlling) door.controlling_terminal = 0;
  }
  door_pid_ = ::Start(door);
  result_.started = true;
  return true;
}

VisitResult Visit::Finish(std::chrono::milliseconds door_limit) {
  if (door_pid_ > 0) {
    result_.door = WaitFor(door_pid_, door_limit);
    // Forgotten once reaped, so the destructor cannot signal a later process that was given the
    // same number.
    door_pid_ = -1;
  }
  if (slave_ >= 0) {
    // Read after the door has ended and before the slave is closed. While this descriptor is open
    // the master side sees no hang-up, so it is closed before the wait for ripcaller.
    tcgetattr(slave_, &result_.after);
    close(slave_);
    slave_ = -1;
  }
  if (caller_pid_ > 0) {
    result_.caller = WaitFor(caller_pid_, std::chrono::seconds(15));
    caller_pid_ = -1;
  }
  result_.record = ReadFile(tree_.record);
  result_.log = ReadFile(tree_.log);
  return result_;
}

VisitResult RunVisit(BbsTree& tree, std::vector<std::string> caller_args,
                     const std::map<std::string, std::string>& door_env, bool on_stdio) {
  Visit visit(tree, std::move(caller_args));
  // The result then has started false, and the destructor stops whatever was started.
  if (!visit.Start(door_env, on_stdio)) return {};
  return visit.Finish();
}

bool SameSettings(const termios& a, const termios& b) {
  // Compared field by field, since the bytes of the whole structure may include padding.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc) &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// --- Time zones -----------------------------------------------------------------

void WriteZoneIcon(const std::string& dir, int index, std::time_t instant) {
  const std::string path = dir + "/" + NewYorkIcons[index].name;
  // 256 bytes and an 11-character name make 267 for each icon, so size alone does not tell them
  // apart.
  WriteFile(path, AllByteValues(1, index) + NewYorkIcons[index].name);
  // Has to follow the write, which itself sets the modification time to now.
  SetModified(path, instant);
}

void WriteZoneIcons(const std::string& dir) {
  for (int i = 0; i < static_cast<int>(std::size(NewYorkIcons)); ++i) {
    WriteZoneIcon(dir, i, NewYorkIcons[i].instant);
  }
}

const std::vector<ZoneTerminal>& ZoneTerminals() {
  // Built on the first call and kept until the program ends, so the reference stays valid. In a
  // POSIX zone rule the offset counts westward: CET-1 is one hour ahead of universal time, EST5
  // five hours behind.
  static const std::vector<ZoneTerminal> terminals = {
      {"RIPterm",
       {},
       "file-query replies: 0 of 5 ended CR LF; 6 of 6 held icons show a terminal that answers "
       "in universal time, as the transfer gave it (as RIPterm does); 0 of 6 icons out of date"},
      {"a terminal in New York",
       {"--zone", NewYorkZone},
       "file-query replies: 5 of 5 ended CR LF; 6 of 6 held icons show a terminal that answers "
       "in this BBS's time zone; 0 of 6 icons out of date"},
      {"a terminal in Berlin",
       {"--zone", "CET-1CEST,M3.5.0,M10.5.0/3"},
       "file-query replies: 5 of 5 ended CR LF; 6 of 6 held icons show a terminal that answers "
       "in a time zone of its own: UTC+2 from 8 Apr to 22 Sep, UTC+1 from 8 Nov to 7 Mar; 0 of 6 "
       "icons out of date"},
  };
  return terminals;
}
