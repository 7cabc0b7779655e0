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

// Looks `host` up and connects to the first of its addresses that takes the
// connection, all within `limit_ms`. Returns the socket, blocking and with
// FD_CLOEXEC set, or -1 with the reason (refused, timed out, no such host)
// in `error`. A stop signal (program.h) ends the lookup or the connection
// at once, with -1 and "Operation canceled".
int ConnectTcp(const std::string& host, const std::string& port, int limit_ms, std::string& error);
