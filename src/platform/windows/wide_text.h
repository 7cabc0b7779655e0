// Text between the door's bytes and the Windows API's UTF-16.
//
//   Widen      UTF-8 (host paths, environment values) to UTF-16
//   Narrow     UTF-16 to UTF-8
//   EnvValue   an environment variable as UTF-8, empty when unset
//   SetEnvValue / ClearEnvValue  for children and tests
#pragma once

#include <string>
#include <string_view>

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

std::string EnvValue(std::string_view name);
// True when the variable is set (perhaps to the empty text).
bool EnvIsSet(std::string_view name);
void SetEnvValue(std::string_view name, std::string_view value);
void ClearEnvValue(std::string_view name);
