/*
 * Plays the terminal's half of a telnet connection: it separates the door's data from telnet
 * commands and encodes what the terminal sends. MakeTelnetPeer sets the starting state;
 * PeerReceive then runs each byte through a state machine kept in TelnetPeer, and a completed verb
 * and option go to Answer, which logs them, appends a reply if one is due and updates the BINARY
 * flags. Those flags steer the CR handling, door_binary on receiving and own_binary on sending. As
 * the state lives in the peer, a command may be split between calls, provided the same peer is
 * passed each time.
 */
#include "telnet_peer.h"

namespace {

constexpr std::uint8_t Iac = 0xFF;
constexpr std::uint8_t Dont = 0xFE;
constexpr std::uint8_t Do = 0xFD;
constexpr std::uint8_t Wont = 0xFC;
constexpr std::uint8_t Will = 0xFB;
constexpr std::uint8_t Sb = 0xFA;
constexpr std::uint8_t Se = 0xF0;
constexpr std::uint8_t BinaryOption = 0;

void Say(std::string& replies, std::uint8_t verb, std::uint8_t option) {
  replies += static_cast<char>(Iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

// What a terminal that only knows BINARY answers. A request for what is
// already in force is not answered (no negotiation loops); with Silent
// nothing about BINARY is answered at all.
void Answer(TelnetPeer& peer, std::uint8_t verb, std::uint8_t option, std::string& replies) {
  // Logged ahead of the returns below, so commands that get no reply are recorded too.
  peer.commands.push_back(CommandName(verb, option));
  if (option != BinaryOption) {
    if (verb == Will) Say(replies, Dont, option);
    if (verb == Do) Say(replies, Wont, option);
    return;
  }
  if (peer.binary == PeerBinary::Silent) return;
  const bool agree = peer.binary == PeerBinary::Agree;
  // The door's own sending: WILL/WONT.
  if (verb == Will || verb == Wont) {
    const bool wanted = verb == Will && agree;
    // Under Refuse both sides of the first test are false, so the second one is what brings out
    // the DONT, once for each WILL.
    if (wanted != peer.door_binary || (verb == Will && !agree)) {
      Say(replies, wanted ? Do : Dont, option);
    }
    peer.door_binary = wanted;
    return;
  }
  const bool wanted = verb == Do && agree;
  if (wanted != peer.own_binary || (verb == Do && !agree))
    Say(replies, wanted ? Will : Wont, option);
  peer.own_binary = wanted;
}

bool IsVerb(std::uint8_t byte) {
  return byte == Will || byte == Wont || byte == Do || byte == Dont;
}

}  // namespace

TelnetPeer MakeTelnetPeer(PeerBinary binary) {
  TelnetPeer peer;
  peer.binary = binary;
  peer.door_binary = peer.own_binary = binary == PeerBinary::Silent;
  return peer;
}

std::string PeerReceive(TelnetPeer& peer, std::string_view bytes, std::string& replies) {
  std::string data;
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    switch (peer.step) {
      case 0:
        if (byte == Iac) {
          peer.step = 1;
        } else if (peer.after_cr && byte == 0) {
          peer.after_cr = false;
        } else {
          data += c;
          // Outside BINARY a NUL right after CR is padding and is dropped; another byte, such as
          // the LF of CR LF, lands here and is kept.
          peer.after_cr = byte == '\r' && !peer.door_binary;
        }
        break;
      case 1:
        if (byte == Iac) {
          data += c;
          peer.after_cr = false;
          peer.step = 0;
        } else if (IsVerb(byte)) {
          peer.verb = byte;
          peer.step = 2;
        } else {
          // The -1 means the command carries no option byte.
          peer.commands.push_back(byte == Sb ? "SB" : CommandName(byte, -1));
          peer.step = byte == Sb ? 3 : 0;
        }
        break;
      case 2:
        Answer(peer, peer.verb, byte, replies);
        peer.step = 0;
        break;
      case 3:
        if (byte == Iac) peer.step = 4;
        break;
      case 4:
        // Only IAC SE ends the skipping: in FF FF F0 the second FF leads back to step 3, so the F0
        // is passed over.
        peer.step = byte == Se ? 0 : 3;
        break;
    }
  }
  return data;
}

std::string PeerEncode(const TelnetPeer& peer, std::string_view data) {
  std::string out;
  for (const char c : data) {
    out += c;
    if (static_cast<std::uint8_t>(c) == Iac) out += c;
    if (c == '\r' && !peer.own_binary) out += '\0';
  }
  return out;
}

std::string CommandName(std::uint8_t verb, int option) {
  std::string name;
  switch (verb) {
    case Will:
      name = "WILL";
      break;
    case Wont:
      name = "WONT";
      break;
    case Do:
      name = "DO";
      break;
    case Dont:
      name = "DONT";
      break;
    case 0xF1:
      name = "NOP";
      break;
    case Se:
      name = "SE";
      break;
    default:
      name = "command " + std::to_string(verb);
      break;
  }
  // Tested before the range check, as BINARY is option 0 and would otherwise print as a number.
  if (option == BinaryOption) return name + " BINARY";
  if (option >= 0) return name + " " + std::to_string(option);
  return name;
}
