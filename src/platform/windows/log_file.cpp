#include "platform/windows/log_file.h"

#include "platform/windows/wide_text.h"

LogFile LogFileFromEnvironment() {
  LogFile log;
  log.path = EnvValue("QU_LOG");
  return log;
}

std::string LogPortFromEnvironment() {
  const std::string port = EnvValue(LogPortVariable);
  return port.empty() ? PortLabel(-1) : port;
}

LogTime LocalLogTime() {
  SYSTEMTIME local{};
  GetLocalTime(&local);
  return LogTime{local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

namespace {

LogWrite Fail(LogFile& log, std::string& why, const std::string& what) {
  log.failed = true;
  CloseLogFile(log);
  why = "QU_LOG=" + log.path + ": " + what;
  return LogWrite::FirstFailure;
}

LogWrite Fail(LogFile& log, std::string& why, const std::string& what, DWORD error) {
  return Fail(log, why, what + "error " + std::to_string(error));
}

}  // namespace

LogWrite AppendLogLine(LogFile& log, std::string_view port_label, std::string_view text,
                       std::string& why) {
  if (log.path.empty() || log.failed) return LogWrite::NoLog;
  if (log.handle == INVALID_HANDLE_VALUE) {
    // FILE_APPEND_DATA alone: every write goes to the end, whoever else
    // appends at the same time.
    log.handle = CreateFileW(Widen(log.path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log.handle == INVALID_HANDLE_VALUE) return Fail(log, why, "", GetLastError());
    // Only a file on a disk is a log: a device (NUL, CON, a COM port) or a
    // pipe would take the sysop's lines elsewhere, or hold a write.
    if (GetFileType(log.handle) != FILE_TYPE_DISK) return Fail(log, why, "not a file");
  }
  const std::string line =
      LogLine(LocalLogTime(), static_cast<long>(GetCurrentProcessId()), port_label, text);
  DWORD written = 0;
  if (!WriteFile(log.handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr)) {
    return Fail(log, why, "cannot write: ", GetLastError());
  }
  if (written != line.size()) return Fail(log, why, "cannot write: ", ERROR_DISK_FULL);
  return LogWrite::Written;
}

void CloseLogFile(LogFile& log) {
  if (log.handle != INVALID_HANDLE_VALUE) CloseHandle(log.handle);
  log.handle = INVALID_HANDLE_VALUE;
}
