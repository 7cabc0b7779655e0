// What an entry of a directory is, and that the file opened is the one that
// was checked. Links are shown by the whole-process tests, where the Linux
// side makes them (wine cannot make a Windows link).
#include "platform/windows/entry_check.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/windows/file_names.h"
#include "tests/support/temp_dir.h"

namespace {

class WindowsEntryCheck : public ::testing::Test {
 protected:
  void SetUp() override { directory = dir.path(); }
  void Write(const std::string& name, const std::string& bytes) const {
    const HANDLE file = CreateFileW(Win32Path(JoinHost(directory, name)).c_str(), GENERIC_WRITE, 0,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(file);
  }
  std::string ReadOpened(HANDLE file) const {
    char buffer[64];
    DWORD got = 0;
    ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
  }
  TempDir dir;
  std::string directory;
};

TEST_F(WindowsEntryCheck, APlainFileIsItselfAndOpensAsItself) {
  Write("A.ICN", "icon");
  const EntryCheck check = CheckEntry(directory, "A.ICN");
  ASSERT_EQ(check.kind, EntryKind::File) << check.why;
  EXPECT_EQ(check.target, JoinHost(directory, "A.ICN"));
  EXPECT_EQ(check.target_info.nFileSizeLow, 4u);
  EXPECT_TRUE(check.identity_known);
  const HANDLE file = OpenCheckedFile(check);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadOpened(file), "icon");
}

TEST_F(WindowsEntryCheck, ADirectoryAndAMissingEntry) {
  ASSERT_TRUE(CreateDirectoryW(Win32Path(JoinHost(directory, "SUB.ICN")).c_str(), nullptr));
  const EntryCheck sub = CheckEntry(directory, "SUB.ICN");
  EXPECT_EQ(sub.kind, EntryKind::Directory);
  EXPECT_EQ(OpenCheckedFile(sub), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CheckEntry(directory, "GONE.ICN").kind, EntryKind::Gone);
}

// Another file moved into the checked one's place between the check and the
// open is not read: the sender would otherwise send what it never checked.
TEST_F(WindowsEntryCheck, AFileSwappedInAfterTheCheckIsNotOpened) {
  Write("A.ICN", "checked");
  Write("OTHER", "swapped in");
  const EntryCheck check = CheckEntry(directory, "A.ICN");
  ASSERT_EQ(check.kind, EntryKind::File);
  ASSERT_TRUE(MoveFileExW(Win32Path(JoinHost(directory, "OTHER")).c_str(),
                          Win32Path(JoinHost(directory, "A.ICN")).c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(OpenCheckedFile(check), INVALID_HANDLE_VALUE);
  // Checked again, it is the new file.
  const HANDLE file = OpenCheckedFile(CheckEntry(directory, "A.ICN"));
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadOpened(file), "swapped in");
}

// A file of more names than one (a hard link) may be any file of the volume:
// refused when checked, and refused at the open when it has gained a name
// since the check; a directory is never judged by its names.
TEST_F(WindowsEntryCheck, AFileOfMoreNamesThanOneIsRefused) {
  Write("A.ICN", "icon");
  Write("B.ICN", "icon b");
  ASSERT_TRUE(CreateDirectoryW(Win32Path(JoinHost(directory, "OLD.ICN")).c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(Win32Path(JoinHost(directory, "OLD.ICN\\SUB")).c_str(), nullptr));
  ASSERT_TRUE(CreateHardLinkW(Win32Path(JoinHost(directory, "TWIN.ICN")).c_str(),
                              Win32Path(JoinHost(directory, "A.ICN")).c_str(), nullptr));
  const EntryCheck twin = CheckEntry(directory, "TWIN.ICN");
  EXPECT_EQ(twin.kind, EntryKind::Refused);
  EXPECT_TRUE(twin.other_names);
  EXPECT_EQ(twin.why, "has 2 names; a hard link may be a file from elsewhere: make it a copy");
  EXPECT_EQ(CheckEntry(directory, "OLD.ICN").kind, EntryKind::Directory);

  const EntryCheck b = CheckEntry(directory, "B.ICN");
  ASSERT_EQ(b.kind, EntryKind::File) << b.why;
  ASSERT_TRUE(CreateHardLinkW(Win32Path(JoinHost(directory, "ELSEWHERE")).c_str(),
                              Win32Path(JoinHost(directory, "B.ICN")).c_str(), nullptr));
  std::string why;
  EXPECT_EQ(OpenCheckedFile(b, &why), INVALID_HANDLE_VALUE);
  EXPECT_EQ(why, "has 2 names; a hard link may be a file from elsewhere: make it a copy");
  ASSERT_TRUE(DeleteFileW(Win32Path(JoinHost(directory, "ELSEWHERE")).c_str()));
  const HANDLE file = OpenCheckedFile(b, &why);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadOpened(file), "icon b");
}

}  // namespace
