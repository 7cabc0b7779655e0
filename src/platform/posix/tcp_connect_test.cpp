#include "platform/posix/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/loopback_test_support.h"

namespace {

using Listener = posix_test::LoopbackListener;

TEST(TcpConnectTest, HostAndPortAreSplit) {
  struct Case {
    const char* text;
    const char* host;
    const char* port;
  };
  const std::vector<Case> good = {
      {"127.0.0.1:5000", "127.0.0.1", "5000"},
      {"localhost:1", "localhost", "1"},
      {"bbs.example.net:65535", "bbs.example.net", "65535"},
      {"[::1]:2323", "::1", "2323"},
  };
  for (const Case& c : good) {
    std::string host, port, error;
    ASSERT_TRUE(SplitHostPort(c.text, host, port, error)) << c.text << ": " << error;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  for (const char* bad : {"", "localhost", "localhost:", ":5000", "localhost:0", "localhost:65536",
                          "localhost:+80", "localhost:80x", "localhost:telnet", "::1:2323", "[::1]",
                          "[::1]2323", "[]:2323", "localhost:123456"}) {
    // SplitHostPort assigns its outputs only after the last check, so a rejected text must leave
    // both as they were. "::1:2323", for one, splits at its last colon and is refused because
    // "::1" still holds a colon.
    std::string host = "kept", port = "kept", error;
    EXPECT_FALSE(SplitHostPort(bad, host, port, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    EXPECT_EQ(host, "kept") << bad;
  }
}

TEST(TcpConnectTest, ConnectsToAListeningPort) {
  Listener listener;
  std::string error;
  const int fd = ConnectTcp("127.0.0.1", listener.port, ConnectLimitMs, error);
  ASSERT_GE(fd, 0) << error;
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
  // The kernel completes the handshake from the listen queue, so ConnectTcp can return before this
  // accept and one thread is enough.
  const int accepted = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(accepted, 0);
  ASSERT_EQ(write(fd, "RIP", 3), 3);
  char buffer[4] = {};
  EXPECT_EQ(read(accepted, buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "RIP");
  close(accepted);
  close(fd);
}

TEST(TcpConnectTest, ARefusedConnectionSaysSo) {
  std::string port;
  {
    Listener gone;
    port = gone.port;
  }
  std::string error;
  EXPECT_EQ(ConnectTcp("127.0.0.1", port, ConnectLimitMs, error), -1);
  EXPECT_NE(error.find("refused"), std::string::npos) << error;
  EXPECT_NE(error.find(port), std::string::npos) << error;
}

// A listener whose queue is full drops further connection requests, so the
// connect waits until the limit.
TEST(TcpConnectTest, ABbsThatDoesNotAnswerTimesOut) {
  Listener full(0);
  std::vector<int> queued;
  std::string error;
  int fd = -1;
  // How many connections the queue takes is not assumed: the loop stops at the first error.
  // Connected sockets stay open meanwhile, so that they keep their places in the queue.
  for (int i = 0; i < 8 && error.empty(); ++i) {
    fd = ConnectTcp("127.0.0.1", full.port, 300, error);
    if (fd >= 0) queued.push_back(fd);
  }
  EXPECT_EQ(fd, -1);
  EXPECT_NE(error.find("no answer within 300 ms"), std::string::npos) << error;
  for (int open_fd : queued) close(open_fd);
}

}  // namespace
