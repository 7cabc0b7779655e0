/*
 * Checks the telnet codec against tables of line bytes with the data, replies and session text
 * they must give. Small factories build sessions in a known state, and the tables hold them as
 * function pointers, so each case starts from a session of its own. Receive is the common way into
 * the decoder; the encoder and the session text are called directly. Two tests cut one input at
 * every possible position and expect both parts together to give what the whole gives, since the
 * codec has to carry all of its state in the session.
 */
#include "platform/common/telnet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "../../../tests/e2e/visible_bytes.h"

namespace {

using namespace std::string_literals;

struct Received {
  std::string data;
  std::string replies;
};

// Decodes a copy, because TelnetReceive writes over its input. The session is changed in place, so
// several calls in a row read as one stream.
Received Receive(TelnetSession& session, const std::string& from_line) {
  std::vector<std::uint8_t> bytes(from_line.begin(), from_line.end());
  Received got;
  const std::size_t count = TelnetReceive(session, bytes.data(), bytes.size(), got.replies);
  // Only the first `count` bytes are data; what lies behind them is left over from the input.
  got.data.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count));
  return got;
}

// A session in which the door has asked for BINARY both ways.
TelnetSession Started() {
  TelnetSession session;
  // The request bytes are dropped; only the Asked states they leave behind are wanted.
  std::string requests;
  TelnetStart(session, requests);
  return session;
}

// A session that agreed to BINARY both ways.
TelnetSession Binary() {
  TelnetSession session = Started();
  // DO BINARY and then WILL BINARY answer the two requests, so both states go from Asked to Yes
  // with no reply. The s suffix matters: without it the string would end at the first NUL, before
  // the second command.
  Receive(session, "\xFF\xFD\x00\xFF\xFB\x00"s);
  return session;
}

TEST(TelnetTest, StartAsksForBinaryBothWays) {
  TelnetSession session;
  // The x in front shows that the requests are appended and do not replace what is there.
  std::string to_line = "x";
  TelnetStart(session, to_line);
  EXPECT_EQ(Visible(to_line), Visible("x\xFF\xFB\x00\xFF\xFD\x00"s));
  EXPECT_EQ(TelnetSessionText(session), "aann");
  // No answer has come yet, and both directions already count as binary.
  EXPECT_TRUE(TelnetSendsBinary(session));
  EXPECT_TRUE(TelnetReceivesBinary(session));
}

struct ReceiveCase {
  const char* what;
  // A factory and not a session, as decoding changes the session it works on.
  TelnetSession (*session)();
  std::string from_line;
  std::string data;
  std::string replies;
};

TelnetSession Fresh() {
  return TelnetSession{};
}

TEST(TelnetTest, CommandsAreTakenOutOfTheData) {
  // A hex escape takes in every hex digit that follows it, so literals are split before a letter
  // such as b or a digit: \xFFb would be a single escape. The CR cases come in pairs that differ
  // by mode: CR NUL loses its NUL in a fresh session and keeps it in a binary one, and with BINARY
  // only asked for it is kept as well.
  const std::vector<ReceiveCase> cases = {
      {"plain data", Fresh, "RIPSCRIP015410\r", "RIPSCRIP015410\r", ""},
      {"IAC IAC is one 0xFF", Binary,
       "a\xFF\xFF\xFF\xFF"
       "b"s,
       "a\xFF\xFF"
       "b"s,
       ""},
      {"NOP inside a reply", Binary,
       "1.12\xFF\xF1"
       "3.06/10/24\r"s,
       "1.123.06/10/24\r", ""},
      {"data mark, go-ahead, are-you-there", Binary, "u\xFF\xF2\xFF\xF9\xFF\xF6\r"s, "u\r", ""},
      {"an unknown command byte goes with its IAC", Binary,
       "a\xFF\x41"
       "b"s,
       "ab", ""},
      {"SE out of place", Binary,
       "a\xFF\xF0"
       "b"s,
       "ab", ""},
      {"a subnegotiation", Binary, "x\xFF\xFA\x18\x01\xFF\xF0y"s, "xy", ""},
      {"a subnegotiation holding IAC IAC and CR NUL", Binary,
       "\xFF\xFA\x18\x00"
       "ab\xFF\xFF\r\x00"
       "c\xFF\xF0"
       "d"s,
       "d", ""},
      {"a subnegotiation ended by a request, not SE", Fresh, "\xFF\xFA\x18\x01\xFF\xFB\x01z"s, "z",
       "\xFF\xFE\x01"s},
      {"a request between two data bytes", Fresh,
       "a\xFF\xFD\x01"
       "b"s,
       "ab", "\xFF\xFC\x01"s},
      {"CR NUL from an NVT is CR", Fresh, "u\r\x00"s, "u\r", ""},
      {"CR LF from an NVT stays", Fresh, "u\r\n", "u\r\n", ""},
      {"CR NUL NUL from an NVT keeps the second NUL", Fresh, "\r\x00\x00"s, "\r\x00"s, ""},
      {"CR CR NUL from an NVT", Fresh, "\r\r\x00"s, "\r\r", ""},
      {"a command between CR and NUL", Fresh,
       "\r\xFF\xF1\x00"
       "a"s,
       "\ra", ""},
      {"CR IAC IAC from an NVT", Fresh, "\r\xFF\xFF\x00"s, "\r\xFF\x00"s, ""},
      {"CR NUL in binary is data", Binary, "\r\x00\r\n"s, "\r\x00\r\n"s, ""},
      {"CR NUL while BINARY is asked for is data", Started, "\r\x00"s, "\r\x00"s, ""},
  };
  // In the case ended by a request, the IAC inside the subnegotiation is followed by WILL, which
  // TakeCommand starts as a command of its own: ECHO is refused with DONT and the z after it is
  // data.
  for (const ReceiveCase& c : cases) {
    TelnetSession session = c.session();
    const Received got = Receive(session, c.from_line);
    EXPECT_EQ(Visible(got.data), Visible(c.data)) << c.what;
    EXPECT_EQ(Visible(got.replies), Visible(c.replies)) << c.what;
    // Each input ends on a whole command or on data, so the receiver must be back between two
    // bytes.
    EXPECT_EQ(session.step, TelnetStep::Data) << c.what;
  }
}

TEST(TelnetTest, ACommandSplitAnywhereReadsAsWhole) {
  // Holds one of each thing that can be split: a refused request, a subnegotiation with an IAC IAC
  // in it, a doubled 0xFF, a CR NUL and an accepted request.
  const std::string from_line =
      "a\xFF\xFD\x01"
      "b\xFF\xFA\x18\x01\xFF\xFF\xFF\xF0"
      "c\xFF\xFF"
      "d\r\x00"
      "e\xFF\xFB\x03"s;
  const std::string data =
      "abc\xFF"
      "d\re"s;
  // WONT ECHO for the DO, then DO SUPPRESS-GO-AHEAD for the WILL, in the order the requests came.
  const std::string replies = "\xFF\xFC\x01\xFF\xFD\x03"s;
  // The end is included, so the first and the last round also cover an empty read, which must
  // change nothing.
  for (std::size_t split = 0; split <= from_line.size(); ++split) {
    TelnetSession session;
    const Received first = Receive(session, from_line.substr(0, split));
    const Received second = Receive(session, from_line.substr(split));
    EXPECT_EQ(Visible(first.data + second.data), Visible(data)) << "split at " << split;
    EXPECT_EQ(Visible(first.replies + second.replies), Visible(replies)) << "split at " << split;
  }
  TelnetSession session;
  Received bytewise;
  // With one byte a call, each step of the receiver has to last from one call to the next.
  for (const char byte : from_line) {
    const Received got = Receive(session, std::string(1, byte));
    bytewise.data += got.data;
    bytewise.replies += got.replies;
  }
  EXPECT_EQ(Visible(bytewise.data), Visible(data));
  EXPECT_EQ(Visible(bytewise.replies), Visible(replies));
}

// A subnegotiation whose end never comes swallows no more than its limit:
// the bytes after it are data again, and the host is told once.
TEST(TelnetTest, ASubnegotiationWithoutItsEndIsCutShortAtItsLimit) {
  const std::string naws = "\xFF\xFA\x1F"s;  // IAC SB NAWS
  const std::string note =
      "telnet: a subnegotiation of option 31 from the caller ran past 1024 bytes without its end; "
      "what came after it is taken as data";
  // The option byte counts, so with 1023 x the limit of 1024 is full and the u is already data.
  // With 1024 x the last one is byte 1025 and comes out as data. With 1022 x the IAC is byte 1024
  // and the SE, which is not counted, still ends it without a note.
  const struct {
    const char* what;
    std::string from_line;
    std::string data;
    std::string note;
  } cases[] = {
      // The option byte and 1023 more: the whole of what is taken out.
      {"no end", naws + std::string(1023, 'x') + "u\r", "u\r", note},
      {"no end, one byte more", naws + std::string(1024, 'x') + "u\r", "xu\r", note},
      {"an end at the limit", naws + std::string(1022, 'x') + "\xFF\xF0u\r"s, "u\r", ""},
      {"IAC IAC at the limit", naws + std::string(1022, 'x') + "\xFF\xFF\xFFu\r"s, "\xFFu\r"s,
       note},
      {"a second one without its end",
       naws + std::string(1023, 'x') + "a" + naws + std::string(1023, 'y') + "b\r", "ab\r", note},
  };
  for (const auto& c : cases) {
    // A split at 0 makes the first read empty, one at 1 falls between IAC and SB, and the half
    // lies inside a subnegotiation or, in the last case, right behind the first cut.
    for (const std::size_t split : {std::size_t{0}, std::size_t{1}, c.from_line.size() / 2}) {
      TelnetSession session = Binary();
      const Received first = Receive(session, c.from_line.substr(0, split));
      const std::string first_note = TakeTelnetNote(session);
      const Received second = Receive(session, c.from_line.substr(split));
      EXPECT_EQ(Visible(first.data + second.data), Visible(c.data))
          << c.what << ", split " << split;
      EXPECT_EQ(first.replies + second.replies, "") << c.what;
      // The last case is 2055 bytes long, so its half of 1027 ends with the `a` that runs past the
      // limit. The note comes after the first read, and the second cut, in the second read, must
      // add none.
      EXPECT_EQ(first_note + TakeTelnetNote(session), c.note) << c.what << ", split " << split;
      EXPECT_EQ(TakeTelnetNote(session), "") << c.what << ": said twice";
    }
  }
}

struct NegotiationCase {
  const char* what;
  TelnetSession (*session)();
  std::string request;
  std::string replies;
  std::string states_after;  // TelnetSessionText
};

TEST(TelnetTest, RequestsAreAnsweredOnlyWhenTheyChangeSomething) {
  // Option 255 has the same value as IAC. After a verb any byte is taken as the option, so it is
  // refused like the others and starts no command. The last case sends DONT twice: the first turns
  // BINARY off and is answered, the second finds No and is not.
  const std::vector<NegotiationCase> cases = {
      // Options the door does not do are refused, and refusals not answered.
      {"DO ECHO", Fresh, "\xFF\xFD\x01"s, "\xFF\xFC\x01"s, "nnnn"},
      {"WILL ECHO", Fresh, "\xFF\xFB\x01"s, "\xFF\xFE\x01"s, "nnnn"},
      {"DONT ECHO", Fresh, "\xFF\xFE\x01"s, "", "nnnn"},
      {"WONT ECHO", Fresh, "\xFF\xFC\x01"s, "", "nnnn"},
      {"DO TERMINAL-TYPE", Binary, "\xFF\xFD\x18"s, "\xFF\xFC\x18"s, "yynn"},
      {"DO of option 255", Fresh, "\xFF\xFD\xFF"s, "\xFF\xFC\xFF"s, "nnnn"},
      // BINARY and SUPPRESS-GO-AHEAD are agreed to.
      {"DO BINARY", Fresh, "\xFF\xFD\x00"s, "\xFF\xFB\x00"s, "ynnn"},
      {"WILL BINARY", Fresh, "\xFF\xFB\x00"s, "\xFF\xFD\x00"s, "nynn"},
      {"DO SUPPRESS-GO-AHEAD", Fresh, "\xFF\xFD\x03"s, "\xFF\xFB\x03"s, "nnyn"},
      {"WILL SUPPRESS-GO-AHEAD", Fresh, "\xFF\xFB\x03"s, "\xFF\xFD\x03"s, "nnny"},
      // Answers to the door's own requests are not answered again.
      {"DO BINARY after asking", Started, "\xFF\xFD\x00"s, "", "yann"},
      {"WILL BINARY after asking", Started, "\xFF\xFB\x00"s, "", "aynn"},
      {"DONT BINARY after asking", Started, "\xFF\xFE\x00"s, "", "nann"},
      {"WONT BINARY after asking", Started, "\xFF\xFC\x00"s, "", "annn"},
      // What is in force is not agreed to again; turning it off is.
      {"DO BINARY in binary", Binary, "\xFF\xFD\x00"s, "", "yynn"},
      {"WILL BINARY in binary", Binary, "\xFF\xFB\x00"s, "", "yynn"},
      {"DONT BINARY in binary", Binary, "\xFF\xFE\x00"s, "\xFF\xFC\x00"s, "nynn"},
      {"WONT BINARY in binary", Binary, "\xFF\xFC\x00"s, "\xFF\xFE\x00"s, "ynnn"},
      {"DONT BINARY twice", Binary, "\xFF\xFE\x00\xFF\xFE\x00"s, "\xFF\xFC\x00"s, "nynn"},
  };
  for (const NegotiationCase& c : cases) {
    TelnetSession session = c.session();
    const Received got = Receive(session, c.request);
    // The option bytes are values such as 0 and 1 that would pass for data if the receiver lost
    // its place.
    EXPECT_EQ(got.data, "") << c.what;
    EXPECT_EQ(Visible(got.replies), Visible(c.replies)) << c.what;
    EXPECT_EQ(TelnetSessionText(session), c.states_after) << c.what;
  }
}

// Two endpoints of this codec that both ask at once settle after one
// exchange, with nothing left to answer.
TEST(TelnetTest, TwoEndpointsAskingAtOnceSettle) {
  TelnetSession door;
  TelnetSession caller;
  std::string to_caller;
  std::string to_door;
  // Each side is at Asked when the other's WILL and DO arrive, so it takes them as answers to its
  // own requests and goes to Yes without a reply.
  TelnetStart(door, to_caller);
  TelnetStart(caller, to_door);
  // The first round settles both sides; the other two would show answers that keep going back and
  // forth.
  for (int round = 0; round < 3; ++round) {
    // Both queues are emptied before either side reads, so what is answered in this round is
    // delivered in the next.
    const std::string for_caller = std::exchange(to_caller, "");
    const std::string for_door = std::exchange(to_door, "");
    std::vector<std::uint8_t> bytes(for_caller.begin(), for_caller.end());
    EXPECT_EQ(TelnetReceive(caller, bytes.data(), bytes.size(), to_door), 0u);
    bytes.assign(for_door.begin(), for_door.end());
    EXPECT_EQ(TelnetReceive(door, bytes.data(), bytes.size(), to_caller), 0u);
  }
  EXPECT_EQ(to_caller, "");
  EXPECT_EQ(to_door, "");
  EXPECT_EQ(TelnetSessionText(door), "yynn");
  EXPECT_EQ(TelnetSessionText(caller), "yynn");
}

struct EncodeCase {
  const char* what;
  TelnetSession (*session)();
  std::string data;
  std::string to_line;
};

// The DONT answers only the door's WILL: its own side goes to No while the peer's stays at Asked,
// so a CR sent gets a NUL and a CR received is still read as binary.
TelnetSession BinaryRefusedToTheDoor() {
  TelnetSession session = Started();
  Receive(session, "\xFF\xFE\x00"s);
  return session;
}

TEST(TelnetTest, DataIsEncodedForTheLine) {
  // The encoder pads a CR whatever follows it, so in a fresh session CR NUL becomes CR NUL NUL.
  // The decoder drops just the first of these NULs, which gives the CR NUL back.
  const std::vector<EncodeCase> cases = {
      {"plain text", Fresh, "Update now", "Update now"},
      {"0xFF doubled", Binary, "\xFF\xFF\x01\xFF"s, "\xFF\xFF\xFF\xFF\x01\xFF\xFF"s},
      {"CR, LF and NUL in binary", Binary, "\r\n\r\x00\n"s, "\r\n\r\x00\n"s},
      {"XON and XOFF", Binary, "\x11\x13"s, "\x11\x13"s},
      {"CR while asked for binary", Started, "a\rb", "a\rb"},
      {"CR from an NVT", Fresh, "a\rb",
       "a\r\x00"
       "b"s},
      {"CR LF from an NVT", Fresh, "!|*\r\n", "!|*\r\x00\n"s},
      {"CR NUL from an NVT", Fresh, "\r\x00"s, "\r\x00\x00"s},
      {"CR after BINARY was refused", BinaryRefusedToTheDoor, "\r\xFF"s, "\r\x00\xFF\xFF"s},
  };
  for (const EncodeCase& c : cases) {
    // Encoding takes a const session: it reads the modes and leaves no state for the next call.
    const TelnetSession session = c.session();
    std::string to_line;
    TelnetEncode(session, c.data, to_line);
    EXPECT_EQ(Visible(to_line), Visible(c.to_line)) << c.what;
  }
}

// What one endpoint encodes, the other decodes to the same bytes, whatever
// the modes.
TEST(TelnetTest, EveryByteValueSurvivesBothModes) {
  std::string data;
  // The second round puts a 0 right behind 255, a pair that one pass over the values does not
  // have.
  for (int round = 0; round < 2; ++round) {
    for (int value = 0; value < 256; ++value) data += static_cast<char>(value);
  }
  // Neighbours that could be misread: a CR before a CR, a CR before a NUL, two 0xFF in a row, and
  // a CR as the very last byte, whose added NUL must not show up in the data.
  data += "\r\r\x00\xFF\xFF\r"s;
  // Sender and receiver use the same mode, since a NUL added in one mode would be kept as data in
  // the other.
  for (TelnetSession (*mode)() : {Fresh, Binary}) {
    const TelnetSession sender = mode();
    TelnetSession receiver = mode();
    std::string to_line;
    TelnetEncode(sender, data, to_line);
    const Received got = Receive(receiver, to_line);
    EXPECT_TRUE(got.data == data) << Visible(got.data);
    // Each 0xFF of the data is doubled on the line, so none may be read as the start of a request.
    EXPECT_EQ(got.replies, "");
  }
}

// The door hands the line to its sender between any two bytes: in the middle
// of a command, of a subnegotiation, or between a CR and its NUL. The sender
// goes on from where the door stopped, as if one receiver had read it all.
TEST(TelnetTest, TheSessionHandedOnGoesOnFromTheByteWhereTheDoorStopped) {
  // Split between WILL and its option, the door hands on "nnnnv251" and the DONT comes from the
  // sender. Split behind the IAC NOP that follows the second CR, it hands on "nnnnr", and the
  // sender still drops the NUL.
  const std::string from_line =
      "u\r\x00"
      "a\xFF\xFB\x01"
      "b\r\xFF\xF1\x00"
      "c\xFF\xFA\x18\x01\xFF\xFF\xFF\xF0"
      "d\r\n"s;
  const std::string data = "u\rab\rcd\r\n";
  const std::string replies = "\xFF\xFE\x01"s;  // DONT ECHO
  for (std::size_t split = 0; split <= from_line.size(); ++split) {
    TelnetSession door;
    const Received first = Receive(door, from_line.substr(0, split));
    // Begins with nothing of the door's session, so all it knows has come through the text.
    TelnetSession sender;
    ASSERT_TRUE(ReadTelnetSessionText(TelnetSessionText(door), sender))
        << "split at " << split << ": " << TelnetSessionText(door);
    const Received second = Receive(sender, from_line.substr(split));
    EXPECT_EQ(Visible(first.data + second.data), Visible(data)) << "split at " << split;
    EXPECT_EQ(Visible(first.replies + second.replies), Visible(replies)) << "split at " << split;
  }
}

TEST(TelnetTest, SessionTextSaysWhereTheReceiverStands) {
  // The 0x18 is option 24. In "s3o24c" the three bytes are the option, the 0x01 and the IAC, which
  // is counted before it is known whether it begins the end; once SE has come nothing of the
  // subnegotiation is left in the text.
  const struct {
    std::string from_line;
    const char* text;
  } cases[] = {
      {"x", "nnnn"},
      {"x\r", "nnnnr"},
      {"x\r\x00"s, "nnnn"},
      {"\xFF", "nnnnc"},
      {"\r\xFF", "nnnnrc"},
      {"\xFF\xFB", "nnnnv251"},
      {"\xFF\xFE", "nnnnv254"},
      {"\xFF\xFA", "nnnns0"},
      {"\xFF\xFA\x18\x01"s, "nnnns2o24"},
      {"\xFF\xFA\x18\x01\xFF"s, "nnnns3o24c"},
      {"\xFF\xFA\x18\x01\xFF\xF0"s, "nnnn"},
  };
  for (const auto& c : cases) {
    TelnetSession session;
    Receive(session, c.from_line);
    EXPECT_EQ(TelnetSessionText(session), c.text) << Visible(c.from_line);
    // Reading the expected text and writing it again must give the same text, so the reader and
    // the writer cannot drift apart unnoticed.
    TelnetSession carried;
    ASSERT_TRUE(ReadTelnetSessionText(c.text, carried)) << c.text;
    EXPECT_EQ(TelnetSessionText(carried), c.text);
  }
  // 250 and 255 are SB and IAC, not verbs that wait for an option. "s2" lacks the option that a
  // count above 0 needs, "s0o24" has one too early, 1025 is over the limit, 256 does not fit a
  // byte, and a number must begin with a digit, which rules out the plus sign.
  for (const char* bad :
       {"nnnnrr", "nnnncr", "nnnnv250", "nnnnv255", "nnnnv", "nnnnc1", "nnnns", "nnnns2",
        "nnnns0o24", "nnnns2o256", "nnnns1025o24", "nnnns2o24cc", "nnnns+2o24", "nnnnx"}) {
    // The states "aann" differ from those of a default session, so a reset would be noticed as
    // well as a partial write.
    TelnetSession untouched = Started();
    EXPECT_FALSE(ReadTelnetSessionText(bad, untouched)) << bad;
    EXPECT_EQ(TelnetSessionText(untouched), "aann") << bad;
  }
}

TEST(TelnetTest, SessionTextCarriesTheStates) {
  TelnetSession session = Started();
  // DO BINARY sets the first letter to y, WONT BINARY the second to n, and WILL SUPPRESS-GO-AHEAD
  // the fourth to y; the DO below then sets the third.
  Receive(session, "\xFF\xFD\x00\xFF\xFC\x00\xFF\xFB\x03"s);
  EXPECT_EQ(TelnetSessionText(session), "ynny");
  Receive(session, "\xFF\xFD\x03"s);
  const std::string text = TelnetSessionText(session);
  EXPECT_EQ(text, "ynyy");

  TelnetSession carried;
  // A step set beforehand shows that reading replaces the whole session and not just the four
  // states: a text with no mark behind its letters means Data.
  carried.step = TelnetStep::Sub;
  ASSERT_TRUE(ReadTelnetSessionText(text, carried));
  EXPECT_EQ(TelnetSessionText(carried), "ynyy");
  EXPECT_EQ(carried.step, TelnetStep::Data);
  EXPECT_TRUE(TelnetSendsBinary(carried));
  EXPECT_FALSE(TelnetReceivesBinary(carried));

  // Too short, an unknown fifth character, capitals, and a wrong letter or a space among the four:
  // each must be refused.
  for (const char* bad : {"", "yyy", "yyyyy", "YYYY", "yyyx", "yy y"}) {
    TelnetSession untouched = Started();
    EXPECT_FALSE(ReadTelnetSessionText(bad, untouched)) << bad;
    EXPECT_EQ(TelnetSessionText(untouched), "aann") << bad;
  }
}

}  // namespace
