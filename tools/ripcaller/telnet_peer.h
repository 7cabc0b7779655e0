// The caller's side of a telnet session, as ripcaller's terminal speaks it
// with --telnet. Written on its own, apart from the door's codec, so that a
// fault shared by both ends cannot hide in a test.
//
//   Modes     PeerBinary: agree to BINARY, refuse it, or never answer (a
//             session in which the BBS negotiated it before the door)
//   Receive   PeerReceive: the door's bytes into data, commands answered
//   Send      PeerEncode: the terminal's bytes for the line
//   Names     CommandName: "WILL BINARY" and the like, for the log
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PeerBinary { Agree, Refuse, Silent };

struct TelnetPeer {
  PeerBinary binary = PeerBinary::Agree;
  // BINARY from the door to us, and from us to the door. With Silent both
  // are taken as in force from the start, as the BBS left them.
  bool door_binary = false;
  bool own_binary = false;
  int step = 0;  // 0 data, 1 after IAC, 2 after a verb, 3 in SB, 4 after IAC in SB
  std::uint8_t verb = 0;
  bool after_cr = false;
  // Every command the door sent, by name, oldest first.
  std::vector<std::string> commands;
};

TelnetPeer MakeTelnetPeer(PeerBinary binary);

// The data among `bytes`; replies go to `replies`.
std::string PeerReceive(TelnetPeer& peer, std::string_view bytes, std::string& replies);

// 0xFF doubled; CR as CR NUL while we do not send BINARY.
std::string PeerEncode(const TelnetPeer& peer, std::string_view data);

// "WILL BINARY", "DO 24", "NOP", ...
std::string CommandName(std::uint8_t verb, int option);
