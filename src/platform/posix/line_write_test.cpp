// The bounded write on a socket and on an inherited pipe: what the line
// takes goes, a line that takes nothing ends the write after its limit (the
// alarm cuts a blocked write to a pipe short), and the writer's look before
// each wait decides whether to wait at all.
#include "platform/posix/line_write.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

enum class Far { Reads, Full, Closed };

struct Line {
  int ours = -1;
  int far = -1;
};

// A socket pair or a pipe, its far end reading, full, or closed.
Line MakeLine(bool socket, Far far) {
  int ends[2] = {-1, -1};
  if (socket) {
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  } else {
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    std::swap(ends[0], ends[1]);  // ours is the write end
  }
  Line line{ends[0], ends[1]};
  if (far == Far::Full) {
    const int flags = fcntl(line.ours, F_GETFL);
    fcntl(line.ours, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    while (write(line.ours, block.data(), block.size()) > 0) {
    }
    fcntl(line.ours, F_SETFL, flags);
  } else if (far == Far::Closed) {
    close(line.far);
    line.far = -1;
  }
  return line;
}

TEST(WriteBounded, SendsWhatTheLineTakesAndNeverWaitsPastItsLimit) {
  signal(SIGPIPE, SIG_IGN);
  const struct {
    const char* line;
    bool socket;
    Far far;
    BeforeWait look;
    WriteEnd end;
  } cases[] = {
      {"a socket that reads", true, Far::Reads, BeforeWait::Wait, WriteEnd::Sent},
      {"a pipe that reads", false, Far::Reads, BeforeWait::Wait, WriteEnd::Sent},
      {"a full socket", true, Far::Full, BeforeWait::Wait, WriteEnd::TimedOut},
      {"a full pipe, its write cut short", false, Far::Full, BeforeWait::Wait, WriteEnd::TimedOut},
      {"a full socket, a stop recorded", true, Far::Full, BeforeWait::Stop, WriteEnd::Stopped},
      {"a full pipe, a hang-up recorded", false, Far::Full, BeforeWait::HungUp, WriteEnd::HungUp},
      {"a closed socket", true, Far::Closed, BeforeWait::Wait, WriteEnd::HungUp},
      {"a closed pipe", false, Far::Closed, BeforeWait::Wait, WriteEnd::HungUp},
  };
  for (const auto& c : cases) {
    const Line line = MakeLine(c.socket, c.far);
    ASSERT_GE(line.ours, 0) << c.line;
    const WriteSide side = OpenWriteSide(line.ours, false);
    EXPECT_EQ(side.to_socket, c.socket) << c.line;
    int looks = 0;
    const std::uint8_t bytes[] = {'R', 'I', 'P', '\r'};
    const WriteEnd end = WriteBounded(side, bytes, sizeof bytes, 50, [&] {
      ++looks;
      return c.look;
    });
    EXPECT_EQ(end, c.end) << c.line;
    if (c.far == Far::Reads) {
      char got[8] = {};
      EXPECT_EQ(read(line.far, got, sizeof got), 4) << c.line;
      EXPECT_EQ(std::string(got, 4), "RIP\r") << c.line;
      EXPECT_EQ(looks, 0) << c.line << ": looked without waiting";
    }
    close(line.ours);
    if (line.far >= 0) close(line.far);
  }
}

}  // namespace
