#include "platform/windows/line_setting.h"

#include <charconv>
#include <string_view>

#include "platform/windows/wide_text.h"

namespace {

constexpr std::string_view SocketPrefix = "socket:";
constexpr std::string_view HandlePrefix = "handle:";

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
  const std::string_view text = value == nullptr ? std::string_view{} : std::string_view{value};
  setting = LineSetting{};
  if (text.empty() || text == "stdio") return true;
  for (const auto& [prefix, kind] :
       {std::pair{SocketPrefix, LineKind::Socket}, std::pair{HandlePrefix, LineKind::Handle}}) {
    if (!text.starts_with(prefix)) continue;
    if (!ParseNumber(text.substr(prefix.size()), setting.handle)) {
      error = "\"" + std::string(text) + "\": expected a handle number after \"" +
              std::string(prefix) + "\"";
      return false;
    }
    setting.kind = kind;
    return true;
  }
  setting.device_path = SerialDevice(text);
  if (setting.device_path.empty()) {
    error = "\"" + std::string(text) +
            "\": expected stdio, socket:N, handle:N or a serial port such as COM1";
    return false;
  }
  setting.kind = LineKind::Device;
  return true;
}

bool ReadLineSetting(int port, LineSetting& setting, std::string& error) {
  const std::string name = LineVariable(port);
  const std::string value = EnvValue(name);
  if (ParseLineSetting(EnvIsSet(name) ? value.c_str() : nullptr, setting, error)) return true;
  error = name + "=" + error;
  return false;
}
