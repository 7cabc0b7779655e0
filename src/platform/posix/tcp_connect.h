// A connect-back line: the BBS listens on a port for its door and the door
// connects to it (QU_COMn=tcp:HOST:PORT). The door only ever connects; it
// never listens.
//
//   SplitHostPort  "HOST:PORT" or "[IPv6]:PORT" into its parts
//   ConnectTcp     the connected socket, within a time limit
#pragma once

#include <string>
#include <string_view>

// How long the door gives the BBS to take its connection.
constexpr int ConnectLimitMs = 10000;

// False, with the reason in `error`, for a text without a host, or whose
// port is not a decimal number from 1 to 65535.
bool SplitHostPort(std::string_view text, std::string& host, std::string& port, std::string& error);

// Connects to the first address of `host` that takes the connection within
// what is left of `limit_ms`. Returns the socket, blocking and with
// FD_CLOEXEC set, or -1 with the reason (refused, timed out, no such host)
// in `error`. Looking the name up is left to the resolver's own limits;
// a BBS on the same machine is named by address or as localhost.
int ConnectTcp(const std::string& host, const std::string& port, int limit_ms, std::string& error);
