// The door's text files on a POSIX file system. Every failure ends the run
// through FatalIoError with the DOS error and the path as the door gave it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/posix/dos_errno.h"
#include "platform/program.h"

namespace {

std::string HostPathOrFail(const ShortString& dos_path) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.view(), host_path); error != DosError::None) {
    FatalIoError(error, dos_path.view());
  }
  return host_path;
}

// DOS refuses to write or delete a file marked read-only, whoever asks;
// root on the host would not be refused, so the mark is looked at first.
int WriteRefusal(const std::string& host_path) {
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) return DosError::None;
  if (S_ISDIR(info.st_mode) || (info.st_mode & S_IWUSR) == 0) return DosError::AccessDenied;
  return DosError::None;
}

// Closes and forgets the handle before any report, so that the report's
// unwinding never meets a handle that is already gone.
int CloseAndForget(TextFile& file) {
  const int fd = file.handle;
  file.handle = -1;
  file.content.clear();
  file.position = 0;
  if (close(fd) != 0) return errno;
  return 0;
}

// A file that could not be written whole is removed before the report, so
// that no half-written file is left for a later run or another program.
// Only a plain file is removed: a device such as a printer stays.
[[noreturn]] void FailWriting(TextFile& file, int dos_error) {
  struct stat info {};
  const bool plain = file.handle >= 0 && fstat(file.handle, &info) == 0 && S_ISREG(info.st_mode);
  if (file.handle >= 0) CloseAndForget(file);
  if (plain) unlink(file.host_path.c_str());
  FatalIoError(dos_error, file.name);
}

}  // namespace

void OpenTextForReading(TextFile& file, const ShortString& dos_path) {
  file.name = dos_path.str();
  file.writing = false;
  file.content.clear();
  file.position = 0;
  const std::string host_path = HostPathOrFail(dos_path);
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) FatalIoError(DosErrorFromErrno(errno), file.name);
  file.handle = fd;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    CloseAndForget(file);
    FatalIoError(DosError::DiskReadError, file.name);
  }
  if (S_ISDIR(info.st_mode)) {
    CloseAndForget(file);
    FatalIoError(DosError::AccessDenied, file.name);
  }
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      CloseAndForget(file);
      FatalIoError(DosError::DiskReadError, file.name);
    }
    file.content.append(buffer, static_cast<std::size_t>(got));
  }
}

ShortString ReadTextLine(TextFile& file) {
  if (file.handle < 0 || file.writing) FatalIoError(DosError::FileNotOpen, file.name);
  return TakeTextLine(file.content, file.position);
}

void CreateTextFile(TextFile& file, const ShortString& dos_path) {
  file.name = dos_path.str();
  file.writing = true;
  file.content.clear();
  file.position = 0;
  const std::string host_path = HostPathOrFail(dos_path);
  if (const int refusal = WriteRefusal(host_path); refusal != DosError::None) {
    FatalIoError(refusal, file.name);
  }
  // The usual 0666 less the umask, as any program that makes a file.
  const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) FatalIoError(DosErrorFromErrno(errno), file.name);
  file.handle = fd;
  file.host_path = host_path;
}

void WriteTextLine(TextFile& file, const ShortString& line) {
  if (file.handle < 0 || !file.writing) FatalIoError(DosError::FileNotOpen, file.name);
  std::string bytes(line.view());
  bytes += "\r\n";
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(file.handle, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) FailWriting(file, DosError::DiskWriteError);
    done += static_cast<std::size_t>(put);
  }
}

void CloseTextFile(TextFile& file) {
  if (file.handle < 0) FatalIoError(DosError::FileNotOpen, file.name);
  const bool writing = file.writing;
  // Linux frees the descriptor even when close fails: it is never retried.
  const int close_errno = CloseAndForget(file);
  if (close_errno == 0 || close_errno == EINTR) return;
  // The descriptor is gone; a plain file that failed to close is removed.
  if (writing) {
    struct stat info {};
    if (stat(file.host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
      unlink(file.host_path.c_str());
    }
    FatalIoError(DosError::DiskWriteError, file.name);
  }
  FatalIoError(DosError::DiskReadError, file.name);
}

int RemoveFile(const ShortString& dos_path) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.view(), host_path); error != DosError::None) {
    return error;
  }
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) return DosErrorFromErrno(errno);
  if (const int refusal = WriteRefusal(host_path); refusal != DosError::None) return refusal;
  if (unlink(host_path.c_str()) != 0) return DosErrorFromErrno(errno);
  return DosError::None;
}

void EraseFile(const ShortString& dos_path) {
  if (const int error = RemoveFile(dos_path); error != DosError::None) {
    FatalIoError(error, dos_path.view());
  }
}
