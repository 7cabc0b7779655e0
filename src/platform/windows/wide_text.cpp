/*
 * Converts text between UTF-8 and UTF-16 by asking Windows for the length first, then filling a
 * string of exactly that size. The environment functions build on the two conversions, so their
 * callers handle UTF-8 alone.
 */
#include "platform/windows/wide_text.h"

#include <windows.h>

#include <vector>

std::wstring Widen(std::string_view utf8) {
  // The API fails on a source length of zero, so empty text returns early.
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(),
                      length, nullptr, nullptr);
  return narrow;
}

std::string EnvValue(std::string_view name) {
  const std::wstring wide_name = Widen(name);
  std::vector<wchar_t> buffer(256);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                                 static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return Narrow(std::wstring_view(buffer.data(), length));
    // When the value does not fit, the result counts its terminator too: 300 characters give 301,
    // and the next call returns 300, which passes the test above.
    buffer.resize(length);
  }
}

bool EnvIsSet(std::string_view name) {
  const std::wstring wide_name = Widen(name);
  wchar_t probe[1];
  // A non-empty value cannot fit one wchar_t with its terminator, so the call returns the size
  // needed, not zero.
  return GetEnvironmentVariableW(wide_name.c_str(), probe, 1) != 0 ||
         GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

void SetEnvValue(std::string_view name, std::string_view value) {
  SetEnvironmentVariableW(Widen(name).c_str(), Widen(value).c_str());
}

void ClearEnvValue(std::string_view name) {
  // A null value removes the variable; an empty one would leave it set.
  SetEnvironmentVariableW(Widen(name).c_str(), nullptr);
}
