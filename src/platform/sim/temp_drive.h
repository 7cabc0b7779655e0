// A fresh host directory that stands for drive C: while it lives, for the
// in-process tests: the door's files are real files, only the drive is
// temporary. The door's own folder is made at once, as on an installed BBS.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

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

class TempDrive {
 public:
  TempDrive() {
    setenv("QU_DRIVE_C", root_.c_str(), 1);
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
    const std::time_t seconds = HostTimeOf(local);
    const timeval both[2] = {{seconds, 0}, {seconds, 0}};
    utimes(Host(relative).c_str(), both);
  }
  // Read-only files do not open for writing, so the door counts them absent.
  static void MakeReadOnly(const std::filesystem::path& path) {
    chmod(path.c_str(), S_IRUSR | S_IRGRP | S_IROTH);
  }

 private:
  TempDir dir_{"qu_vyse"};
  std::filesystem::path root_ = dir_.path();
};

}  // namespace sim
