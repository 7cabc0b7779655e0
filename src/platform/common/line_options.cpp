#include "platform/common/line_options.h"

#include "platform/common/telnet.h"

namespace {

constexpr std::string_view TelnetSuffix = ",telnet";
// Before the session's text, as the door hands a telnet line on.
constexpr std::string_view TelnetSessionPrefix = ",telnet=";

}  // namespace

std::string LineVariable(int port) {
  return "QU_COM" + std::to_string(port + 1);
}

bool TakeTelnetOption(std::string_view whole, std::string_view& rest, bool& telnet,
                      std::string& telnet_session, std::string& error) {
  telnet = false;
  telnet_session.clear();
  if (rest.ends_with(TelnetSuffix)) {
    rest.remove_suffix(TelnetSuffix.size());
    telnet = true;
    return true;
  }
  // A ",telnet=" with nothing after it leaves the value as it is.
  const std::size_t at = rest.rfind(TelnetSessionPrefix);
  if (at == std::string_view::npos || at + TelnetSessionPrefix.size() == rest.size()) return true;
  telnet = true;
  telnet_session = std::string(rest.substr(at + TelnetSessionPrefix.size()));
  rest = rest.substr(0, at);
  TelnetSession session;
  if (!ReadTelnetSessionText(telnet_session, session)) {
    error = "\"" + std::string(whole) + "\": expected four letters n, y or a after \",telnet=\"";
    return false;
  }
  return true;
}

std::string TelnetOptionText(const std::string& telnet_session) {
  return std::string(TelnetSessionPrefix) + telnet_session;
}
