// The door's text files on a POSIX file system. Every failure ends the run
// through FatalIoError with the DOS error and the path as the door gave it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_note.h"
#include "platform/posix/dos_errno.h"
#include "platform/posix/entry_check.h"
#include "platform/posix/host_facts.h"
#include "platform/program.h"

namespace {

// DOS refuses to write or delete a file marked read-only, whoever asks;
// root on the host would not be refused, so the mark is looked at first.
int WriteRefusal(const std::string& host_path) {
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) return DosError::None;
  if (S_ISDIR(info.st_mode) || (info.st_mode & S_IWUSR) == 0) return DosError::AccessDenied;
  return DosError::None;
}

// Why the name at `host_path`, which lstat described as `info`, could not
// be unlinked: in a sticky directory only the file's or the directory's
// owner may.
std::string WhyNotRemovable(const std::string& host_path, const struct stat& info,
                            int unlink_errno) {
  struct stat dir_info {};
  if ((unlink_errno == EPERM || unlink_errno == EACCES) &&
      stat(ParentOf(host_path).c_str(), &dir_info) == 0 && (dir_info.st_mode & S_ISVTX) &&
      info.st_uid != geteuid() && dir_info.st_uid != geteuid()) {
    return "the icon directory is sticky and the file belongs to uid " +
           std::to_string(static_cast<long>(info.st_uid));
  }
  return std::strerror(unlink_errno);
}

// Closes and forgets the handle before any report, so that the report's
// unwinding never meets a handle that is already gone.
int CloseAndForget(TextFile& file) {
  const int fd = file.handle;
  file.handle = -1;
  file.block_length = 0;
  file.block_position = 0;
  file.at_end = false;
  if (close(fd) != 0) return errno;
  return 0;
}

// A file that could not be written whole is removed before the report, so
// that no half-written file is left for a later run or another program.
// Only a plain file is removed: a device such as a printer stays. The
// write's own errno is the cause the note gives.
[[noreturn]] void FailWriting(TextFile& file, int dos_error, int write_errno) {
  struct stat info {};
  const bool plain = file.handle >= 0 && fstat(file.handle, &info) == 0 && S_ISREG(info.st_mode);
  if (file.handle >= 0) CloseAndForget(file);
  if (plain) unlink(file.host_path.c_str());
  FailWithHostCause(dos_error, file.name, file.host_path, "written", std::strerror(write_errno));
}

// Why a write or delete is refused before the host is asked, for the note.
std::string RefusalCause(const std::string& host_path) {
  struct stat info {};
  if (stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "it is a directory";
  return "it is read-only: its owner's write bit is clear";
}

}  // namespace

void OpenTextForReading(TextFile& file, const ShortString& dos_path) {
  StartTextFile(file, dos_path, false);
  const std::string host_path = TextFileHostPath(dos_path);
  const RegularOpen opened = OpenRegularFile(host_path, O_RDONLY);
  if (opened.directory) {
    FailWithHostCause(DosError::AccessDenied, file.name, host_path, "read", "it is a directory");
  }
  if (!opened.not_regular.empty()) {
    HostNote(file.name + " (" + host_path + ") is " + opened.not_regular +
             ", not a file: taken as missing");
    FatalIoError(DosError::FileNotFound, file.name);
  }
  if (opened.fd < 0) {
    FailWithHostCause(DosErrorFromErrno(opened.error), file.name, host_path, "opened for reading",
                      std::strerror(opened.error));
  }
  file.handle = opened.fd;
  file.host_path = host_path;
}

void CreateTextFile(TextFile& file, const ShortString& dos_path) {
  StartTextFile(file, dos_path, true);
  const std::string host_path = TextFileHostPath(dos_path);
  if (const int refusal = WriteRefusal(host_path); refusal != DosError::None) {
    FailWithHostCause(refusal, file.name, host_path, "written", RefusalCause(host_path));
  }
  // The usual 0666 less the umask, as any program that makes a file. Never
  // through a link in its place (QU_VYSE.LST -> /etc/passwd would have the
  // door empty whatever the link names and write its list there), and the
  // open itself never waits (a FIFO without a reader); writing then waits
  // as usual.
  const int fd =
      open(host_path.c_str(),
           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666);
  if (fd < 0) {
    const int open_errno = errno;
    FailWithHostCause(open_errno == ELOOP ? DosError::AccessDenied : DosErrorFromErrno(open_errno),
                      file.name, host_path, "made",
                      open_errno == ELOOP ? std::string("a link stands in its place, and nothing "
                                                        "is written through one")
                                          : std::string(std::strerror(open_errno)));
  }
  SetBlocking(fd);
  file.handle = fd;
  file.host_path = host_path;
}

void CreatePrivateTextFile(TextFile& file, const ShortString& dos_path) {
  StartTextFile(file, dos_path, true);
  const std::string host_path = TextFileHostPath(dos_path);
  struct stat info {};
  if (lstat(host_path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      FailWithHostCause(DosError::AccessDenied, file.name, host_path, "made",
                        "a directory stands in its place");
    }
    // The node holds the turn at this name, so whatever was left under it
    // goes: a list of a node that was killed, a read-only file, a link
    // (only the link goes, never what it leads to), a file of other names
    // or a device (only this name of it).
    if (unlink(host_path.c_str()) != 0 && errno != ENOENT) {
      const int unlink_errno = errno;
      FailOnLeftover(file, host_path,
                     "uid " + Uid() + " may not remove it (" +
                         WhyNotRemovable(host_path, info, unlink_errno) + ")",
                     DosErrorFromErrno(unlink_errno));
    }
  }
  const int fd = open(host_path.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) {
    const int open_errno = errno;
    FailWithHostCause(open_errno == EEXIST ? DosError::AccessDenied : DosErrorFromErrno(open_errno),
                      file.name, host_path, "made",
                      open_errno == EEXIST
                          ? std::string("something appeared in its place meanwhile")
                          : std::string(std::strerror(open_errno)));
  }
  file.handle = fd;
  file.host_path = host_path;
}

std::size_t HostReadTextBlock(TextFile& file) {
  for (;;) {
    const ssize_t got = read(file.handle, file.block.data(), file.block.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    const int read_errno = errno;
    CloseAndForget(file);
    FailWithHostCause(DosError::DiskReadError, file.name, file.host_path, "read",
                      std::strerror(read_errno));
  }
}

void HostWriteText(TextFile& file, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = write(file.handle, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing has found no room.
    if (put <= 0) FailWriting(file, DosError::DiskWriteError, put < 0 ? errno : ENOSPC);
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
    FailWithHostCause(DosError::DiskWriteError, file.name, file.host_path, "written",
                      std::strerror(close_errno));
  }
  FailWithHostCause(DosError::DiskReadError, file.name, file.host_path, "read",
                    std::strerror(close_errno));
}

int RemoveFile(const ShortString& dos_path, std::string* why) {
  std::string host_path;
  if (const int error = MapDosPath(dos_path.View(), host_path); error != DosError::None) {
    return error;
  }
  const auto failed = [&](int dos_error, const std::string& cause) {
    if (why != nullptr) *why = HostCauseText(dos_path.View(), host_path, "removed", cause);
    return dos_error;
  };
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) {
    return failed(DosErrorFromErrno(errno), std::strerror(errno));
  }
  if (const int refusal = WriteRefusal(host_path); refusal != DosError::None) {
    return failed(refusal, RefusalCause(host_path));
  }
  if (unlink(host_path.c_str()) != 0) return failed(DosErrorFromErrno(errno), std::strerror(errno));
  return DosError::None;
}
