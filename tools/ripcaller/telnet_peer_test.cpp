/*
 * Checks the telnet peer from outside, feeding raw byte strings to PeerReceive and PeerEncode and
 * comparing the data, the replies and the command log. The tests that need a negotiated state
 * first play DoorStart into a new peer, since the BINARY flags it sets decide what later happens
 * to CR NUL. A Silent peer needs no such opening to send in BINARY.
 */
#include "telnet_peer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tests/e2e/visible_bytes.h"

namespace {

using namespace std::string_literals;

// The s suffix keeps the zero option bytes; read as a plain C string this would end after two
// bytes.
const std::string DoorStart = "\xFF\xFB\x00\xFF\xFD\x00"s;  // IAC WILL BINARY IAC DO BINARY

TEST(TelnetPeerTest, BinaryIsAgreedRefusedOrLeftAsItIs) {
  struct Case {
    PeerBinary binary;
    std::string replies;
    bool door_binary;
    bool own_binary;
  };
  const std::vector<Case> cases = {
      {PeerBinary::Agree, "\xFF\xFD\x00\xFF\xFB\x00"s, true, true},
      {PeerBinary::Refuse, "\xFF\xFE\x00\xFF\xFC\x00"s, false, false},
      {PeerBinary::Silent, "", true, true},
  };
  for (const Case& c : cases) {
    TelnetPeer peer = MakeTelnetPeer(c.binary);
    std::string replies;
    EXPECT_EQ(PeerReceive(peer, DoorStart, replies), "");
    EXPECT_EQ(Visible(replies), Visible(c.replies));
    EXPECT_EQ(peer.door_binary, c.door_binary);
    EXPECT_EQ(peer.own_binary, c.own_binary);
    EXPECT_EQ(peer.commands, (std::vector<std::string>{"WILL BINARY", "DO BINARY"}));
    // Asked again, an agreed peer does not answer again.
    replies.clear();
    PeerReceive(peer, DoorStart, replies);
    // Refuse is left out because Answer repeats its refusal for each new WILL or DO.
    if (c.binary != PeerBinary::Refuse) {
      EXPECT_EQ(replies, "");
    }
  }
}

TEST(TelnetPeerTest, TheDoorsBytesComeOutAsData) {
  TelnetPeer binary = MakeTelnetPeer(PeerBinary::Agree);
  std::string replies;
  PeerReceive(binary, DoorStart, replies);
  // The literals are split before b because a hex escape would take it in as another digit.
  EXPECT_EQ(Visible(PeerReceive(binary,
                                "a\xFF\xFF\r\x00\xFF\xF1"
                                "b\xFF\xFA\x18\x01\xFF\xF0"s,
                                replies)),
            Visible("a\xFF\r\x00"
                    "b"s));
  TelnetPeer nvt = MakeTelnetPeer(PeerBinary::Refuse);
  PeerReceive(nvt, DoorStart, replies);
  // The first CR loses its NUL, the second keeps its LF, and the doubled FF becomes one.
  EXPECT_EQ(Visible(PeerReceive(nvt, "\r\x00\r\n\xFF\xFF"s, replies)), Visible("\r\r\n\xFF"s));
}

TEST(TelnetPeerTest, TheTerminalsBytesAreEncoded) {
  const TelnetPeer binary = MakeTelnetPeer(PeerBinary::Silent);
  EXPECT_EQ(Visible(PeerEncode(binary, "\xFF\r\n"s)), Visible("\xFF\xFF\r\n"s));
  const TelnetPeer nvt = MakeTelnetPeer(PeerBinary::Refuse);
  EXPECT_EQ(Visible(PeerEncode(nvt, "u\r"s)), Visible("u\r\x00"s));
}

TEST(TelnetPeerTest, OtherOptionsAreRefused) {
  TelnetPeer peer = MakeTelnetPeer(PeerBinary::Agree);
  std::string replies;
  PeerReceive(peer, "\xFF\xFB\x01\xFF\xFD\x18\xFF\xFC\x03"s, replies);
  EXPECT_EQ(Visible(replies), Visible("\xFF\xFE\x01\xFF\xFC\x18"s));
  // WONT 3 is logged but draws no reply, since that option was never on.
  EXPECT_EQ(peer.commands, (std::vector<std::string>{"WILL 1", "DO 24", "WONT 3"}));
}

}  // namespace
