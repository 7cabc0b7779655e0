#include "qu_send/posix/staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/posix/entry_check.h"
#include "platform/posix/host_facts.h"
#include "qu_send/send_host.h"

namespace {

// Reads the open file to its end and closes it; false when it cannot be
// read or holds more than `limit_bytes`.
bool ReadAndClose(int fd, std::string& content, std::size_t limit_bytes) {
  content.clear();
  char buffer[8192];
  while (true) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 || content.size() + static_cast<std::size_t>(count) > limit_bytes) {
      close(fd);
      return false;
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return close(fd) == 0;
}

std::string LastComponent(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

// The largest piece of an icon held in memory while it is copied: an icon
// of any size costs no more.
constexpr std::size_t CopyBlockBytes = 65536;

bool Stopped(const std::function<bool()>& stopped) {
  return stopped && stopped();
}

// Copies the open file `from` into a new file `copy` a block at a time,
// dated `time`, and closes both; the bytes copied, or -1 when it failed (the
// host's words for the failed call in `why`: "writing
// /tmp/qu_send.x/B.ICN: No space left on device") or a stop came. No part
// of the copy is left then.
long long CopyInBlocks(int from, const std::string& copy, const timespec& time,
                       const std::function<bool()>& stop, std::string& why) {
  const auto failed = [&why](const std::string& doing) {
    why = doing + ": " + std::strerror(errno);
    return -1;
  };
  const int to = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  long long copied = to < 0 ? failed("making " + copy) : 0;
  std::vector<char> block(to < 0 ? 0 : CopyBlockBytes);
  while (copied >= 0 && !Stopped(stop)) {
    const ssize_t got = read(from, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) copied = failed("reading it");
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        if (put == 0) errno = ENOSPC;
        copied = failed("writing " + copy);
        break;
      }
      done += put;
    }
    if (copied >= 0) copied += got;
  }
  if (Stopped(stop)) copied = -1;
  close(from);
  if (to >= 0) {
    const timespec times[2] = {time, time};
    if (copied >= 0 && futimens(to, times) != 0) copied = failed("dating " + copy);
    // A full disk may show only when the copy is closed (NFS, quotas).
    if (close(to) != 0 && copied >= 0) copied = failed("writing " + copy);
    if (copied < 0) unlink(copy.c_str());
  }
  return copied;
}

}  // namespace

bool ReadListFile(std::string_view dos_path, ListFile& list, std::string& error) {
  const std::string shown(dos_path);
  std::string host_path;
  struct stat info {};
  if (MapDosPath(dos_path, host_path) != DosError::None || lstat(host_path.c_str(), &info) != 0) {
    error = "list file " + shown + " not found";
    return false;
  }
  const std::string refused = "list file " + shown + " (" + host_path + ") refused: ";
  // Looked at before it is opened: a FIFO would block the open, a device
  // could answer to it.
  if (!S_ISREG(info.st_mode)) {
    error = refused + "it is " + FileKindName(info.st_mode);
    return false;
  }
  const int fd = open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat opened {};
  if (fd < 0 || fstat(fd, &opened) != 0 || opened.st_dev != info.st_dev ||
      opened.st_ino != info.st_ino) {
    if (fd >= 0) close(fd);
    error = refused + "it was replaced while it was opened";
    return false;
  }
  // The door makes the list afresh for itself alone. Another owner, a
  // mode that lets others write, or a second name means someone else has
  // put this file in the list's place or can change it.
  std::string why;
  if (opened.st_uid != geteuid()) {
    why = "it belongs to uid " + std::to_string(opened.st_uid) + ", not to uid " +
          std::to_string(geteuid());
  } else if ((opened.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(opened.st_mode & 07777));
    why = std::string("others may write it (mode ") + mode + ")";
  } else {
    why = ListFileShapeNote(opened.st_nlink, static_cast<std::uint64_t>(opened.st_size));
  }
  if (!why.empty()) {
    close(fd);
    error = refused + why;
    return false;
  }
  if (!ReadAndClose(fd, list.content, ListFileLimitBytes)) {
    error = "cannot read list file " + shown + " (" + host_path + ")";
    return false;
  }
  list.dir = ParentOf(host_path);
  return true;
}

bool StageFiles(const std::string& icon_dir, const std::vector<std::string>& dos_paths,
                Staging& staging, std::string& error, const std::function<bool()>& stop) {
  struct stat home {};
  if (stat(icon_dir.c_str(), &home) != 0 || !S_ISDIR(home.st_mode)) {
    error = "the list file's directory " + icon_dir + " is gone";
    return false;
  }
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  pattern += "/qu_send.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a directory for the copies (" + pattern + "): " + std::strerror(errno);
    return false;
  }
  staging.dir = pattern;
  EntryCheck entry;
  ListedHost host;
  host.find = [](const std::string& dos_path, std::string& dir, std::string& name) {
    std::string host_path;
    if (MapDosPath(dos_path, host_path) != DosError::None) return false;
    dir = ParentOf(host_path);
    name = LastComponent(host_path);
    return true;
  };
  host.is_list_dir = [&home](const std::string& dir) {
    struct stat parent {};
    return stat(dir.c_str(), &parent) == 0 && parent.st_dev == home.st_dev &&
           parent.st_ino == home.st_ino;
  };
  host.look = [&entry, &icon_dir](const std::string& name) {
    entry = CheckEntry(icon_dir, name);
    return ListedEntry{entry.kind, entry.why};
  };
  host.take = [&entry, &staging, &stop](const std::string& dos_path, const std::string& name,
                                        std::string& why) -> std::int64_t {
    std::string open_why;
    const int fd = OpenCheckedFile(entry, &open_why);
    if (fd < 0) {
      why = dos_path + " (" + entry.target + ") " + open_why + "; skipped";
      return -1;
    }
    const timespec dos_time = {DosModificationTime(entry.target_info.st_mtim.tv_sec), 0};
    if (dos_time.tv_sec == -1) {
      close(fd);
      why = "cannot copy " + dos_path + ": its date cannot be given to the copy; skipped";
      return -1;
    }
    std::string copy_why;
    const long long size = CopyInBlocks(fd, staging.dir + "/" + name, dos_time, stop, copy_why);
    if (size < 0 && !Stopped(stop)) {
      why = "cannot copy " + dos_path + " (" + copy_why + "); skipped";
    }
    return size;
  };
  host.stopped = [&stop] { return Stopped(stop); };
  Choice choice = ChooseListed(dos_paths, host);
  staging.files = std::move(choice.files);
  staging.skipped = std::move(choice.skipped);
  return true;
}

void RemoveStaging(Staging& staging) {
  if (staging.dir.empty()) return;
  for (const ChosenFile& file : staging.files) unlink((staging.dir + "/" + file.name).c_str());
  rmdir(staging.dir.c_str());
  staging.dir.clear();
}
