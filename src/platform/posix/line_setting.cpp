/*
 * Turns the text of a QU_COMn variable into a LineSetting, opens that setting as a pair of
 * descriptors, and writes it back as text for a child program. ParseLineSetting only reads text,
 * so a well-formed setting can still fail in OpenLine, where descriptors are checked and devices
 * or connections opened. Both give their reason in an error string, to which ReadLineSetting and
 * LineNote add the variable's name.
 */
#include "platform/posix/line_setting.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/common/line_options.h"
#include "platform/posix/host_facts.h"
#include "platform/posix/tcp_connect.h"

namespace {

constexpr std::string_view DescriptorPrefix = "fd:";
constexpr std::string_view TcpPrefix = "tcp:";

// F_GETFD changes nothing and fails for a number that is not an open descriptor.
bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

bool OpenDevice(const std::string& path, LineDescriptors& line, std::string& error) {
  // O_NONBLOCK only for the open itself: without it, opening a modem line
  // without CLOCAL waits for carrier.
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (!isatty(fd)) {
    close(fd);
    error = "not a terminal";
    return false;
  }
  if (!SetBlocking(fd)) {
    // The message is built before close, which may overwrite errno.
    error = std::string("cannot be set up: ") + std::strerror(errno);
    close(fd);
    return false;
  }
  line = LineDescriptors{fd, fd, true};
  return true;
}

}  // namespace

bool ParseLineSetting(const char* value, LineSetting& setting, std::string& error) {
  const std::string_view text = value == nullptr ? std::string_view{} : std::string_view{value};
  setting = LineSetting{};
  std::string_view line = text;
  // The option comes off first, so that the tests below see the line alone: "fd:3,telnet" goes on
  // as "fd:3".
  if (!TakeTelnetOption(text, line, setting.telnet, setting.telnet_session, error)) return false;
  if (line.empty() || line == "stdio") return true;
  if (line.starts_with(TcpPrefix)) {
    if (!SplitHostPort(line.substr(TcpPrefix.size()), setting.host, setting.port, error)) {
      error = "\"" + std::string(text) + "\": " + error + " after \"tcp:\"";
      return false;
    }
    setting.kind = LineKind::Tcp;
    return true;
  }
  if (line.starts_with(DescriptorPrefix)) {
    // Parsed into a local, so setting.fd is still -1 when the number is refused.
    int fd = -1;
    if (!ParsePlainNumber(line.substr(DescriptorPrefix.size()), fd)) {
      error = "\"" + std::string(text) + "\": expected a descriptor number after \"fd:\"";
      return false;
    }
    setting.kind = LineKind::Descriptor;
    setting.fd = fd;
    return true;
  }
  // No look at the path here: a misspelt keyword such as "STDIO" becomes a device path, and only
  // OpenLine finds out.
  setting.kind = LineKind::Device;
  setting.device_path = std::string(line);
  return true;
}

bool ReadLineSetting(int port, LineSetting& setting, std::string& error) {
  const std::string name = LineVariable(port);
  if (ParseLineSetting(std::getenv(name.c_str()), setting, error)) return true;
  // The error already begins with the quoted value, so joining gives QU_COM2="fd:x": expected ...
  error = name + "=" + error;
  return false;
}

std::string LineNote(int port, const std::string& error) {
  const std::string name = LineVariable(port);
  const char* value = std::getenv(name.c_str());
  // An empty variable is noted like an unset one, as ParseLineSetting takes both for stdio.
  const std::string setting = value == nullptr || *value == '\0' ? name + " unset (stdio)"
                                                                 : name + "=" + std::string(value);
  return setting + ": " + error;
}

bool OpenLine(const LineSetting& setting, LineDescriptors& line, std::string& error) {
  switch (setting.kind) {
    case LineKind::Stdio:
      if (!IsOpen(STDIN_FILENO)) {
        error = "standard input is not open";
        return false;
      }
      if (!IsOpen(STDOUT_FILENO)) {
        error = "standard output is not open";
        return false;
      }
      line = LineDescriptors{STDIN_FILENO, STDOUT_FILENO, false};
      return true;
    case LineKind::Descriptor:
      if (!IsOpen(setting.fd)) {
        error = "descriptor " + std::to_string(setting.fd) + " is not open";
        return false;
      }
      line = LineDescriptors{setting.fd, setting.fd, false};
      return true;
    case LineKind::Device:
      return OpenDevice(setting.device_path, line, error);
    case LineKind::Tcp: {
      const int fd = ConnectTcp(setting.host, setting.port, ConnectLimitMs, error);
      if (fd < 0) return false;
      line = LineDescriptors{fd, fd, true};
      return true;
    }
  }
  error = "unknown line kind";
  return false;
}

std::string HandOverSetting(const LineSetting& setting, const LineDescriptors& line,
                            const std::string& telnet_session) {
  std::string value;
  switch (setting.kind) {
    case LineKind::Stdio:
      value = "stdio";
      break;
    case LineKind::Descriptor:
    case LineKind::Tcp:
      // One descriptor serves both directions here, so read_fd names the line: a tcp: line held on
      // 9 becomes "fd:9".
      value = std::string(DescriptorPrefix) + std::to_string(line.read_fd);
      break;
    case LineKind::Device:
      value = setting.device_path;
      break;
  }
  // The caller's session goes in, not setting.telnet_session, which is only the state the line was
  // first given with.
  if (setting.telnet) value += TelnetOptionText(telnet_session);
  return value;
}
