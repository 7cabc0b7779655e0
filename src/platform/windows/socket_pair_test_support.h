// A loopback TCP connection within one process, for the Windows host's
// tests and qu_send.exe's: one end as a BBS hands it down, the other the
// caller's.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <string>

namespace windows_test {

// A connected pair: `bbs` as the BBS holds it, `caller` the far end.
struct SocketPair {
  SOCKET bbs = INVALID_SOCKET;
  SOCKET caller = INVALID_SOCKET;

  SocketPair() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    caller = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address);
    bbs = accept(listener, nullptr, nullptr);
    closesocket(listener);
  }
  ~SocketPair() {
    if (bbs != INVALID_SOCKET) closesocket(bbs);
    if (caller != INVALID_SOCKET) closesocket(caller);
  }
  std::string Receive(std::size_t count) const {
    std::string got;
    while (got.size() < count) {
      char buffer[256];
      fd_set set;
      FD_ZERO(&set);
      FD_SET(caller, &set);
      timeval limit{5, 0};
      if (select(0, &set, nullptr, nullptr, &limit) <= 0) break;
      const int n = recv(caller, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
};

}  // namespace windows_test
