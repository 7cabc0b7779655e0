/*
 * Connects the transfer state machines to POSIX files and descriptors through closures. The
 * sender's three closures share one open file and read it by offset. The receiver's four share one
 * record that goes from begin through writes to finish, or to abandon, with the data under a
 * temporary name until the final rename. On the line side, a read sleeps in bounded slices and
 * tells apart data, an idle wait, a closed line and a stop.
 */
#include "ymodem/posix/ymodem_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/posix/line_write.h"
#include "platform/program.h"

namespace {

// The file the sender has open; closed by the sender, or when the last copy
// of the source goes with the sender record.
struct OpenFile {
  int fd = -1;
  // Resetting fd to -1 makes repeated calls harmless, so the destructor may follow an explicit
  // close.
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  ~OpenFile() { Close(); }
};

bool OpenForSending(const std::string& path, OpenFile& file, std::int64_t& size) {
  file.Close();
  // O_NOCTTY keeps a name that leads to a terminal from giving the process a controlling terminal
  // before the regular-file test turns it away.
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (file.fd < 0) return false;
  // The size of the very file that is read, not of whatever the name leads
  // to now.
  struct stat info {};
  if (fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    file.Close();
    return false;
  }
  size = info.st_size;
  return true;
}

// Loops because pread may return less than asked. The end of the file is no error: it returns true
// with fewer bytes, so asking for 1024 at offset 1024 of a 1500-byte file gives 476.
bool ReadAt(const OpenFile& file, std::int64_t offset, std::size_t max, std::string& bytes) {
  bytes.resize(max);
  std::size_t got = 0;
  while (got < max) {
    const ssize_t count =
        pread(file.fd, bytes.data() + got, max - got, static_cast<off_t>(offset) + got);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return false;
    if (count == 0) break;
    got += static_cast<std::size_t>(count);
  }
  bytes.resize(got);
  return true;
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t count = write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    // Zero counts as failure too, or the loop could spin without progress.
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// The name a received file is stored under: a sender's directories are not
// the receiver's, and a name must not lead out of the directory.
std::string StoredName(const std::string& sent) {
  // Both separators count, so "C:\ICONS\DOS.ICN" becomes "DOS.ICN". A name ending in one becomes
  // empty, which Begin refuses.
  const std::size_t cut = sent.find_last_of("/\\");
  std::string name = cut == std::string::npos ? sent : sent.substr(cut + 1);
  if (name == "." || name == "..") name.clear();
  return name;
}

struct DirectoryFile {
  std::string dir;
  int fd = -1;
  std::string partial;  // the temporary name
  std::string final_path;
  std::int64_t mtime_s = -1;
};

// Works in any state: after a successful Finish both fields are already cleared, so the stored
// file is left alone.
void Discard(DirectoryFile& file) {
  if (file.fd >= 0) close(file.fd);
  if (!file.partial.empty()) unlink(file.partial.c_str());
  file.fd = -1;
  file.partial.clear();
}

bool Begin(DirectoryFile& file, const ReceivedHeader& header) {
  Discard(file);
  const std::string name = StoredName(header.name);
  if (name.empty()) return false;
  file.final_path = file.dir + "/" + name;
  // Hidden, so a directory listing never shows half a file.
  std::string partial = file.dir + "/." + name + ".XXXXXX";
  // mkostemp replaces the X's in place. The name is recorded only on success, so Discard never
  // unlinks a file that was not created here. Being in the target directory lets Finish rename it
  // without crossing file systems.
  file.fd = mkostemp(partial.data(), O_CLOEXEC);
  if (file.fd < 0) return false;
  file.partial = partial;
  file.mtime_s = header.mtime_s;
  // As a file made by a program that asks for 0666 under the user's umask.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so the old one is put straight back. With 022 the
  // file gets 0644 instead of mkostemp's 0600.
  umask(mask);
  fchmod(file.fd, 0666 & ~mask);
  return true;
}

bool Finish(DirectoryFile& file) {
  // A time of 0 or -1 leaves the file with the time it was written. The time is set after the last
  // write, which would otherwise change it.
  if (file.mtime_s > 0) {
    const timespec times[2] = {{file.mtime_s, 0}, {file.mtime_s, 0}};
    if (futimens(file.fd, times) != 0) return false;
  }
  const int fd = file.fd;
  // Cleared before close so that a later Discard cannot close the number twice. The partial name
  // stays until the rename succeeds, so Discard can still remove the file after a failure.
  file.fd = -1;
  // close may report a late write error, so it must succeed before the rename replaces an existing
  // file.
  if (close(fd) != 0 || rename(file.partial.c_str(), file.final_path.c_str()) != 0) return false;
  file.partial.clear();
  return true;
}

// The longest one wait sleeps before the transfer looks at its deadlines
// again.
constexpr std::int64_t WaitSliceMs = 60000;

TransferRead ReadFromLine(int fd, std::int64_t deadline_ms, std::string& bytes) {
  pollfd ready{fd, POLLIN, 0};
  // A deadline 90 s away gives a wait of at most 60 s, then Nothing; the transfer loop comes back
  // for the remaining 30 s.
  const int polled = WaitReady(&ready, 1, std::min(deadline_ms, MonotonicMs() + WaitSliceMs));
  // An interrupted wait is not a line failure: it goes on to the stop test and, without a stop,
  // counts as Nothing.
  if (polled < 0 && errno != EINTR) return TransferRead::Closed;
  // The wait has let a held-back stop in.
  if (StopSignal() != 0) return TransferRead::Stopped;
  if (polled <= 0) return TransferRead::Nothing;
  char buffer[4096];
  const ssize_t count = read(fd, buffer, sizeof buffer);
  if (count > 0) {
    bytes.assign(buffer, static_cast<std::size_t>(count));
    return TransferRead::Bytes;
  }
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return TransferRead::Nothing;
  // Reached on a zero count, the end of the stream, or on a real read error.
  return TransferRead::Closed;
}

}  // namespace

bool SendFilesFromDirectory(const std::string& dir, const std::vector<std::string>& names,
                            YmodemSender& sender, std::string& error) {
  sender.files.clear();
  for (const std::string& name : names) {
    struct stat info {};
    const std::string path = dir + "/" + name;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      error = "cannot look at " + path;
      return false;
    }
    SendFile file;
    file.name = name;
    file.size = info.st_size;
    file.mtime_s = info.st_mtime;
    file.mode = info.st_mode;
    sender.files.push_back(file);
  }
  // Shared ownership lets copies of the closures use the same descriptor, and the last one to go
  // closes it.
  auto file = std::make_shared<OpenFile>();
  sender.source.open = [file, dir, names](std::size_t index, std::int64_t& size) {
    // An index past the last name fails like a file that cannot be opened.
    return index < names.size() && OpenForSending(dir + "/" + names[index], *file, size);
  };
  sender.source.read = [file](std::int64_t offset, std::size_t max, std::string& bytes) {
    return ReadAt(*file, offset, max, bytes);
  };
  sender.source.close = [file] { file->Close(); };
  return true;
}

ReceiveSink DirectorySink(const std::string& dir) {
  auto file = std::make_shared<DirectoryFile>();
  file->dir = dir;
  ReceiveSink sink;
  sink.begin = [file](const ReceivedHeader& header) { return Begin(*file, header); };
  sink.write = [file](std::string_view data) { return WriteWhole(file->fd, data); };
  sink.finish = [file] { return Finish(*file); };
  sink.abandon = [file] { Discard(*file); };
  return sink;
}

LineWriter DescriptorWriter(int fd, int limit_ms) {
  // Prepared once and captured, so each write reuses the same side.
  const WriteSide side = OpenWriteSide(fd, false);
  return [side, limit_ms](std::string_view bytes) {
    return WriteBounded(side, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                        limit_ms, [] { return BeforeWait::Wait; }) == WriteEnd::Sent;
  };
}

TransferLine DescriptorLine(int read_fd, LineWriter write, LineFilter from_line) {
  TransferLine line;
  line.write = std::move(write);
  line.read = [read_fd, from_line = std::move(from_line)](std::int64_t deadline_ms,
                                                          std::string& bytes) {
    const TransferRead read = ReadFromLine(read_fd, deadline_ms, bytes);
    // An empty filter tests false, and the bytes then pass through unchanged.
    if (read == TransferRead::Bytes && from_line) bytes = from_line(bytes);
    return read;
  };
  line.stopped = [] { return StopSignal() != 0; };
  line.now_ms = MonotonicMs;
  return line;
}
