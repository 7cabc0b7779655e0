// QU_LOG on the Windows host: only a file on a disk is a log.
#include "platform/windows/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(WindowsLogFile, AppendsToAFileAndRefusesADeviceUnwritten) {
  TempDir dir{"qu_vyse_log"};
  const std::string path = (std::filesystem::path(dir.path()) / "vyse.log").string();
  {
    LogFile log{path};
    std::string why;
    EXPECT_EQ(AppendLogLine(log, "COM1", "a line", why), LogWrite::Written) << why;
    CloseLogFile(log);
  }
  std::ifstream written(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(written)), {});
  EXPECT_NE(content.find("COM1: a line"), std::string::npos) << content;

  // NUL opens, takes every line and keeps none.
  LogFile device{"NUL"};
  std::string why;
  EXPECT_EQ(AppendLogLine(device, "COM1", "first", why), LogWrite::FirstFailure);
  EXPECT_EQ(why, "QU_LOG=NUL: not a file");
  why.clear();
  EXPECT_EQ(AppendLogLine(device, "COM1", "second", why), LogWrite::NoLog);
  EXPECT_EQ(why, "");
}

}  // namespace
