/*
 * Turns a DOS-path list into copies ready for sending. ReadListFile and StageFiles both map a DOS
 * path to a host path, split it into directory and name, check that entry, and read through a
 * descriptor opened from the check. StageFiles records the directory, copies and skip messages in
 * a Staging, which RemoveStaging later uses to clean up. A listed file that fails costs one
 * message, while failing to make the directory ends the staging.
 */
#include "send_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>

#include "platform/dos_files.h"
#include "platform/dos_files_host.h"
#include "platform/posix/entry_check.h"

namespace {

// Reads the open file to its end and closes it.
bool ReadAndClose(int fd, std::string& content) {
  content.clear();
  char buffer[8192];
  while (true) {
    const ssize_t count = read(fd, buffer, sizeof buffer);
    // A signal may interrupt the read before any data arrives; that is retried rather than
    // reported as a failure.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      close(fd);
      return false;
    }
    if (count == 0) break;
    content.append(buffer, static_cast<std::size_t>(count));
  }
  return close(fd) == 0;
}

// "/c/A.ICN" gives "/c", "/A.ICN" gives "/" rather than an empty string, and a bare "A.ICN" gives
// ".".
std::string ParentOf(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : host_path.substr(0, slash);
}

std::string LastComponent(const std::string& host_path) {
  const std::size_t slash = host_path.rfind('/');
  return slash == std::string::npos ? host_path : host_path.substr(slash + 1);
}

bool WriteWholeFile(const std::string& host_path, std::string_view content) {
  // O_EXCL makes the open fail when the name already exists, so an existing file is not
  // overwritten.
  const int fd = open(host_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t count = write(fd, content.data() + done, content.size() - done);
    if (count < 0 && errno == EINTR) continue;
    // A partial write only advances done; a count of zero is a failure, or the loop could spin
    // without progress.
    if (count <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return close(fd) == 0;
}

}  // namespace

bool ReadListFile(std::string_view dos_path, std::string& content, std::string& error) {
  std::string host_path;
  if (MapDosPath(dos_path, host_path) != DosError::None) {
    error = "list file " + std::string(dos_path) + " not found";
    return false;
  }
  // The list is read by the rule for the files it names.
  const EntryCheck entry = CheckEntry(ParentOf(host_path), LastComponent(host_path));
  if (entry.kind == EntryKind::Gone) {
    error = "list file " + std::string(dos_path) + " not found";
    return false;
  }
  const int fd = OpenCheckedFile(entry);
  if (fd < 0 || !ReadAndClose(fd, content)) {
    error = "cannot read list file " + std::string(dos_path) + " (" + host_path + ")" +
            (entry.why.empty() ? "" : ": it is " + entry.why);
    return false;
  }
  return true;
}

bool StageFiles(const std::vector<std::string>& dos_paths, Staging& staging, std::string& error) {
  const char* tmpdir = std::getenv("TMPDIR");
  std::string pattern = (tmpdir != nullptr && *tmpdir != '\0') ? tmpdir : "/tmp";
  // mkdtemp replaces the six X characters in place, so the pattern must be a writable string;
  // afterwards it holds the real directory name.
  pattern += "/qu_send.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error = "cannot make a directory for the copies (" + pattern + "): " + std::strerror(errno);
    return false;
  }
  staging.dir = pattern;
  std::set<std::string> names;
  for (const std::string& dos_path : dos_paths) {
    const std::string name = DosFileName(dos_path);
    std::string host_path;
    if (name.empty() || MapDosPath(dos_path, host_path) != DosError::None) {
      staging.skipped.push_back(dos_path + " not found; skipped");
      continue;
    }
    // The same rule as the door's catalogue: only the icon directory's own
    // files, whatever a link in it points at. The door's search also reports
    // subdirectories whose names match.
    const EntryCheck entry = CheckEntry(ParentOf(host_path), LastComponent(host_path));
    if (entry.kind == EntryKind::Directory) {
      staging.skipped.push_back(dos_path + " is not a file; skipped");
      continue;
    }
    if (entry.kind == EntryKind::Gone) {
      staging.skipped.push_back(dos_path + " not found; skipped");
      continue;
    }
    if (entry.kind == EntryKind::Refused) {
      staging.skipped.push_back(dos_path + " is " + entry.why + "; skipped");
      continue;
    }
    // The name is claimed only after the checks pass, so a missing path does not block a later one
    // with the same name. A repeat is dropped without a message.
    if (!names.insert(name).second) continue;
    std::string content;
    const std::string copy = staging.dir + "/" + name;
    const int fd = OpenCheckedFile(entry);
    if (fd < 0 || !ReadAndClose(fd, content)) {
      staging.skipped.push_back("cannot read " + dos_path + "; skipped");
      continue;
    }
    const timespec dos_time = {DosModificationTime(entry.target_info.st_mtim.tv_sec), 0};
    const timespec times[2] = {dos_time, dos_time};
    // The times are set after the content is written, because writing would change the
    // modification time again.
    if (dos_time.tv_sec == -1 || !WriteWholeFile(copy, content) ||
        utimensat(AT_FDCWD, copy.c_str(), times, 0) != 0) {
      // RemoveStaging unlinks only the names in staging.files, so a partial copy left here would
      // keep rmdir from removing the directory.
      unlink(copy.c_str());
      staging.skipped.push_back("cannot copy " + dos_path + "; skipped");
      continue;
    }
    staging.files.push_back({dos_path, name, static_cast<long long>(content.size())});
  }
  return true;
}

// The copies go first because rmdir needs an empty directory. Clearing dir makes a second call do
// nothing.
void RemoveStaging(Staging& staging) {
  if (staging.dir.empty()) return;
  for (const StagedFile& file : staging.files) unlink((staging.dir + "/" + file.name).c_str());
  rmdir(staging.dir.c_str());
  staging.dir.clear();
}
