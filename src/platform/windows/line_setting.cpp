#include "platform/windows/line_setting.h"

#include <charconv>
#include <string_view>

#include "platform/common/telnet.h"
#include "platform/windows/wide_text.h"

namespace {

constexpr std::string_view SocketPrefix = "socket:";
constexpr std::string_view HandlePrefix = "handle:";
constexpr std::string_view TelnetSuffix = ",telnet";

// Plain decimal digits: no sign, no blanks.
bool ParseNumber(std::string_view digits, std::uintptr_t& number) {
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, number);
  return ec == std::errc{} && stop == end && number != 0;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// "COM2", "com2:", "\\.\COM12" -> "\\.\COM2"; empty for anything else. Only
// serial ports are lines: a file or another device named here must never be
// written into.
std::string SerialDevice(std::string_view text) {
  if (text.starts_with("\\\\.\\")) text.remove_prefix(4);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  if (text.size() < 4 || text.size() > 6 || !EqualIgnoringCase(text.substr(0, 3), "COM")) {
    return {};
  }
  std::uintptr_t number = 0;
  if (!ParseNumber(text.substr(3), number) || number > 256) return {};
  return "\\\\.\\COM" + std::to_string(number);
}

}  // namespace

std::string LineVariable(int port) {
  return "QU_COM" + std::to_string(port + 1);
}

bool ParseLineSetting(const char* value, LineSetting& setting, std::string& error) {
  const std::string_view whole = value == nullptr ? std::string_view{} : std::string_view{value};
  setting = LineSetting{};
  std::string_view text = whole;
  TakeTelnetSetting(text, setting.telnet, setting.telnet_session);
  TelnetSession session;
  if (!setting.telnet_session.empty() && !ReadTelnetSessionText(setting.telnet_session, session)) {
    error = "\"" + std::string(whole) + "\": expected four letters n, y or a after \",telnet=\"";
    return false;
  }
  if (text.empty() || text == "stdio") return true;
  for (const auto& [prefix, kind] :
       {std::pair{SocketPrefix, LineKind::Socket}, std::pair{HandlePrefix, LineKind::Handle}}) {
    if (!text.starts_with(prefix)) continue;
    if (!ParseNumber(text.substr(prefix.size()), setting.handle)) {
      error = "\"" + std::string(whole) + "\": expected a handle number after \"" +
              std::string(prefix) + "\"";
      return false;
    }
    setting.kind = kind;
    return true;
  }
  setting.device_path = SerialDevice(text);
  if (setting.device_path.empty()) {
    error = "\"" + std::string(whole) +
            "\": expected stdio, socket:N, handle:N or a serial port such as COM1";
    return false;
  }
  setting.kind = LineKind::Device;
  return true;
}

std::string SettingText(const LineSetting& setting, const std::string& telnet_session) {
  std::string value;
  switch (setting.kind) {
    case LineKind::Stdio:
      value = "stdio";
      break;
    case LineKind::Socket:
      value = std::string(SocketPrefix) + std::to_string(setting.handle);
      break;
    case LineKind::Handle:
      value = std::string(HandlePrefix) + std::to_string(setting.handle);
      break;
    case LineKind::Device:
      value = setting.device_path;
      break;
  }
  if (setting.telnet) value += std::string(TelnetSuffix) + "=" + telnet_session;
  return value;
}

bool ReadLineSetting(int port, LineSetting& setting, std::string& error) {
  const std::string name = LineVariable(port);
  const std::string value = EnvValue(name);
  if (ParseLineSetting(EnvIsSet(name) ? value.c_str() : nullptr, setting, error)) return true;
  error = name + "=" + error;
  return false;
}
