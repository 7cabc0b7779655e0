/*
 * Decides what a directory entry is and opens files so that the descriptor handed back belongs to
 * the file that was examined. CheckEntry classifies an entry and records its path and stat data in
 * an EntryCheck; OpenCheckedFile later opens that path and compares device and inode with the
 * record, so the check has to come first. OpenRegularFile does its look, open and comparison in
 * one call and needs no earlier check. Nothing is shared between calls except the EntryCheck the
 * caller carries over.
 */
#include "platform/posix/entry_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// With a null buffer realpath allocates the result, so it is copied and freed here. An empty
// string means the path did not resolve.
std::string Resolved(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return {};
  std::string text = resolved;
  std::free(resolved);
  return text;
}

// Compares text only, so both paths must already be resolved. The separator test keeps siblings
// out: for directory "/a/icons", the path "/a/icons2/x" matches the first 8 characters but has '2'
// at index 8. The directory itself is not inside.
bool IsInside(const std::string& path, const std::string& directory) {
  // The root already ends in its separator, so the general test would look for a second slash at
  // index 1.
  if (directory == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
         path[directory.size()] == '/';
}

std::string LinkText(const std::string& link_path) {
  char buffer[4096];
  // readlink writes no terminating null, so the string is built from the returned length.
  const ssize_t length = readlink(link_path.c_str(), buffer, sizeof buffer - 1);
  return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string("?");
}

constexpr char NoLongerChecked[] = "is no longer the file that was checked";

}  // namespace

EntryCheck CheckEntry(const std::string& directory, const std::string& name) {
  // The kind starts as Refused, so the refusals below only fill in why.
  EntryCheck check;
  const std::string path =
      directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
  struct stat info {};
  // Any lstat failure counts as Gone, and why stays empty.
  if (lstat(path.c_str(), &info) != 0) {
    check.kind = EntryKind::Gone;
    return check;
  }
  if (S_ISDIR(info.st_mode)) {
    check.kind = EntryKind::Directory;
    check.target = path;
    check.target_info = info;
    return check;
  }
  if (S_ISREG(info.st_mode)) {
    if (info.st_nlink > 1) {
      check.why = OtherNamesWhy(info.st_nlink);
      check.other_names = true;
      return check;
    }
    check.kind = EntryKind::File;
    check.target = path;
    check.target_info = info;
    return check;
  }
  if (!S_ISLNK(info.st_mode)) {
    check.why = std::string("is ") + FileKindName(info.st_mode);
    return check;
  }
  const std::string link = "is a link to " + LinkText(path);
  const std::string target = Resolved(path);
  // From here info describes the link's target, no longer the link.
  if (target.empty() || stat(target.c_str(), &info) != 0) {
    check.why = link + ", which leads nowhere";
    return check;
  }
  // The directory is resolved too, since it may itself be reached through a link and would then
  // not match the target's prefix.
  const std::string home = Resolved(directory);
  if (home.empty() || !IsInside(target, home)) {
    check.why = link + ", outside the icon directory";
    return check;
  }
  if (!S_ISREG(info.st_mode)) {
    check.why = link + ", " + FileKindName(info.st_mode);
    return check;
  }
  // Judged as the file it leads to: one of the directory's own files, as
  // long as that has no other names.
  if (info.st_nlink > 1) {
    check.why = link + ", which " + OtherNamesWhy(info.st_nlink);
    check.other_names = true;
    return check;
  }
  check.kind = EntryKind::File;
  check.target = target;
  check.target_info = info;
  return check;
}

const char* FileKindName(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

RegularOpen OpenRegularFile(const std::string& host_path, int flags) {
  RegularOpen result;
  struct stat info {};
  if (stat(host_path.c_str(), &info) != 0) {
    result.error = errno;
    return result;
  }
  result.exists = true;
  if (S_ISDIR(info.st_mode)) {
    result.directory = true;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.not_regular = FileKindName(info.st_mode);
    return result;
  }
  // Masking with O_ACCMODE ignores other flag bits.
  if ((flags & O_ACCMODE) != O_RDONLY && (info.st_mode & S_IWUSR) == 0) {
    result.error = EACCES;
    result.read_only = true;
    return result;
  }
  const int fd = open(host_path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    // exists stays true, so a file removed after the stat shows up as exists with ENOENT.
    result.error = errno;
    return result;
  }
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev ||
      opened.st_ino != info.st_ino) {
    // Replaced between the look and the open.
    close(fd);
    result.not_regular = "no longer the file it was";
    return result;
  }
  result.fd = fd;
  return result;
}

int OpenCheckedFile(const EntryCheck& entry, std::string* why) {
  // why is left untouched here; the entry carries its own.
  if (entry.kind != EntryKind::File) return -1;
  // The target was resolved to its last component, so a link found there
  // now was swapped in after the check.
  const int fd =
      open(entry.target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (why != nullptr) {
      *why = errno == ELOOP ? std::string(NoLongerChecked)
                            : std::string("cannot be opened: ") + std::strerror(errno);
    }
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_dev != entry.target_info.st_dev ||
      info.st_ino != entry.target_info.st_ino) {
    if (why != nullptr) *why = NoLongerChecked;
    close(fd);
    return -1;
  }
  // The opened file itself has the last word: a name given it since the
  // check is counted too.
  if (info.st_nlink > 1) {
    if (why != nullptr) *why = OtherNamesWhy(info.st_nlink);
    close(fd);
    return -1;
  }
  // The caller now owns the descriptor and must close it.
  return fd;
}
