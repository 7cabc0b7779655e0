// line_tap: the plumbing of one recorded visit for scripts/record-visit. It
// makes the caller's line (a pseudo-terminal whose slave the door opens by a
// link's path) and the sysop's terminal (a second pseudo-terminal, 80x25),
// starts ripcaller on a socket and the door on its own session, carries the
// bytes between the line and ripcaller, and keeps every byte of each
// direction and every byte the door drew on the sysop's terminal.
//
//   line_tap [--new-session] OUT_DIR LINE_LINK CONSOLE_LINK -- CALLER_ARGV... -- DOOR_ARGV...
//
// LINE_LINK and CONSOLE_LINK are made as links to the two slaves before the
// door starts (CONSOLE_LINK "-": no sysop's terminal), so that the door is
// given the same paths on every run. ripcaller gets the line as descriptor 3
// (its arguments must say --fd 3) and OUT_DIR/caller_stderr as its standard
// error. The door gets /dev/null as standard input and line_tap's standard
// output and error, and with --new-session a session of its own (qu_vyse
// never takes a controlling terminal; wine, which may, is left in ours). At
// the end OUT_DIR holds line_to_caller, line_to_door and console (the bytes)
// and exit_codes ("door N", "caller N"; -1 for a program killed by a
// signal). The exit code is 0 when both ended in time, 1 otherwise.
//
// Both slaves are held open until the door has ended, so that neither
// master reads as hung up before the door has opened it or between the door
// and its sender; the line's slave is raw, as the door's own line would be.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A visit of a few icons takes seconds; these only end a run that hangs.
constexpr auto DoorLimit = std::chrono::seconds(120);
constexpr auto CallerLimit = std::chrono::seconds(30);
// After the door, whatever else still holds the line (nothing should).
constexpr auto LineLimit = std::chrono::seconds(10);

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "line_tap: %s: %s\n", why.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slave_path;
};

Terminal OpenTerminal() {
  Terminal terminal;
  terminal.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.master < 0 || grantpt(terminal.master) != 0 || unlockpt(terminal.master) != 0) {
    Fail("cannot make a pseudo-terminal");
  }
  char path[256];
  if (ptsname_r(terminal.master, path, sizeof path) != 0) Fail("cannot name a pseudo-terminal");
  terminal.slave_path = path;
  terminal.slave = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal.slave < 0) Fail("cannot open " + terminal.slave_path);
  fcntl(terminal.master, F_SETFL, fcntl(terminal.master, F_GETFL) | O_NONBLOCK);
  return terminal;
}

void Link(const std::string& target, const std::string& link) {
  unlink(link.c_str());
  if (symlink(target.c_str(), link.c_str()) != 0) Fail("cannot make the link " + link);
}

// A program with /dev/null as standard input, `line` (when not -1) as its
// descriptor 3 and `stderr_path` (when not empty) as its standard error;
// every other descriptor of ours is close-on-exec.
pid_t Start(std::vector<std::string> argv, int line, const std::string& stderr_path,
            bool new_session) {
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int null_in = open("/dev/null", O_RDONLY);
  dup2(null_in, 0);
  if (line >= 0) dup2(line, 3);
  if (!stderr_path.empty()) {
    const int err = open(stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0) _exit(126);
    dup2(err, 2);
  }
  signal(SIGPIPE, SIG_DFL);
  if (new_session) setsid();
  execvp(args[0], args.data());
  std::fprintf(stderr, "line_tap: cannot start %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

// Waits for the program for up to `limit`, then kills it. Its exit code,
// -1 for a signal; `in_time` false when it had to be killed.
int Wait(pid_t pid, Clock::duration limit, bool& in_time) {
  const Clock::time_point end = Clock::now() + limit;
  int status = 0;
  in_time = true;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      in_time = false;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    poll(nullptr, 0, 10);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One direction of the line: what was read from `from` and not yet written
// to `to`, and everything ever read.
struct Direction {
  int from = -1;
  int to = -1;
  bool source_done = false;
  bool sink_gone = false;
  std::string queue;
  std::string stream;
};

void Read(Direction& d) {
  char buffer[4096];
  const ssize_t count = read(d.from, buffer, sizeof buffer);
  if (count > 0) {
    d.queue.append(buffer, static_cast<std::size_t>(count));
    d.stream.append(buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    d.source_done = true;
  }
}

void Deliver(Direction& d) {
  if (d.queue.empty()) return;
  if (d.sink_gone) {
    d.queue.clear();
    return;
  }
  const ssize_t written = write(d.to, d.queue.data(), d.queue.size());
  if (written > 0) {
    d.queue.erase(0, static_cast<std::size_t>(written));
  } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
    d.sink_gone = true;
    d.queue.clear();
  }
}

// Reads what the console's master holds now; false once it reads as hung up.
bool ReadConsole(int master, std::string& bytes) {
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(master, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
      continue;
    }
    return count < 0 && (errno == EAGAIN || errno == EINTR);
  }
}

void WriteAll(const std::string& path, const std::string& bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    Fail("cannot write " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool new_session = !args.empty() && args[0] == "--new-session";
  if (new_session) args.erase(args.begin());
  std::vector<std::string> caller_argv;
  std::vector<std::string> door_argv;
  bool in_door = false;
  for (std::size_t i = 4; i < args.size(); ++i) {
    if (args[i] == "--" && !in_door) {
      in_door = true;
      continue;
    }
    (in_door ? door_argv : caller_argv).push_back(args[i]);
  }
  if (args.size() < 4 || args[3] != "--" || caller_argv.empty() || door_argv.empty()) {
    std::fprintf(stderr,
                 "usage: line_tap [--new-session] OUT_DIR LINE_LINK CONSOLE_LINK -- CALLER_ARGV... "
                 "-- DOOR_ARGV...\n");
    return 2;
  }
  const std::string& out_dir = args[0];
  signal(SIGPIPE, SIG_IGN);

  Terminal line = OpenTerminal();
  termios raw{};
  tcgetattr(line.slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(line.slave, TCSANOW, &raw);
  Link(line.slave_path, args[1]);
  const bool with_console = args[2] != "-";
  Terminal console;
  if (with_console) {
    console = OpenTerminal();
    const winsize size{25, 80, 0, 0};
    ioctl(console.master, TIOCSWINSZ, &size);
    Link(console.slave_path, args[2]);
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) Fail("no socket pair");
  fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);

  const pid_t caller = Start(caller_argv, ends[1], out_dir + "/caller_stderr", false);
  close(ends[1]);
  const pid_t door = Start(door_argv, -1, "", new_session);

  Direction to_caller;
  Direction to_door;
  to_caller.from = to_door.to = line.master;
  to_caller.to = to_door.from = ends[0];
  std::string console_bytes;
  bool door_running = true;
  int door_code = -1;
  bool door_in_time = true;
  const Clock::time_point door_end = Clock::now() + DoorLimit;
  // The door's side closing ends the line, once its bytes are delivered; it
  // closes only once the door has ended and the slave held here is closed.
  Clock::time_point line_end = Clock::time_point::max();
  while (door_running ||
         (!(to_caller.source_done && to_caller.queue.empty()) && Clock::now() < line_end)) {
    Deliver(to_caller);
    Deliver(to_door);
    pollfd fds[3] = {{to_caller.source_done ? -1 : line.master, POLLIN, 0},
                     {to_door.source_done ? -1 : ends[0], POLLIN, 0},
                     {console.master, POLLIN, 0}};
    if (!to_door.queue.empty() && !to_caller.source_done) fds[0].events |= POLLOUT;
    if (!to_caller.queue.empty() && !to_door.source_done) fds[1].events |= POLLOUT;
    if (poll(fds, 3, 10) < 0 && errno != EINTR) Fail("poll");
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) Read(to_caller);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) Read(to_door);
    if (fds[2].revents & (POLLIN | POLLHUP | POLLERR)) ReadConsole(console.master, console_bytes);
    if (!door_running) continue;
    int status = 0;
    const pid_t done = waitpid(door, &status, WNOHANG);
    if (done != door && Clock::now() < door_end) continue;
    if (done != door) {
      door_in_time = false;
      kill(new_session ? -door : door, SIGKILL);
      waitpid(door, &status, 0);
    }
    door_running = false;
    line_end = Clock::now() + LineLimit;
    door_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(line.slave);
    if (console.master >= 0) {
      ReadConsole(console.master, console_bytes);
      close(console.slave);
      ReadConsole(console.master, console_bytes);
      close(console.master);
      console.master = -1;
    }
  }
  shutdown(ends[0], SHUT_RDWR);
  close(ends[0]);
  bool caller_in_time = true;
  const int caller_code = Wait(caller, CallerLimit, caller_in_time);

  WriteAll(out_dir + "/line_to_caller", to_caller.stream);
  WriteAll(out_dir + "/line_to_door", to_door.stream);
  if (with_console) WriteAll(out_dir + "/console", console_bytes);
  WriteAll(out_dir + "/exit_codes",
           "door " + std::to_string(door_code) + "\ncaller " + std::to_string(caller_code) + "\n");
  return door_in_time && caller_in_time ? 0 : 1;
}
