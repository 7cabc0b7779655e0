// Telnet on a caller's line. Many BBSes hand a door the caller's TCP socket
// as it is, and on it the caller's terminal speaks the telnet protocol: it
// may send commands among its answers, a 0xFF data byte travels as IAC IAC,
// and while BINARY is off a CR travels as CR NUL. The codec keeps all of
// that out of the door's data and puts it into what the door sends. It is
// plain code without any host call, shared by every host and the sender.
//
//   Session    TelnetSession: the options in force and where the receiver is
//   Start      TelnetStart: the requests sent when the door takes the line
//   Receive    TelnetReceive: bytes from the line into data, and the replies
//   Send       TelnetEncodeByte, TelnetEncode: data into bytes for the line
//   Modes      TelnetSendsBinary, TelnetReceivesBinary
//   Notes      TakeTelnetNote: a subnegotiation cut short, said once
//   Hand-over  TelnetSessionText, ReadTelnetSessionText: the session passed
//              on to the sender, which carries it on without asking again,
//              from the very byte where the door stopped reading
//
// The door is a plain 8-bit endpoint. It asks for BINARY both ways, agrees
// to SUPPRESS-GO-AHEAD (it never sends a go-ahead) and refuses every other
// option. It answers a request only when the request would change the
// option's state, so two endpoints can never keep answering each other.
//
// A request of ours that the peer has not answered yet counts as granted. A
// BBS that negotiated BINARY with the caller before handing the socket over
// leaves a session in which the peer may never answer a request for what is
// already in force, and treating BINARY as off there would put a NUL after
// every CR of an icon. A peer that does refuse does so at once, before any
// byte of the door's that the difference touches: until then the door sends
// only text lines, whose CR LF reads the same either way.
//
// A subnegotiation (IAC SB ... IAC SE) carries nothing for the door, and is
// taken out of the data up to SubnegotiationLimitBytes; one whose end never
// comes would otherwise swallow everything after it, every answer of the
// caller's, until the door hangs up on an idle caller. Past the limit the
// receiver is back in the data, and the host notes it once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TelnetByte {
constexpr std::uint8_t Se = 240;  // end of a subnegotiation
constexpr std::uint8_t Nop = 241;
constexpr std::uint8_t DataMark = 242;
constexpr std::uint8_t GoAhead = 249;
constexpr std::uint8_t Sb = 250;  // start of a subnegotiation
constexpr std::uint8_t Will = 251;
constexpr std::uint8_t Wont = 252;
constexpr std::uint8_t Do = 253;
constexpr std::uint8_t Dont = 254;
constexpr std::uint8_t Iac = 255;  // "interpret as command"
}  // namespace TelnetByte

namespace TelnetOption {
constexpr std::uint8_t Binary = 0;
constexpr std::uint8_t Echo = 1;
constexpr std::uint8_t SuppressGoAhead = 3;
}  // namespace TelnetOption

// One direction of an option: No, Yes, or Asked (our request is on its way).
enum class TelnetState : std::uint8_t { No, Yes, Asked };

// An option both ways: `us` is whether the door does it, `him` whether the
// peer does.
struct TelnetOptionStates {
  TelnetState us = TelnetState::No;
  TelnetState him = TelnetState::No;
};

// Where the receiver stands between two bytes; a command split across two
// reads goes on from here.
enum class TelnetStep : std::uint8_t {
  Data,
  Command,     // after IAC
  Option,      // after IAC WILL/WONT/DO/DONT, waiting for the option
  Sub,         // inside IAC SB ... IAC SE
  SubCommand,  // after IAC inside a subnegotiation
};

// A subnegotiation's longest, its option byte and its IAC IAC counted. The
// longest that telnet peers send (a terminal type, an environment) are a
// few dozen bytes.
constexpr std::uint16_t SubnegotiationLimitBytes = 1024;

struct TelnetSession {
  TelnetOptionStates binary;
  TelnetOptionStates suppress_go_ahead;
  TelnetStep step = TelnetStep::Data;
  std::uint8_t verb = 0;  // TelnetStep::Option: the WILL, WONT, DO or DONT
  // A CR was the last data byte, received while the peer sends as an NVT:
  // a NUL after it only marks it as a bare CR.
  bool after_cr = false;
  // TelnetStep::Sub and SubCommand: the subnegotiation's bytes so far, and
  // its option (the first of them).
  std::uint16_t sub_bytes = 0;
  std::uint8_t sub_option = 0;
  // Subnegotiations cut short at the limit, and whether that was said.
  int subnegotiations_cut = 0;
  std::uint8_t cut_option = 0;  // the first one's
  bool cut_said = false;
};

// Appends IAC WILL BINARY IAC DO BINARY to `to_line`; both count as asked.
void TelnetStart(TelnetSession& session, std::string& to_line);

// Decodes `count` bytes from the line in place: the data among them ends
// up at the front of `bytes` (never more than came in), and its length is
// returned. Answers to the peer's requests are appended to `replies`.
std::size_t TelnetReceive(TelnetSession& session, std::uint8_t* bytes, std::size_t count,
                          std::string& replies);

// The bytes that carry one data byte on the line, into `out`: 0xFF as IAC
// IAC, CR as CR NUL while the door does not send BINARY; 1 or 2.
int TelnetEncodeByte(const TelnetSession& session, std::uint8_t byte, std::uint8_t out[2]);
// Appends the encoded form of `data` to `to_line`.
void TelnetEncode(const TelnetSession& session, std::string_view data, std::string& to_line);

// Whether the door's data goes as 8-bit binary (asked or agreed).
bool TelnetSendsBinary(const TelnetSession& session);
// Whether the peer's data comes as 8-bit binary (asked or agreed).
bool TelnetReceivesBinary(const TelnetSession& session);

// Once a subnegotiation has been cut short, once a session: "telnet: a
// subnegotiation of option 31 from the caller ran past 1024 bytes without
// its end; what came after it is taken as data". Empty every other time.
std::string TakeTelnetNote(TelnetSession& session);

// The session as a text: its option states as four letters, each n (no),
// y (yes) or a (asked): BINARY ours and the peer's, SUPPRESS-GO-AHEAD ours
// and the peer's; "yyyy" is a session that agreed to both. Then, where the
// receiver stands when it is not between two data bytes, so that the next
// reader goes on from the very byte where this one stopped:
//   r        the last data byte was a bare CR's CR: a NUL next is no data
//   c        after an IAC
//   v251     after IAC WILL (v252 WONT, v253 DO, v254 DONT): the option next
//   s0       after IAC SB
//   s12o31   12 bytes into a subnegotiation of option 31
//   s12o31c  the same, after an IAC in it
// in that order ("nnnnrc": a CR, then an IAC).
std::string TelnetSessionText(const TelnetSession& session);
// Takes such a text into a fresh session; false for any other text.
bool ReadTelnetSessionText(std::string_view text, TelnetSession& session);
