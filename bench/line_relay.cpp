// line_relay: an emulated line between the door's side and the caller's.
// Each direction is held to a bit rate (10 bits a byte, as an 8N1 serial
// line sends them) and a one-way delay, as a modem link or a telnet bridge
// far away would. Every byte read is kept with the time it was read, so the
// benchmark can tell when the door wrote what.
//
//   line_relay DOOR_FD CALLER_FD BITS_PER_SECOND ONE_WAY_DELAY_MS LOG_PREFIX
//
// BITS_PER_SECOND 0 passes bytes on as fast as they come. The relay ends
// when the door's side has closed (a read of 0 or EIO) and everything read
// from it has been delivered; it then shuts the caller's side down. At the
// end it writes LOG_PREFIX.d2c and LOG_PREFIX.c2d (the bytes of each
// direction) and LOG_PREFIX.d2c.t and LOG_PREFIX.c2d.t (one "OFFSET NS" line
// per read: the stream offset of the read's first byte and the monotonic
// clock in nanoseconds when it was read).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

std::int64_t NowNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

struct Direction {
  int from = -1;
  int to = -1;
  bool source_done = false;  // the source closed
  bool sink_gone = false;    // the sink will take nothing more
  std::int64_t last_departure_ns = 0;
  // Bytes read and not yet delivered, each with the time it arrives.
  std::deque<std::pair<std::int64_t, char>> queue;
  std::string stream;
  std::vector<std::pair<std::size_t, std::int64_t>> reads;
};

struct Line {
  std::int64_t byte_ns = 0;  // 0: no rate
  std::int64_t delay_ns = 0;
  std::size_t holds_bytes = 4096;  // what the line buffers before it holds the sender back
};

void Schedule(const Line& line, Direction& d, const char* bytes, std::size_t count) {
  const std::int64_t now = NowNs();
  d.reads.emplace_back(d.stream.size(), now);
  d.stream.append(bytes, count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t departure = std::max(now, d.last_departure_ns) + line.byte_ns;
    d.last_departure_ns = departure;
    d.queue.emplace_back(departure + line.delay_ns, bytes[i]);
  }
}

void ReadSource(const Line& line, Direction& d) {
  char buffer[4096];
  const ssize_t count = read(d.from, buffer, sizeof buffer);
  if (count > 0) {
    Schedule(line, d, buffer, static_cast<std::size_t>(count));
  } else if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
    d.source_done = true;
  }
}

// Writes every byte whose time has come; false when the sink is full.
bool Deliver(Direction& d) {
  const std::int64_t now = NowNs();
  std::string due;
  for (const auto& [at_ns, byte] : d.queue) {
    if (at_ns > now) break;
    due += byte;
  }
  if (due.empty()) return true;
  if (d.sink_gone) {
    d.queue.erase(d.queue.begin(), d.queue.begin() + static_cast<std::ptrdiff_t>(due.size()));
    return true;
  }
  const ssize_t written = write(d.to, due.data(), due.size());
  if (written > 0) {
    d.queue.erase(d.queue.begin(), d.queue.begin() + written);
    return static_cast<std::size_t>(written) == due.size();
  }
  if (errno == EAGAIN || errno == EINTR) return false;
  d.sink_gone = true;
  d.queue.clear();
  return true;
}

int MsUntilNext(const Direction& a, const Direction& b) {
  std::int64_t next = -1;
  for (const Direction* d : {&a, &b}) {
    if (d->queue.empty()) continue;
    const std::int64_t at = d->queue.front().first;
    if (next < 0 || at < next) next = at;
  }
  if (next < 0) return 1000;
  const std::int64_t ns = next - NowNs();
  return ns <= 0 ? 0 : static_cast<int>((ns + 999999) / 1000000);
}

void SetNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

bool WriteAll(const std::string& path, const std::string& text) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  return std::fclose(out) == 0 && ok;
}

bool WriteLog(const std::string& prefix, const Direction& d) {
  std::string times;
  for (const auto& [offset, ns] : d.reads) {
    times += std::to_string(offset) + " " + std::to_string(ns) + "\n";
  }
  return WriteAll(prefix, d.stream) && WriteAll(prefix + ".t", times);
}

bool IsSocket(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: line_relay DOOR_FD CALLER_FD BITS_PER_SECOND ONE_WAY_DELAY_MS "
                 "LOG_PREFIX\n");
    return 2;
  }
  Direction to_caller;
  Direction to_door;
  to_caller.from = to_door.to = std::atoi(argv[1]);
  to_caller.to = to_door.from = std::atoi(argv[2]);
  const long bps = std::atol(argv[3]);
  Line line;
  line.byte_ns = bps > 0 ? 10 * 1000000000LL / bps : 0;
  line.delay_ns = std::atol(argv[4]) * 1000000LL;
  // The bytes that are on their way across the delay, on top of the buffer.
  if (bps > 0) line.holds_bytes += static_cast<std::size_t>(bps / 10 * line.delay_ns / 1000000000);
  const std::string prefix = argv[5];
  SetNonBlocking(to_caller.from);
  SetNonBlocking(to_caller.to);

  // The door's side ending ends the relay, once its bytes are delivered.
  while (!(to_caller.source_done && to_caller.queue.empty())) {
    const bool caller_full = !Deliver(to_caller);
    const bool door_full = !Deliver(to_door);
    pollfd fds[2];
    nfds_t count = 0;
    int door_index = -1;
    int caller_index = -1;
    short door_events = 0;
    short caller_events = 0;
    if (!to_caller.source_done && to_caller.queue.size() < line.holds_bytes) door_events |= POLLIN;
    if (door_full) door_events |= POLLOUT;
    if (!to_door.source_done && to_door.queue.size() < line.holds_bytes) caller_events |= POLLIN;
    if (caller_full) caller_events |= POLLOUT;
    if (door_events != 0) {
      door_index = static_cast<int>(count);
      fds[count++] = {to_caller.from, door_events, 0};
    }
    if (caller_events != 0) {
      caller_index = static_cast<int>(count);
      fds[count++] = {to_caller.to, caller_events, 0};
    }
    const int wait_ms = MsUntilNext(to_caller, to_door);
    if (poll(fds, count, wait_ms) < 0 && errno != EINTR) break;
    if (door_index >= 0 && (fds[door_index].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadSource(line, to_caller);
    }
    if (caller_index >= 0 && (fds[caller_index].revents & (POLLIN | POLLHUP | POLLERR))) {
      ReadSource(line, to_door);
    }
  }
  if (IsSocket(to_caller.to)) shutdown(to_caller.to, SHUT_RDWR);
  close(to_caller.to);
  const bool logged = WriteLog(prefix + ".d2c", to_caller) && WriteLog(prefix + ".c2d", to_door);
  if (!logged) std::fprintf(stderr, "line_relay: cannot write %s.*\n", prefix.c_str());
  return logged ? 0 : 1;
}
