/*
 * Turns the text that names a port's line into a LineSetting and back again. Parsing splits off
 * the telnet option first, then tries what is left as standard input and output, a numbered handle
 * and last a serial port. Reading from the environment goes through the same parser and puts the
 * variable's name before its error. The way back writes forms the parser accepts, so a child can
 * be handed the line as a value.
 */
#include "platform/windows/line_setting.h"

#include <string_view>

#include "platform/common/dos_names.h"
#include "platform/common/line_options.h"
#include "platform/windows/wide_text.h"

namespace {

constexpr std::string_view SocketPrefix = "socket:";
constexpr std::string_view HandlePrefix = "handle:";

// Plain decimal digits, and never 0: no handle is 0.
bool ParseNumber(std::string_view digits, std::uintptr_t& number) {
  return ParsePlainNumber(digits, number) && number != 0;
}

// "COM2", "com2:", "\\.\COM12" -> "\\.\COM2"; empty for anything else. Only
// serial ports are lines: a file or another device named here must never be
// written into.
std::string SerialDevice(std::string_view text) {
  // Prefix and colon are each optional and come off before the length is checked: "\\.\COM12:"
  // becomes "COM12:", then "COM12", and is rebuilt as "\\.\COM12".
  if (text.starts_with("\\\\.\\")) text.remove_prefix(4);
  if (!text.empty() && text.back() == ':') text.remove_suffix(1);
  // Four to six characters leave one to three digits after "COM", so "COM" alone and "COM1000"
  // both fail here.
  if (text.size() < 4 || text.size() > 6 || !EqualIgnoringCase(text.substr(0, 3), "COM")) {
    return {};
  }
  std::uintptr_t number = 0;
  if (!ParseNumber(text.substr(3), number) || number > 256) return {};
  // Windows opens COM10 and above only with the device prefix, so it is put on every port.
  return "\\\\.\\COM" + std::to_string(number);
}

}  // namespace

// `setting` is reset before parsing, so nothing of an earlier value survives. After a false return
// it may be partly filled and only `error` counts.
bool ParseLineSetting(const char* value, LineSetting& setting, std::string& error) {
  const std::string_view whole = value == nullptr ? std::string_view{} : std::string_view{value};
  setting = LineSetting{};
  std::string_view text = whole;
  if (!TakeTelnetOption(whole, text, setting.telnet, setting.telnet_session, error)) return false;
  // The kind is still Stdio from the reset. The match is exact: "STDIO" goes on to the serial
  // check and is refused there.
  if (text.empty() || text == "stdio") return true;
  for (const auto& [prefix, kind] :
       {std::pair{SocketPrefix, LineKind::Socket}, std::pair{HandlePrefix, LineKind::Handle}}) {
    // Once a prefix matches, the answer is settled here: "socket:abc" is an error and is never
    // tried as a serial port.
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

// The session's letters come from the argument, not from `setting.telnet_session`, which holds
// what was parsed at the start.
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
  if (setting.telnet) value += TelnetOptionText(telnet_session);
  return value;
}

bool ReadLineSetting(int port, LineSetting& setting, std::string& error) {
  const std::string name = LineVariable(port);
  const std::string value = EnvValue(name);
  // Unset is passed as nullptr, which the parser takes as it does an empty value: standard input
  // and output.
  if (ParseLineSetting(EnvIsSet(name) ? value.c_str() : nullptr, setting, error)) return true;
  error = name + "=" + error;
  return false;
}

std::string LineNote(int port, const std::string& error) {
  const std::string name = LineVariable(port);
  // An empty variable is shown as unset, because both mean stdio to the parser.
  const std::string setting = EnvIsSet(name) && !EnvValue(name).empty()
                                  ? name + "=" + EnvValue(name)
                                  : name + " unset (stdio)";
  return setting + ": " + error;
}
