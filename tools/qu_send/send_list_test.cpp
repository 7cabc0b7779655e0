#include "send_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(ListedPaths, TakesOnePathALine) {
  struct Case {
    std::string content;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"C:\\ICONS\\A.ICN\r\nC:\\ICONS\\B.ICN\r\n", {"C:\\ICONS\\A.ICN", "C:\\ICONS\\B.ICN"}},
      {"C:\\A.ICN\rC:\\B.ICN", {"C:\\A.ICN", "C:\\B.ICN"}},
      {"C:\\A.ICN\nC:\\B.ICN\n", {"C:\\A.ICN", "C:\\B.ICN"}},
      {"\r\n\r\nC:\\A.ICN\r\n  \r\n", {"C:\\A.ICN"}},
      {"  C:\\A.ICN \t\r\n", {"C:\\A.ICN"}},
      {"C:\\A.ICN\r\n\x1a"
       "C:\\B.ICN\r\n",
       {"C:\\A.ICN"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ListedPaths(c.content), c.paths) << c.content;
}

TEST(DosFileName, IsTheLastComponentInUpperCase) {
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\ICONS\\BUTTON.ICN", "BUTTON.ICN"},
      {"C:\\icons\\button.icn", "BUTTON.ICN"},
      {"C:BUTTON.ICN", "BUTTON.ICN"},
      {"\\ICONS/Disk.Icn", "DISK.ICN"},
      {"A.ICN", "A.ICN"},
      {"C:\\ICONS\\", ""},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(DosFileName(path), name) << path;
}

TEST(EvenSecond, RoundsDown) {
  const std::pair<std::time_t, std::time_t> cases[] = {
      {1718000000, 1718000000}, {1718000001, 1718000000}, {0, 0}, {1, 0}, {-1, -2}};
  for (const auto& [time, even] : cases) EXPECT_EQ(EvenSecond(time), even) << time;
}

TEST(StageFiles, CopiesUnderDosNamesAndSkipsWhatIsMissing) {
  const std::string root = std::filesystem::temp_directory_path() / "send_list_test_XXXXXX";
  std::string dir = root;
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::filesystem::create_directories(dir + "/c/ICONS");
  std::ofstream(dir + "/c/ICONS/button.icn") << "button";
  setenv("QU_DRIVE_C", (dir + "/c").c_str(), 1);
  setenv("TMPDIR", dir.c_str(), 1);
  Staging staging;
  std::string error;
  ASSERT_TRUE(StageFiles({"C:\\ICONS\\BUTTON.ICN", "C:\\ICONS\\GONE.ICN", "C:\\ICONS\\button.icn"},
                         staging, error))
      << error;
  ASSERT_EQ(staging.files.size(), 1u);
  EXPECT_EQ(staging.files[0].name, "BUTTON.ICN");
  EXPECT_EQ(staging.files[0].size, 6);
  ASSERT_EQ(staging.skipped.size(), 1u);
  EXPECT_NE(staging.skipped[0].find("C:\\ICONS\\GONE.ICN"), std::string::npos);
  struct stat info {};
  EXPECT_EQ(stat((staging.dir + "/BUTTON.ICN").c_str(), &info), 0);
  const std::string copies = staging.dir;
  RemoveStaging(staging);
  EXPECT_NE(stat(copies.c_str(), &info), 0) << "the copies were left behind";
  unsetenv("QU_DRIVE_C");
  unsetenv("TMPDIR");
  std::filesystem::remove_all(dir);
}

}  // namespace
