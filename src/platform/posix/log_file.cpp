#include "platform/posix/log_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

LogFile LogFileFromEnvironment() {
  LogFile log;
  const char* path = std::getenv("QU_LOG");
  if (path != nullptr) log.path = path;
  return log;
}

std::string LogPortFromEnvironment() {
  const char* port = std::getenv(LogPortVariable);
  return port != nullptr && *port != '\0' ? std::string(port) : PortLabel(-1);
}

LogTime LocalLogTime() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return LogTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour,        local.tm_min,     local.tm_sec};
}

namespace {

LogWrite Fail(LogFile& log, std::string& why, const char* what, int error) {
  log.failed = true;
  CloseLogFile(log);
  why = "QU_LOG=" + log.path + ": " + what + std::strerror(error);
  return LogWrite::FirstFailure;
}

}  // namespace

LogWrite AppendLogLine(LogFile& log, std::string_view port_label, std::string_view text,
                       std::string& why) {
  if (log.path.empty() || log.failed) return LogWrite::NoLog;
  if (log.fd < 0) {
    do {
      log.fd = open(log.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0666);
    } while (log.fd < 0 && errno == EINTR);
    if (log.fd < 0) return Fail(log, why, "", errno);
  }
  const std::string line = LogLine(LocalLogTime(), static_cast<long>(getpid()), port_label, text);
  // One write: a line split over two could let another node's line in
  // between. A regular file takes a short line whole, or fails.
  ssize_t written;
  do {
    written = write(log.fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0) return Fail(log, why, "cannot write: ", errno);
  if (static_cast<std::size_t>(written) != line.size()) {
    return Fail(log, why, "cannot write: ", ENOSPC);
  }
  return LogWrite::Written;
}

void CloseLogFile(LogFile& log) {
  if (log.fd >= 0) close(log.fd);
  log.fd = -1;
}
