// Every byte value across a whole process's line and back again: line_echo
// sets COM2 up as the door's link does and sends back what it reads, over a
// real pseudo-terminal pair and over a socket the BBS hands down as fd:N.
// After the program has ended the line is as the host had it: a tty has its
// settings back, and an inherited socket is still the BBS's to use.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int EchoedBytes = 2 * 256;
// A lost or held-back byte fails the test within these, well inside the
// silence after which line_echo gives up on its own.
constexpr auto RoundLimit = std::chrono::seconds(5);
constexpr auto ProgramLimit = std::chrono::seconds(10);
constexpr auto QuietMs = std::chrono::milliseconds(200);

// Every byte value in order, then every one again shuffled, so that no byte
// is seen only beside its neighbours (CR before LF, XOFF before XON).
std::vector<std::string> Rounds() {
  std::string shuffled = AllByteValues(1, 0);
  std::mt19937 random(1989);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  return {AllByteValues(1, 0), shuffled};
}

int MsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// Writes all of `bytes` by `deadline`; false when the line would not take
// them. A socket whose far end is gone answers EPIPE here, not SIGPIPE.
bool Send(int fd, const std::string& bytes, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    pollfd ready{fd, POLLOUT, 0};
    if (poll(&ready, 1, MsLeft(deadline)) <= 0) return false;
    const std::size_t left = bytes.size() - done;
    ssize_t count = send(fd, bytes.data() + done, left, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (count < 0 && errno == ENOTSOCK) count = write(fd, bytes.data() + done, left);
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Up to `count` bytes: as many as came by `deadline`, or before an end of file.
std::string Receive(int fd, std::size_t count, Clock::time_point deadline) {
  std::string got;
  while (got.size() < count) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, MsLeft(deadline)) <= 0) break;
    char chunk[512];
    const ssize_t n = read(fd, chunk, std::min(sizeof chunk, count - got.size()));
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

// Waits until the line is raw, that is until the program has enabled it.
bool WaitForRaw(int tty, std::chrono::milliseconds limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    termios now{};
    if (tcgetattr(tty, &now) == 0 && (now.c_lflag & ICANON) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The status flags (O_NONBLOCK and the rest) of the open file behind
// descriptor `fd` of process `pid`, which every copy of it shares, without
// the descriptor's own O_CLOEXEC; -1 when they cannot be read.
long OpenFileFlags(pid_t pid, int fd) {
  const std::string info =
      ReadFile("/proc/" + std::to_string(pid) + "/fdinfo/" + std::to_string(fd));
  const std::size_t at = info.find("flags:");
  if (at == std::string::npos) return -1;
  return std::strtol(info.c_str() + at + 6, nullptr, 8) & ~static_cast<long>(O_CLOEXEC);
}

class LineEchoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (pid_t pid : running_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  Launch Echo(const std::string& com2) const {
    Launch echo;
    echo.argv = {BuildProgram("line_echo"), std::to_string(EchoedBytes), "30"};
    echo.env = {{"QU_COM2", com2}};
    echo.stderr_path = echo_stderr_;
    return echo;
  }

  pid_t Run(const Launch& launch) {
    const pid_t pid = Start(launch);
    running_.push_back(pid);
    return pid;
  }

  Ended Wait(pid_t pid, std::chrono::milliseconds limit) {
    running_.erase(std::remove(running_.begin(), running_.end(), pid), running_.end());
    return WaitFor(pid, limit);
  }

  // Closed at the end of the test unless closed (and set to -1) before.
  int& Keep(int fd) {
    fds_.push_back(fd);
    return fds_.back();
  }

  // Sends each round on `fd` and expects it back unchanged before the next.
  void ExpectEveryByteBack(int fd) {
    for (const std::string& round : Rounds()) {
      const Clock::time_point deadline = Clock::now() + RoundLimit;
      ASSERT_TRUE(Send(fd, round, deadline)) << "the line did not take " << Visible(round);
      const std::string back = Receive(fd, round.size(), deadline);
      ASSERT_TRUE(back == round) << "sent " << Visible(round) << "\nback " << Visible(back) << "\n"
                                 << ReadFile(echo_stderr_);
    }
  }

  void ExpectEndedWell(pid_t pid) {
    const Ended ended = Wait(pid, ProgramLimit);
    ASSERT_TRUE(ended.in_time) << "line_echo did not end";
    EXPECT_EQ(ended.exit_code, 0) << ReadFile(echo_stderr_);
  }

  TempDir dir_;
  std::string echo_stderr_ = dir_.path() + "/line_echo.err";

 private:
  std::vector<pid_t> running_;
  std::deque<int> fds_;  // references handed out stay good
};

TEST_F(LineEchoTest, PtyCarriesEveryByteBothWaysAndGetsItsSettingsBack) {
  int master = -1;
  int slave = -1;
  char name[256] = {};
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  Keep(master);
  Keep(slave);
  // A login line's cooked settings, which would echo, turn CR into LF and
  // take ^C, ^S, ^Q and ^V for themselves, with a speed, stop bits, flow and
  // waits of the host's own that must all come back. HUPCL is off: a device
  // the program opened itself is closed with HUPCL off, so that DTR stays up.
  termios host{};
  ASSERT_EQ(tcgetattr(slave, &host), 0);
  host.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  host.c_iflag |= ICRNL | IXON | IXOFF;
  host.c_oflag |= OPOST | ONLCR;
  host.c_cflag |= CSTOPB;
  host.c_cflag &= ~HUPCL;
  host.c_cc[VMIN] = 4;
  host.c_cc[VTIME] = 2;
  cfsetispeed(&host, B2400);
  cfsetospeed(&host, B2400);
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &host), 0);
  termios before{};
  ASSERT_EQ(tcgetattr(slave, &before), 0);

  const pid_t echo = Run(Echo(name));
  // Bytes written before the program has the line raw would meet the
  // cooked settings, which are the host's business, not the program's.
  ASSERT_TRUE(WaitForRaw(slave, RoundLimit)) << ReadFile(echo_stderr_);
  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteBack(master));
  ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(echo));
  EXPECT_EQ(Visible(Receive(master, 1, Clock::now() + QuietMs)), "") << "more came back";

  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_TRUE(std::equal(after.c_cc, after.c_cc + NCCS, before.c_cc)) << "control characters";
  EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&before));
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
}

// The BBS keeps its own hold on the program's end of the socket: a process
// that inherited it too and, once told to, relays back over it whatever
// comes. This process closes its copy of that end, so that once line_echo
// has ended the BBS's hold is the only one: a shutdown, or O_NONBLOCK left
// on the open file they share, shows there.
TEST_F(LineEchoTest, InheritedSocketCarriesEveryByteBothWaysAndStaysTheBbss) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  int& peer = Keep(ends[0]);
  int& line = Keep(ends[1]);
  int go[2] = {-1, -1};
  // A socket rather than a pipe: a BBS process gone early means EPIPE, not SIGPIPE.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, go), 0);
  int& go_read = Keep(go[0]);
  const int go_write = Keep(go[1]);

  const long flags = fcntl(line, F_GETFL);
  ASSERT_GE(flags, 0);
  Launch bbs;
  const std::string fd = std::to_string(LineFd);
  bbs.argv = {"/bin/sh", "-c", "read go <&4 || exit 1; exec cat <&" + fd + " >&" + fd};
  bbs.fds = {{line, LineFd}, {go_read, 4}};
  const std::string bbs_stderr = dir_.path() + "/bbs.err";
  bbs.stderr_path = bbs_stderr;
  const pid_t bbs_pid = Run(bbs);
  Launch echo_launch = Echo("fd:" + std::to_string(LineFd));
  echo_launch.fds = {{line, LineFd}};
  const pid_t echo = Run(echo_launch);
  close(line);
  line = -1;
  close(go_read);
  go_read = -1;

  ASSERT_NO_FATAL_FAILURE(ExpectEveryByteBack(peer));
  ASSERT_NO_FATAL_FAILURE(ExpectEndedWell(echo));
  // Neither a stray byte nor an end of file: the BBS's end was not shut down.
  pollfd ready{peer, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, static_cast<int>(QuietMs.count())), 0)
      << "events " << ready.revents << ", " << Visible(Receive(peer, 64, Clock::now()));

  EXPECT_EQ(OpenFileFlags(bbs_pid, LineFd), flags) << "the status flags of the BBS's socket";

  const std::string after = "the BBS goes on";
  const Clock::time_point deadline = Clock::now() + RoundLimit;
  ASSERT_TRUE(Send(go_write, "go\n", deadline));
  ASSERT_TRUE(Send(peer, after, deadline)) << "the BBS's end no longer reads";
  EXPECT_EQ(Visible(Receive(peer, after.size(), deadline)), after) << ReadFile(bbs_stderr);
  close(peer);
  peer = -1;
  const Ended bbs_ended = Wait(bbs_pid, ProgramLimit);
  ASSERT_TRUE(bbs_ended.in_time);
  EXPECT_EQ(bbs_ended.exit_code, 0) << ReadFile(bbs_stderr);
}

}  // namespace
