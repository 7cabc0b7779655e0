#include "platform/posix/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::int64_t NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1000000;
}

bool IsPortNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 5) return false;
  int value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, value);
  return ec == std::errc{} && stop == end && digits.front() != '+' && value >= 1 && value <= 65535;
}

std::string LimitText(int limit_ms) {
  if (limit_ms % 1000 == 0) return std::to_string(limit_ms / 1000) + " s";
  return std::to_string(limit_ms) + " ms";
}

bool SetBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  return flags != -1 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// One address: 0 and the socket in `fd` when it connected in time, else the
// errno that says why (ETIMEDOUT when the time ran out).
int ConnectOne(const addrinfo& address, std::int64_t deadline_ms, int& fd) {
  fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
              address.ai_protocol);
  if (fd < 0) return errno;
  int result = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    result = errno;
    while (result == EINPROGRESS || result == EINTR) {
      pollfd ready{fd, POLLOUT, 0};
      const int left_ms = static_cast<int>(std::max<std::int64_t>(0, deadline_ms - NowMs()));
      const int polled = poll(&ready, 1, left_ms);
      if (polled < 0 && errno == EINTR) continue;
      if (polled < 0) {
        result = errno;
        break;
      }
      if (polled == 0) {
        result = ETIMEDOUT;
        break;
      }
      socklen_t length = sizeof result;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length) != 0) result = errno;
    }
  }
  if (result == 0 && !SetBlocking(fd)) result = errno;
  if (result != 0) {
    close(fd);
    fd = -1;
  }
  return result;
}

}  // namespace

bool SplitHostPort(std::string_view text, std::string& host, std::string& port,
                   std::string& error) {
  std::string_view host_part;
  std::string_view port_part;
  if (text.starts_with('[')) {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      error = "expected [ADDRESS]:PORT";
      return false;
    }
    host_part = text.substr(1, close - 1);
    port_part = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      error = "expected HOST:PORT";
      return false;
    }
    host_part = text.substr(0, colon);
    port_part = text.substr(colon + 1);
    if (host_part.find(':') != std::string_view::npos) {
      error = "an IPv6 address goes in brackets: [ADDRESS]:PORT";
      return false;
    }
  }
  if (host_part.empty()) {
    error = "no host before the port";
    return false;
  }
  if (!IsPortNumber(port_part)) {
    error = "the port must be a number from 1 to 65535";
    return false;
  }
  host = std::string(host_part);
  port = std::string(port_part);
  return true;
}

int ConnectTcp(const std::string& host, const std::string& port, int limit_ms, std::string& error) {
  const std::int64_t deadline_ms = NowMs() + limit_ms;
  addrinfo wanted{};
  wanted.ai_family = AF_UNSPEC;
  wanted.ai_socktype = SOCK_STREAM;
  wanted.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int lookup = getaddrinfo(host.c_str(), port.c_str(), &wanted, &found);
  if (lookup != 0) {
    error = "cannot find " + host + ": " + gai_strerror(lookup);
    return -1;
  }
  int fd = -1;
  int reason = ENOENT;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    reason = ConnectOne(*address, deadline_ms, fd);
    if (fd >= 0 || reason == ETIMEDOUT) break;
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + host + " port " + port + ": " +
            (reason == ETIMEDOUT ? "no answer within " + LimitText(limit_ms)
                                 : std::string(std::strerror(reason)));
  }
  return fd;
}
