// What every host's QU_COMn values share: the variable's name, a closing
// ",telnet" (or ",telnet=" and the session's text, as the door hands its line
// on to its sender), and plain numbers. Each host parses the rest of
// a value into its own kinds of line.
//
//   LineVariable      "QU_COM1" ... for ports 0 to 3
//   TakeTelnetOption  a closing ",telnet" or ",telnet=SESSION" taken off a value
//   TelnetOptionText  ",telnet=SESSION": a telnet line's session, handed on
//   ParsePlainNumber  decimal digits alone: no sign, no blanks
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <system_error>

std::string LineVariable(int port);

// Takes a closing ",telnet" or ",telnet=SESSION" off `rest` (only a closing one:
// a device path may hold a comma of its own), setting `telnet` and
// `telnet_session` (empty for a plain ",telnet"). False, with the reason in
// `error` naming the value `whole`, when the letters after "=" are no
// session.
bool TakeTelnetOption(std::string_view whole, std::string_view& rest, bool& telnet,
                      std::string& telnet_session, std::string& error);

// What follows a telnet line's value when a child is handed the line.
std::string TelnetOptionText(const std::string& telnet_session);

template <typename Number>
bool ParsePlainNumber(std::string_view digits, Number& number) {
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, number);
  return ec == std::errc{} && stop == end;
}
