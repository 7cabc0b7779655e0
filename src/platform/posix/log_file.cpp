#include "platform/posix/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/entry_check.h"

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

LogWrite Fail(LogFile& log, std::string& why, const std::string& what) {
  log.failed = true;
  CloseLogFile(log);
  why = "QU_LOG=" + log.path + ": " + what;
  return LogWrite::FirstFailure;
}

LogWrite Fail(LogFile& log, std::string& why, const char* what, int error) {
  return Fail(log, why, what + std::string(std::strerror(error)));
}

std::string NotAFile(mode_t mode) {
  return std::string(FileKindName(mode)) + ", not a regular file";
}

// Only a regular file is a log. A FIFO would hold the open until someone
// reads it, where a stop signal cannot end the wait; a terminal or a serial
// device would take the sysop's lines to whoever is on it, and opening a
// serial device raises its DTR. So the path is looked at before it is opened,
// the open never waits, and the descriptor is looked at again.
LogWrite OpenLog(LogFile& log, std::string& why) {
  struct stat info {};
  if (stat(log.path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return Fail(log, why, NotAFile(info.st_mode));
  }
  // Not tried again when a signal cuts it short: with O_NONBLOCK that only
  // happens on a file system that hangs, and the signal is a stop.
  log.fd = open(log.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                0666);
  if (log.fd < 0) return Fail(log, why, "", errno);
  if (fstat(log.fd, &info) != 0) return Fail(log, why, "", errno);
  if (!S_ISREG(info.st_mode)) return Fail(log, why, NotAFile(info.st_mode));
  return LogWrite::Written;
}

}  // namespace

LogWrite AppendLogLine(LogFile& log, std::string_view port_label, std::string_view text,
                       std::string& why) {
  if (log.path.empty() || log.failed) return LogWrite::NoLog;
  if (log.fd < 0 && OpenLog(log, why) == LogWrite::FirstFailure) return LogWrite::FirstFailure;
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
