// A fresh host directory that stands for drive C: while it lives, for the
// in-process tests: the door's files are real files, only the drive is
// temporary. The door's own folder is made at once, as on an installed BBS.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "tests/support/temp_dir.h"

namespace sim {

// Sets a file's or a directory's modification time. The C runtime on Windows
// can set a file's time but not a directory's, which takes the API itself.
#if defined(_WIN32)
inline void SetModified(const std::filesystem::path& path, std::time_t time) {
  const HANDLE handle =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  ULARGE_INTEGER steps;
  steps.QuadPart =
      static_cast<ULONGLONG>((static_cast<long long>(time) + 11644473600LL) * 10000000);
  const FILETIME written{steps.LowPart, steps.HighPart};
  SetFileTime(handle, nullptr, nullptr, &written);
  CloseHandle(handle);
}
#else
inline void SetModified(const std::filesystem::path& path, std::time_t time) {
  const std::chrono::sys_seconds seconds{std::chrono::seconds{time}};
  std::error_code ignored;
  std::filesystem::last_write_time(path, std::chrono::file_clock::from_sys(seconds), ignored);
}
#endif

class TempDrive {
 public:
  TempDrive() {
    setenv("QU_DRIVE_C", root_.string().c_str(), 1);
    MakeDir(DoorDir);
  }
  ~TempDrive() { unsetenv("QU_DRIVE_C"); }
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // Where C:\SLBBS\DOORS\VYSE\QU_VYSE.CFG lives on the host.
  static constexpr std::string_view DoorDir = "slbbs/doors/vyse";

  const std::filesystem::path& root() const { return root_; }
  // Host path of a path under the drive's root, given with "/".
  std::filesystem::path Host(std::string_view relative) const { return root_ / relative; }

  void MakeDir(std::string_view relative) const {
    std::filesystem::create_directories(Host(relative));
  }
  // Writes `content` byte for byte, making the folders on the way.
  std::filesystem::path Write(std::string_view relative, std::string_view content) const {
    const std::filesystem::path path = Host(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::filesystem::path WriteConfig(std::string_view content) const {
    return Write(std::string(DoorDir) + "/QU_VYSE.CFG", content);
  }
  bool Exists(std::string_view relative) const { return std::filesystem::exists(Host(relative)); }
  std::string Read(std::string_view relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Sets the modification time to a local date-time, as the directory search
  // reports it.
  void SetTime(std::string_view relative, const DateTime& local) const {
    SetModified(Host(relative), HostTimeOf(local));
  }
  // Read-only files do not open for writing, so the door counts them absent.
  // On Windows this is the read-only attribute.
  static void MakeReadOnly(const std::filesystem::path& path) {
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_read | perms::group_read | perms::others_read);
  }

 private:
  TempDir dir_{"qu_vyse"};
  std::filesystem::path root_ = dir_.path();
};

}  // namespace sim
