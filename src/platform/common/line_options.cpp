#include "platform/common/line_options.h"

#include "platform/common/telnet.h"

namespace {

constexpr std::string_view TelnetSuffix = ",telnet";

}  // namespace

std::string LineVariable(int port) {
  return "QU_COM" + std::to_string(port + 1);
}

bool TakeTelnetOption(std::string_view whole, std::string_view& rest, bool& telnet,
                      std::string& telnet_session, std::string& error) {
  TakeTelnetSetting(rest, telnet, telnet_session);
  TelnetSession session;
  if (!telnet_session.empty() && !ReadTelnetSessionText(telnet_session, session)) {
    error = "\"" + std::string(whole) + "\": expected four letters n, y or a after \",telnet=\"";
    return false;
  }
  return true;
}

std::string TelnetOptionText(const std::string& telnet_session) {
  return std::string(TelnetSuffix) + "=" + telnet_session;
}
