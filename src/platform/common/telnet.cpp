/*
 * Turns the raw telnet bytes of a caller's line into plain data, and data into bytes for the line,
 * one byte at a time, so that a command may be split across any two reads. Whatever must survive
 * between bytes is held in the TelnetSession: TelnetReceive picks a branch by its step, and the
 * helpers move the step on, pack the data at the front of the same buffer and append answers to a
 * string that still has to be sent. The BINARY states that negotiation sets also decide how a CR
 * is treated in each direction. The text functions at the end write such a session out and read it
 * back.
 */
#include "platform/common/telnet.h"

#include <array>
#include <charconv>

namespace {

constexpr std::uint8_t Cr = 13;
constexpr std::uint8_t Nul = 0;

// The options the door does; nullptr for every other one, which stays off
// both ways for good.
TelnetOptionStates* Kept(TelnetSession& session, std::uint8_t option) {
  if (option == TelnetOption::Binary) return &session.binary;
  if (option == TelnetOption::SuppressGoAhead) return &session.suppress_go_ahead;
  return nullptr;
}

void Reply(std::string& replies, std::uint8_t verb, std::uint8_t option) {
  replies += static_cast<char>(TelnetByte::Iac);
  replies += static_cast<char>(verb);
  replies += static_cast<char>(option);
}

// One side of an option, after the peer said it (or we) will do it or will
// not. An answer goes out only where the state changes at the peer's word;
// the acknowledgement of our own request changes it without a word.
void Negotiate(TelnetState& state, bool kept, bool wanted, std::uint8_t agree, std::uint8_t refuse,
               std::uint8_t option, std::string& replies) {
  // For SUPPRESS-GO-AHEAD at No, a first WILL sets Yes and sends DO; the same WILL again finds Yes
  // and returns in silence.
  switch (state) {
    case TelnetState::No:
      if (!wanted) return;
      if (kept) {
        state = TelnetState::Yes;
        Reply(replies, agree, option);
      } else {
        // The state stays No, so a repeated request for such an option is refused again each time,
        // while a WONT or DONT for it has already returned above.
        Reply(replies, refuse, option);
      }
      return;
    case TelnetState::Yes:
      if (wanted) return;
      state = TelnetState::No;
      Reply(replies, refuse, option);
      return;
    case TelnetState::Asked:
      state = wanted ? TelnetState::Yes : TelnetState::No;
      return;
  }
}

void Answer(TelnetSession& session, std::uint8_t verb, std::uint8_t option, std::string& replies) {
  TelnetOptionStates* kept = Kept(session, option);
  // A throwaway pair, both No, stands in for an option that is not kept, so Negotiate takes the
  // same path for it and nothing is remembered.
  TelnetOptionStates refused;
  TelnetOptionStates& states = kept != nullptr ? *kept : refused;
  using namespace TelnetByte;
  // WILL and WONT speak of the peer's side and are answered with DO or DONT; DO and DONT speak of
  // ours and are answered with WILL or WONT. Any verb other than the first three would be taken as
  // DONT, so only IsVerb bytes may come here.
  if (verb == Will || verb == Wont) {
    Negotiate(states.him, kept != nullptr, verb == Will, Do, Dont, option, replies);
  } else {
    Negotiate(states.us, kept != nullptr, verb == Do, Will, Wont, option, replies);
  }
}

bool IsVerb(std::uint8_t byte) {
  return byte == TelnetByte::Will || byte == TelnetByte::Wont || byte == TelnetByte::Do ||
         byte == TelnetByte::Dont;
}

// After an IAC, in the data or inside a subnegotiation (where any command
// but IAC and SE ends a subnegotiation whose SE was never sent).
void TakeCommand(TelnetSession& session, std::uint8_t byte) {
  if (IsVerb(byte)) {
    session.verb = byte;
    session.step = TelnetStep::Option;
  } else if (byte == TelnetByte::Sb) {
    session.step = TelnetStep::Sub;
    // CountSubByte takes the byte it sees at a count of 0 as the option, so the count has to start
    // afresh here.
    session.sub_bytes = 0;
  } else {
    // NOP, data mark, go-ahead, break, SE out of place and the rest carry
    // nothing for a binary endpoint.
    session.step = TelnetStep::Data;
  }
}

// A byte between commands: data, unless it begins one.
void TakeData(TelnetSession& session, std::uint8_t byte, std::uint8_t* bytes, std::size_t& data) {
  if (byte == TelnetByte::Iac) {
    session.step = TelnetStep::Command;
    return;
  }
  // The flag lasts for one data byte: CR NUL NUL gives CR and one NUL. An IAC returns above
  // without clearing it, so a NUL that follows a command after the CR is still dropped.
  if (session.after_cr) {
    session.after_cr = false;
    if (byte == Nul) return;
  }
  bytes[data++] = byte;
  // The mode counts at the moment the CR arrives. In CR CR NUL the second CR sets the flag again,
  // which leaves two CRs.
  session.after_cr = byte == Cr && !TelnetReceivesBinary(session);
}

// One more byte of a subnegotiation; false, with the receiver back in the
// data, when the subnegotiation has run past its limit.
bool CountSubByte(TelnetSession& session, std::uint8_t byte) {
  // Byte 1024 is still counted and the one after it is not. That byte has not been used up: on
  // false the caller must hand it to TakeData, or it is lost.
  if (session.sub_bytes >= SubnegotiationLimitBytes) {
    // A later subnegotiation overwrites sub_option, so the first cut one's is copied for the note.
    if (session.subnegotiations_cut++ == 0) session.cut_option = session.sub_option;
    session.step = TelnetStep::Data;
    session.sub_bytes = 0;
    return false;
  }
  if (session.sub_bytes == 0) session.sub_option = byte;
  ++session.sub_bytes;
  return true;
}

// Indexed by the value of TelnetState, and ReadLetter casts the index back, so the order must
// follow the enum: No, Yes, Asked.
constexpr std::array<char, 3> StateLetters = {'n', 'y', 'a'};

char Letter(TelnetState state) {
  return StateLetters[static_cast<std::size_t>(state)];
}

bool ReadLetter(char letter, TelnetState& state) {
  for (std::size_t i = 0; i < StateLetters.size(); ++i) {
    if (StateLetters[i] == letter) {
      state = static_cast<TelnetState>(i);
      return true;
    }
  }
  return false;
}

}  // namespace

// With both states at Asked, Negotiate takes the peer's DO or WILL as an answer and sends nothing
// back. The old states are not looked at: on a session that has already agreed, Yes would go back
// to Asked.
void TelnetStart(TelnetSession& session, std::string& to_line) {
  session.binary.us = TelnetState::Asked;
  session.binary.him = TelnetState::Asked;
  Reply(to_line, TelnetByte::Will, TelnetOption::Binary);
  Reply(to_line, TelnetByte::Do, TelnetOption::Binary);
}

std::size_t TelnetReceive(TelnetSession& session, std::uint8_t* bytes, std::size_t count,
                          std::string& replies) {
  // Each byte read adds at most one data byte, so `data` never passes `i` and no unread byte is
  // overwritten.
  std::size_t data = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t byte = bytes[i];
    switch (session.step) {
      case TelnetStep::Data:
        TakeData(session, byte, bytes, data);
        break;
      case TelnetStep::Command:
        if (byte == TelnetByte::Iac) {
          bytes[data++] = byte;
          // This 0xFF is the data byte after any CR, so a NUL behind it is data: CR IAC IAC NUL
          // keeps its NUL.
          session.after_cr = false;
          session.step = TelnetStep::Data;
        } else {
          TakeCommand(session, byte);
        }
        break;
      case TelnetStep::Option:
        Answer(session, session.verb, byte, replies);
        session.step = TelnetStep::Data;
        break;
      case TelnetStep::Sub:
        if (!CountSubByte(session, byte)) {
          TakeData(session, byte, bytes, data);
        } else if (byte == TelnetByte::Iac) {
          session.step = TelnetStep::SubCommand;
        }
        break;
      case TelnetStep::SubCommand:
        // SE is tested before anything is counted, so an end right at the limit still closes: the
        // option, 1022 bytes and the IAC make 1024, and SE adds none.
        if (byte == TelnetByte::Se) {
          session.step = TelnetStep::Data;
          session.sub_bytes = 0;
        } else if (byte == TelnetByte::Iac) {
          // A 0xFF of the subnegotiation's own.
          if (CountSubByte(session, byte)) {
            session.step = TelnetStep::Sub;
          } else {
            // The earlier IAC was byte 1024 and is gone; this one begins a command in the data, so
            // a third IAC after it would yield one 0xFF.
            TakeData(session, byte, bytes, data);
          }
        } else {
          TakeCommand(session, byte);
        }
        break;
    }
  }
  return data;
}

int TelnetEncodeByte(const TelnetSession& session, std::uint8_t byte, std::uint8_t out[2]) {
  out[0] = byte;
  if (byte == TelnetByte::Iac) {
    out[1] = TelnetByte::Iac;
    return 2;
  }
  // Only the one byte is seen, so CR LF goes out as CR NUL LF in this mode.
  if (byte == Cr && !TelnetSendsBinary(session)) {
    out[1] = Nul;
    return 2;
  }
  return 1;
}

void TelnetEncode(const TelnetSession& session, std::string_view data, std::string& to_line) {
  for (const char c : data) {
    std::uint8_t out[2];
    const int length = TelnetEncodeByte(session, static_cast<std::uint8_t>(c), out);
    // The length has to be given, since `out` may hold a NUL and its second byte is unset when one
    // byte is returned.
    to_line.append(reinterpret_cast<const char*>(out), static_cast<std::size_t>(length));
  }
}

bool TelnetSendsBinary(const TelnetSession& session) {
  return session.binary.us != TelnetState::No;
}

bool TelnetReceivesBinary(const TelnetSession& session) {
  return session.binary.him != TelnetState::No;
}

std::string TakeTelnetNote(TelnetSession& session) {
  if (session.subnegotiations_cut == 0 || session.cut_said) return {};
  session.cut_said = true;
  return "telnet: a subnegotiation of option " + std::to_string(session.cut_option) +
         " from the caller ran past " + std::to_string(SubnegotiationLimitBytes) +
         " bytes without its end; what came after it is taken as data";
}

std::string TelnetSessionText(const TelnetSession& session) {
  // The count of cut subnegotiations and cut_said are not written, so a session read from this
  // text starts without them.
  std::string text = {Letter(session.binary.us), Letter(session.binary.him),
                      Letter(session.suppress_go_ahead.us), Letter(session.suppress_go_ahead.him)};
  if (session.after_cr) text += 'r';
  switch (session.step) {
    case TelnetStep::Data:
      break;
    case TelnetStep::Command:
      text += 'c';
      break;
    case TelnetStep::Option:
      text += 'v' + std::to_string(session.verb);
      break;
    case TelnetStep::Sub:
    case TelnetStep::SubCommand:
      text += 's' + std::to_string(session.sub_bytes);
      // At a count of 0 no option has come yet. SubCommand is reached only once its IAC is
      // counted, so no `c` follows s0.
      if (session.sub_bytes > 0) text += 'o' + std::to_string(session.sub_option);
      if (session.step == TelnetStep::SubCommand) text += 'c';
      break;
  }
  return text;
}

namespace {

// A decimal number from 0 to `most` at the front of `text`, taken off it.
bool TakeNumber(std::string_view& text, unsigned most, unsigned& number) {
  const char* end = text.data() + text.size();
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto [stop, ec] = std::from_chars(text.data(), end, number);
  // On either failure `text` keeps its digits, though `number` may already have been written.
  if (ec != std::errc{} || number > most) return false;
  text.remove_prefix(static_cast<std::size_t>(stop - text.data()));
  return true;
}

bool TakeMark(std::string_view& text, char mark) {
  if (text.empty() || text.front() != mark) return false;
  text.remove_prefix(1);
  return true;
}

// Where the receiver stands, as TelnetSessionText writes it after the
// option letters.
bool ReadPlace(std::string_view text, TelnetSession& session) {
  // Marks are taken in the order they are written: "rc" reads, while "cr" leaves an r over and
  // fails the test for an empty rest at the end.
  session.after_cr = TakeMark(text, 'r');
  unsigned number = 0;
  if (TakeMark(text, 'c')) {
    session.step = TelnetStep::Command;
  } else if (TakeMark(text, 'v')) {
    if (!TakeNumber(text, 255, number) || !IsVerb(static_cast<std::uint8_t>(number))) {
      return false;
    }
    session.step = TelnetStep::Option;
    session.verb = static_cast<std::uint8_t>(number);
  } else if (TakeMark(text, 's')) {
    if (!TakeNumber(text, SubnegotiationLimitBytes, number)) return false;
    session.step = TelnetStep::Sub;
    session.sub_bytes = static_cast<std::uint16_t>(number);
    if (session.sub_bytes > 0) {
      if (!TakeMark(text, 'o') || !TakeNumber(text, 255, number)) return false;
      session.sub_option = static_cast<std::uint8_t>(number);
      if (TakeMark(text, 'c')) session.step = TelnetStep::SubCommand;
    }
  }
  return text.empty();
}

}  // namespace

bool ReadTelnetSessionText(std::string_view text, TelnetSession& session) {
  // Parsing fills a local session that is copied out only when all of it was read, so a bad text
  // leaves the caller's session as it was and a good one replaces every field. The size test comes
  // first because the letters are indexed directly.
  TelnetSession read;
  if (text.size() < 4 || !ReadLetter(text[0], read.binary.us) ||
      !ReadLetter(text[1], read.binary.him) || !ReadLetter(text[2], read.suppress_go_ahead.us) ||
      !ReadLetter(text[3], read.suppress_go_ahead.him) || !ReadPlace(text.substr(4), read)) {
    return false;
  }
  session = read;
  return true;
}
