// What the POSIX file system can say about the door's files: where a DOS
// path leads and why the door's opens would fail there, in words that name
// the host path to fix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/host_check_words.h"
#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/host_check.h"
#include "platform/host_check_host.h"
#include "platform/posix/entry_check.h"
#include "platform/posix/host_facts.h"

// Turns a DOS path into a host path, asks the kernel about it with stat, lstat and faccessat, and
// words the outcome for the sysop. The drive and directory checks answer with an empty string when
// they find nothing wrong. The lock file check grades its answer with a Verdict, and the reader
// returns false with a reason. Permission questions go by the effective uid and gid, since those
// decide what an open may do.
std::string HostWhyNoDrive(char drive) {
  if (drive == 'C') return {};
  const std::string variable = std::string("QU_DRIVE_") + drive;
  const char* value = std::getenv(variable.c_str());
  // An empty value counts as unset: with QU_DRIVE_D="" drive D gives "drive D: is not set
  // (QU_DRIVE_D)".
  if (value != nullptr && *value != '\0') return {};
  return std::string("drive ") + drive + ": is not set (" + variable + ")";
}

std::string WhyNotDirectory(std::string_view dos_directory, bool writable) {
  std::string host;
  if (MapDosPath(dos_directory, host) != DosError::None) return DescribeDosPath(dos_directory);
  const std::string where = DosPathIs(dos_directory, host);
  struct stat info {};
  // stat follows links, so a link to a directory passes as one.
  if (stat(host.c_str(), &info) != 0) return where + ": " + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return where + WhichIsNotADirectory;
  // Making a file takes both write and search permission on the directory; AT_EACCESS asks for the
  // effective ids, where the default would ask for the real ones.
  if (writable && faccessat(AT_FDCWD, host.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return where + ", in which uid " + Uid() + " cannot make files";
  }
  return {};
}

Finding HostCheckLockFile(const std::string& host, const std::string& where) {
  struct stat info {};
  // lstat looks at the name itself, so a link is reported as a link even when its target is a
  // regular file.
  if (lstat(host.c_str(), &info) != 0) {
    if (errno != ENOENT) return {Verdict::Problem, where + ": " + std::strerror(errno)};
    return {Verdict::Info, where + LockFileNotThereYet + ", as writable as the icon directory"};
  }
  if (!S_ISREG(info.st_mode)) {
    return {Verdict::Problem, where + ", which is " + FileKindName(info.st_mode) + LockFileStops};
  }
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
  if (faccessat(AT_FDCWD, host.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {
    return {Verdict::Problem, where + " (mode " + mode + ", owner uid " +
                                  std::to_string(info.st_uid) + "), which uid " + Uid() +
                                  " may not open for reading and writing" + LockFileStops};
  }
  // Whoever may write into the directory makes list files there; a node
  // running as another user must be able to lock the lock file too.
  const std::size_t slash = host.rfind('/');
  struct stat dir {};
  // Keeping the slash makes "/X" give "/" rather than an empty path. When the directory cannot be
  // examined, the comparison is skipped and the file's own access decides.
  if (slash != std::string::npos && stat(host.substr(0, slash + 1).c_str(), &dir) == 0) {
    // Both bits of a class must be there: a 0775 directory with a 0644 file gives 0644 & 060 =
    // 040, so the group is short, while others are not, as the directory gives them no write.
    const bool group_short = (dir.st_mode & S_IWGRP) && (info.st_mode & 060) != 060;
    const bool others_short = (dir.st_mode & S_IWOTH) && (info.st_mode & 006) != 006;
    // Group write lets the nodes' group in only when the lock file is in
    // that group, unless it is open to everyone anyway.
    if ((dir.st_mode & S_IWGRP) && (info.st_mode & S_IWGRP) && (info.st_mode & 006) != 006 &&
        info.st_gid != dir.st_gid) {
      const std::string dir_group = std::to_string(dir.st_gid);
      return {Verdict::Problem,
              where + " (mode " + mode + ", group " + std::to_string(info.st_gid) +
                  ") is not in the icon directory's group " + dir_group +
                  ": a node running as another user of that group could not take its turn "
                  "(chgrp " +
                  dir_group +
                  " it, and chmod g+s the directory so that what is made there "
                  "keeps its group)"};
    }
    if (group_short || others_short) {
      return {Verdict::Info, where + " (mode " + mode +
                                 ") is less writable than the icon directory: a node running "
                                 "as another user could not take its turn (chmod " +
                                 (group_short && others_short ? "go"
                                  : group_short               ? "g"
                                                              : "o") +
                                 "+rw it)"};
    }
  }
  return {Verdict::Ok, where + " (mode " + mode + ")"};
}

// Reads at most `limit` bytes from the start; a shorter file is no error. On failure `content` is
// empty and `why` is set; on success `why` is left as it was.
bool ReadFileStart(std::string_view dos_path, std::size_t limit, std::string& content,
                   std::string& why) {
  content.clear();
  std::string host;
  if (MapDosPath(dos_path, host) != DosError::None) {
    why = DescribeDosPath(dos_path);
    return false;
  }
  const std::string where = DosPathIs(dos_path, host);
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    why = where + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = where + WhichIsNotARegularFile;
    return false;
  }
  // With O_NONBLOCK, opening a FIFO to read returns at once instead of waiting for a writer.
  const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = where + ": " + std::strerror(errno);
    return false;
  }
  content.resize(limit);
  std::size_t have = 0;
  while (have < limit) {
    // A read may bring less than asked, so each one continues at `have`: with a limit of 512,
    // reads of 200, 100 and 0 leave 300 bytes.
    const ssize_t n = read(fd, content.data() + have, limit - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The reason is taken before close, which may change errno.
      why = where + ": " + std::strerror(errno);
      close(fd);
      content.clear();
      return false;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  close(fd);
  content.resize(have);
  return true;
}
