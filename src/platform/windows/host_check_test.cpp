// What the Windows host tells a sysop about the door's files, in its own
// words: host paths with backslashes, the read-only attribute, names that
// only a short name would reach; and its ports and programs, in the words
// every host shares.
#include "platform/host_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "platform/windows/wide_text.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fixture of its own, with drive C mapped to a temporary directory that holds an
// empty BBS directory. Files a test needs beyond that it writes itself.
class WindowsHostCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected texts are compared as whole strings, so the root must have backslashes before
    // any path is built on it.
    root_ = fs::path(dir_.path()).make_preferred();
    fs::create_directories(root_ / "BBS");
    SetEnvValue("QU_DRIVE_C", root_.string());
  }
  // The environment belongs to the process and outlives the fixture, so the mapping is taken out
  // again for the tests that follow.
  void TearDown() override { ClearEnvValue("QU_DRIVE_C"); }
  // Binary mode keeps "\r\n" from being written as "\r\r\n". The stream closes on return, so the
  // content is in the file before a check opens it. The parent directory must exist already.
  void Write(const std::string& relative, const std::string& content) {
    std::ofstream out(root_ / fs::path(relative).make_preferred(), std::ios::binary);
    out << content;
  }
  std::string Host(const std::string& relative) {
    return (root_ / fs::path(relative).make_preferred()).string();
  }

  TempDir dir_{"qu_vyse_check"};
  fs::path root_;
};

TEST_F(WindowsHostCheck, FilesAreNamedByTheirWindowsPaths) {
  Write("BBS/DOOR.SYS", "COM1:\r\n");
  EXPECT_EQ(DescribeDosPath("C:\\BBS\\DOOR.SYS"), "C:\\BBS\\DOOR.SYS is " + Host("BBS/DOOR.SYS"));
  EXPECT_EQ(WhyNotOpenable("C:\\BBS\\DOOR.SYS"), "");
  // NODE9 is never made, so the message names the last directory that was found and the part
  // missing from it.
  EXPECT_EQ(DescribeDosPath("C:\\BBS\\NODE9\\DOOR.SYS"),
            "C:\\BBS\\NODE9\\DOOR.SYS: " + Host("BBS") + " has no directory NODE9");
  EXPECT_EQ(HostPathOf("C:\\BBS\\"), Host("BBS"));
}

TEST_F(WindowsHostCheck, WhyAFileWillNotOpenIsSaidInWindowsTerms) {
  Write("BBS/LOCKED.SYS", "x");
  SetFileAttributesW(fs::path(Host("BBS/LOCKED.SYS")).c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(WhyNotOpenable("C:\\BBS\\LOCKED.SYS"),
            "C:\\BBS\\LOCKED.SYS is " + Host("BBS/LOCKED.SYS") +
                ", which exists but carries the read-only attribute (the door opens it for "
                "reading and writing)");
  // Windows refuses to delete a read-only file, so the attribute must not stay on a file in a
  // temporary directory.
  SetFileAttributesW(fs::path(Host("BBS/LOCKED.SYS")).c_str(), FILE_ATTRIBUTE_NORMAL);
  bool missing = false;
  // This test writes no DOOR.SYS. `missing` starts false, so the check after this one proves that
  // the call set it.
  EXPECT_NE(WhyNotOpenable("C:\\BBS\\DOOR.SYS", &missing).find(": not found"), std::string::npos);
  EXPECT_TRUE(missing);
  EXPECT_NE(WhyNotOpenable("C:\\BBS").find("which is a directory"), std::string::npos);
  // Asking for a writable directory makes the check create its probe file in BBS, beyond looking
  // at the attributes.
  EXPECT_EQ(WhyNotDirectory("C:\\BBS\\", true), "");
}

// Each form of QU_COM2 that names no port (a port is asked about, which
// depends on the machine).
TEST_F(WindowsHostCheck, EachFormOfAPortSettingThatNamesNoPort) {
  struct Case {
    const char* value;  // nullptr: unset
    const char* shown;
  };
  const Case cases[] = {
      {nullptr, "COM2: QU_COM2 unset: the door's standard input and output"},
      {"stdio", "COM2: QU_COM2=stdio: the door's standard input and output"},
      {"socket:1234",
       "COM2: QU_COM2=socket:1234: a handle the BBS hands down at each call (not checked here)"},
      {"handle:88",
       "COM2: QU_COM2=handle:88: a handle the BBS hands down at each call (not checked here)"},
  };
  for (const Case& c : cases) {
    // A null value has to clear the variable, since the case before may have left one set and an
    // empty value is not the same as unset.
    if (c.value != nullptr) {
      SetEnvValue("QU_COM2", c.value);
    } else {
      ClearEnvValue("QU_COM2");
    }
    // Ports count from 0, so 1 is COM2.
    const Finding finding = CheckPort(1);
    EXPECT_EQ(finding.verdict, Verdict::Info) << (c.value != nullptr ? c.value : "unset");
    EXPECT_EQ(finding.text, c.shown);
  }
  ClearEnvValue("QU_COM2");
}

TEST_F(WindowsHostCheck, WhyAProgramCannotRun) {
  // The wording depends on how the program is named: a bare name is reported as not found on PATH,
  // a full path just as not found.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not set"},
      {"no-such-program-anywhere", "not found on PATH"},
      {Host("BBS/none.exe"), "not found"},
  };
  for (const auto& [program, why] : cases) EXPECT_EQ(WhyCannotRun(program), why) << program;
}

}  // namespace
