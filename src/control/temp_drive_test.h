// A temporary directory that stands for drive C: in tests of the door's
// files, with the configuration's folder already made.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

// Owns the directory from construction to destruction. QU_DRIVE_C belongs to the whole process, so
// only one object should live at a time: a second would take over drive C: and unset it when it
// goes.
class TempDrive {
 public:
  TempDrive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qu_vyse_XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the real name afterwards.
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("QU_DRIVE_C", root_.c_str(), 1);
    std::filesystem::create_directories(root_ / "slbbs" / "doors" / "vyse");
  }
  ~TempDrive() {
    unsetenv("QU_DRIVE_C");
    // With an error code remove_all reports a failure instead of throwing, which in a destructor
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // A copy would delete the directory while the other object still uses it.
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // `relative` uses "/" and is taken from the drive's root.
  std::filesystem::path Write(const std::string& relative, std::string_view content) {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::filesystem::path WriteConfig(std::string_view content) {
    return Write("slbbs/doors/vyse/QU_VYSE.CFG", content);
  }
  static void MakeReadOnly(const std::filesystem::path& path) {
    chmod(path.c_str(), S_IRUSR | S_IRGRP | S_IROTH);
  }
  void MakeDir(const std::string& relative) {
    std::filesystem::create_directories(root_ / relative);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};
