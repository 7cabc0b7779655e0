// The caller's bytes through the telnet codec, with the line handed over to
// another reader (the sender) at a point the input chooses. Whatever the
// bytes, the data is never more than what came, a session's text always
// reads back as the same session, and the two readers together take out the
// same data and give the same answers as one reader of all the bytes: no
// command, subnegotiation or CR NUL split by the hand-over leaks into the
// data. What the door sends is decoded as it was meant.
//
// Input: byte 0 the modes (bit 0: BINARY agreed both ways, else an NVT),
// bytes 1 and 2 the point of the hand-over, then the bytes from the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/common/telnet.h"

namespace {

void Expect(bool condition) {
  if (!condition) std::abort();
}

struct Read {
  std::string data;
  std::string replies;
};

Read Receive(TelnetSession& session, const std::uint8_t* bytes, std::size_t count) {
  std::vector<std::uint8_t> copy(bytes, bytes + count);
  Read got;
  const std::size_t data = TelnetReceive(session, copy.data(), copy.size(), got.replies);
  Expect(data <= count);
  got.data.assign(copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(data));
  return got;
}

TelnetSession Session(bool binary) {
  TelnetSession session;
  if (binary) {
    const std::string text = "yynn";
    Expect(ReadTelnetSessionText(text, session));
  }
  return session;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 3) return 0;
  const bool binary = (input[0] & 1) != 0;
  const std::uint8_t* line = input + 3;
  const std::size_t count = size - 3;
  const std::size_t split = (static_cast<std::size_t>(input[1]) << 8 | input[2]) % (count + 1);

  TelnetSession whole = Session(binary);
  const Read all = Receive(whole, line, count);

  TelnetSession door = Session(binary);
  const Read first = Receive(door, line, split);
  const std::string handed = TelnetSessionText(door);
  TelnetSession sender;
  Expect(ReadTelnetSessionText(handed, sender));
  Expect(TelnetSessionText(sender) == handed);
  const Read second = Receive(sender, line + split, count - split);
  Expect(first.data + second.data == all.data);
  Expect(first.replies + second.replies == all.replies);
  Expect(TelnetSessionText(sender) == TelnetSessionText(whole));

  // A cut subnegotiation is said once.
  const std::string note = TakeTelnetNote(whole);
  Expect(note.empty() == (whole.subnegotiations_cut == 0));
  Expect(TakeTelnetNote(whole).empty());

  // What is sent in the session as it now stands reads back the same.
  std::string to_line;
  TelnetEncode(whole, all.data, to_line);
  TelnetSession peer;
  peer.binary.him = whole.binary.us;
  std::vector<std::uint8_t> sent(to_line.begin(), to_line.end());
  std::string replies;
  const std::size_t decoded = TelnetReceive(peer, sent.data(), sent.size(), replies);
  Expect(std::string(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(decoded)) ==
         all.data);
  return 0;
}
