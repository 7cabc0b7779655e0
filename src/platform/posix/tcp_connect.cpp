#include "platform/posix/tcp_connect.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/posix/host_facts.h"
#include "platform/posix/waits.h"
#include "platform/program.h"

namespace {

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

// A name looked up on a thread of its own: the resolver keeps to limits of
// its own (seconds per server, several servers and attempts), and would not
// hear a stop. The door waits for the answer within its connection limit,
// and a lookup it stops waiting for ends on its own and frees what it found.
struct Lookup {
  std::mutex mutex;
  bool done = false;
  int status = 0;
  addrinfo* found = nullptr;  // until taken by the door
  int wake[2] = {-1, -1};     // written once the lookup is done

  ~Lookup() {
    if (found != nullptr) freeaddrinfo(found);
    for (int fd : wake) {
      if (fd >= 0) close(fd);
    }
  }
};

void LookUp(const std::shared_ptr<Lookup>& lookup, const std::string& host,
            const std::string& port) {
  addrinfo wanted{};
  wanted.ai_family = AF_UNSPEC;
  wanted.ai_socktype = SOCK_STREAM;
  wanted.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = getaddrinfo(host.c_str(), port.c_str(), &wanted, &found);
  {
    const std::lock_guard<std::mutex> hold(lookup->mutex);
    lookup->status = status;
    lookup->found = found;
    lookup->done = true;
  }
  [[maybe_unused]] const ssize_t n = write(lookup->wake[1], "", 1);
}

// Starts the lookup with every signal blocked on its thread, so that the
// door's waits, not the lookup, take the signals that end them: 0, or the
// errno that says why it cannot start.
int StartLookUp(const std::shared_ptr<Lookup>& lookup, const std::string& host,
                const std::string& port) {
  if (pipe2(lookup->wake, O_CLOEXEC) != 0) return errno;
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &all, &before);
  int result = 0;
  try {
    std::thread(LookUp, lookup, host, port).detach();
  } catch (const std::system_error& failure) {
    result = failure.code().value();
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return result;
}

enum class Found { Addresses, NotFound, Late, Stopped };

// The addresses of `host`, by `deadline_ms` and unless a stop comes first;
// `error` says why not.
Found Resolve(const std::string& host, const std::string& port, std::int64_t deadline_ms,
              addrinfo*& found, std::string& error) {
  auto lookup = std::make_shared<Lookup>();
  if (const int failed = StartLookUp(lookup, host, port); failed != 0) {
    error = "cannot find " + host + ": " + std::strerror(failed);
    return Found::NotFound;
  }
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(lookup->mutex);
      if (lookup->done) {
        if (lookup->status != 0) {
          error = "cannot find " + host + ": " + gai_strerror(lookup->status);
          return Found::NotFound;
        }
        found = lookup->found;
        lookup->found = nullptr;
        return Found::Addresses;
      }
    }
    if (StopSignal() != 0) return Found::Stopped;
    pollfd ready{lookup->wake[0], POLLIN, 0};
    if (WaitReady(&ready, 1, deadline_ms) == 0) return Found::Late;
  }
}

// One address: 0 and the socket in `fd` when it connected in time, else the
// errno that says why (ETIMEDOUT when the time ran out, ECANCELED when a
// stop came).
int ConnectOne(const addrinfo& address, std::int64_t deadline_ms, int& fd) {
  fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
              address.ai_protocol);
  if (fd < 0) return errno;
  int result = 0;
  if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
    result = errno;
    while (result == EINPROGRESS || result == EINTR) {
      if (StopSignal() != 0) {
        result = ECANCELED;
        break;
      }
      pollfd ready{fd, POLLOUT, 0};
      const int polled = WaitReady(&ready, 1, deadline_ms);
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
  const std::int64_t deadline_ms = MonotonicMs() + limit_ms;
  addrinfo* found = nullptr;
  switch (Resolve(host, port, deadline_ms, found, error)) {
    case Found::Addresses:
      break;
    case Found::NotFound:
      return -1;
    case Found::Late:
      error = "cannot find " + host + ": no answer within " + LimitText(limit_ms);
      return -1;
    case Found::Stopped:
      error = "cannot connect to " + host + " port " + port + ": " + std::strerror(ECANCELED);
      return -1;
  }
  int fd = -1;
  int reason = ENOENT;
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    reason = ConnectOne(*address, deadline_ms, fd);
    if (fd >= 0 || reason == ETIMEDOUT || reason == ECANCELED) break;
  }
  freeaddrinfo(found);
  if (fd < 0) {
    error = "cannot connect to " + host + " port " + port + ": " +
            (reason == ETIMEDOUT ? "no answer within " + LimitText(limit_ms)
                                 : std::string(std::strerror(reason)));
  }
  return fd;
}
