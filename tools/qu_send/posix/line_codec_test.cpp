/*
 * Turns line settings into a LineCodec through the real parser and compares the bytes in both
 * directions. Started gives the codec and the requests of its start, Read gives the data left
 * after decoding, and the replies are checked beside the data because they have to go back to the
 * caller.
 */
#include "line_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/visible_bytes.h"

namespace {

using namespace std::string_literals;

LineCodec Started(const char* value, std::string& requests) {
  LineSetting setting;
  std::string error;
  EXPECT_TRUE(ParseLineSetting(value, setting, error)) << error;
  LineCodec codec;
  requests = StartLineCodec(codec, setting);
  return codec;
}

std::string Read(LineCodec& codec, std::string bytes, std::string& replies) {
  // FromLine decodes in place and returns how many bytes are data; the rest is cut off.
  bytes.resize(FromLine(codec, bytes.data(), bytes.size(), replies));
  return bytes;
}

TEST(LineCodecTest, APlainLineIsByteForByte) {
  std::string requests;
  LineCodec codec = Started("fd:3", requests);
  EXPECT_EQ(requests, "");
  const std::string bytes = "\xFF\r\x00\xFF\xFD\x01"s;
  EXPECT_EQ(Visible(ToLine(codec, bytes.data(), bytes.size())), Visible(bytes));
  std::string replies;
  EXPECT_EQ(Visible(Read(codec, bytes, replies)), Visible(bytes));
  EXPECT_EQ(replies, "");
}

TEST(LineCodecTest, ATelnetLineCarriesTheDoorsSessionOn) {
  std::string requests;
  LineCodec nvt = Started("fd:3,telnet=nnyy", requests);
  EXPECT_EQ(requests, "") << "a handed-over session asked again";
  // An NVT's CR gains a NUL and 0xFF is doubled, so 3 bytes become 5.
  EXPECT_EQ(Visible(ToLine(nvt, "\x18\r\xFF", 3)), Visible("\x18\r\x00\xFF\xFF"s));
  std::string replies;
  // The CR's NUL goes, and the command DO 1 is taken out and refused with WONT 1.
  EXPECT_EQ(Visible(Read(nvt, "C\r\x00\xFF\xFD\x01\x06"s, replies)), Visible("C\r\x06"s));
  EXPECT_EQ(Visible(replies), Visible("\xFF\xFC\x01"s));

  LineCodec binary = Started("fd:3,telnet=yyyy", requests);
  EXPECT_EQ(Visible(ToLine(binary, "\r\xFF", 2)), Visible("\r\xFF\xFF"s));
}

// The door stopped reading after a CR from an NVT and an IAC: qu_send reads
// the command's rest and the CR's NUL as the door would have.
TEST(LineCodecTest, ATelnetLineGoesOnFromTheByteWhereTheDoorStopped) {
  std::string requests;
  LineCodec codec = Started("fd:3,telnet=nnnnrc", requests);
  EXPECT_EQ(requests, "");
  std::string replies;
  // FB 01 ends the command as WILL 1, answered with DONT 1; the NUL belongs to the earlier CR, so
  // only C is data.
  EXPECT_EQ(Visible(Read(codec,
                         "\xFB\x01\x00"
                         "C"s,
                         replies)),
            "C");
  EXPECT_EQ(Visible(replies), Visible("\xFF\xFE\x01"s));
}

TEST(LineCodecTest, ATelnetLineOfItsOwnAsksForBinary) {
  std::string requests;
  Started("stdio,telnet", requests);
  // WILL and DO for option 0, BINARY: one request for each direction.
  EXPECT_EQ(Visible(requests), Visible("\xFF\xFB\x00\xFF\xFD\x00"s));
}

}  // namespace
