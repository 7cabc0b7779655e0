/*
 * Gives plain and telnet lines one interface: a plain line's bytes pass unchanged, a telnet line's
 * go through the session that StartLineCodec must have set up first.
 */
#include "line_codec.h"

#include <cstdint>
#include <string_view>

std::string StartLineCodec(LineCodec& codec, const LineSetting& setting) {
  codec = LineCodec{};
  codec.telnet = setting.telnet;
  std::string requests;
  // Requests go out only when no session could be read, so one carried over is not negotiated
  // afresh.
  if (codec.telnet && !ReadTelnetSessionText(setting.telnet_session, codec.session)) {
    TelnetStart(codec.session, requests);
  }
  return requests;
}

std::size_t FromLine(LineCodec& codec, char* bytes, std::size_t count, std::string& replies) {
  if (!codec.telnet) return count;
  return TelnetReceive(codec.session, reinterpret_cast<std::uint8_t*>(bytes), count, replies);
}

std::string ToLine(const LineCodec& codec, const char* bytes, std::size_t count) {
  if (!codec.telnet) return std::string(bytes, count);
  std::string encoded;
  TelnetEncode(codec.session, std::string_view(bytes, count), encoded);
  return encoded;
}
