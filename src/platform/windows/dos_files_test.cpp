// The DOS file system on Windows: what differs from a POSIX file system and
// must not reach the door (text-mode I/O, short names, the read-only mark an
// administrator may ignore, today's daylight-saving offset).
#include "platform/dos_files.h"

#include <gtest/gtest.h>
#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos_files_host.h"
#include "platform/windows/file_names.h"
#include "platform/windows/wide_text.h"
#include "tests/support/exit_code.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a temporary directory of its own that stands for drive C:, so a DOS path such as
// C:\ICONS\A.ICN lands below root_. The helpers reach the same files by host path, past the DOS
// layer, so a test can set up or check a file without leaning on the code it tests.
class WindowsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "ICONS");
    // HostDriveRoot gives nothing for a root that is not a directory, so the directories are made
    // before a test uses the drive.
    SetEnvValue("QU_DRIVE_C", root_.string());
  }
  // The environment belongs to the process and outlives the fixture object, so a drive left set
  // here would still be mapped in the next test.
  void TearDown() override {
    ClearEnvValue("QU_DRIVE_C");
    ClearEnvValue("QU_DRIVE_D");
  }

  // Binary mode keeps "\r\n" and a lone "\n" as given. The stream closes on return, so the bytes
  // are in the file before the caller uses the path. The parent directory must exist already.
  fs::path Write(const std::string& relative, const std::string& content) {
    const fs::path path = root_ / relative;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  // A file that cannot be opened reads as an empty string, so a match with non-empty text also
  // proves that the file is there.
  std::string Read(const std::string& relative) {
    std::ifstream in(root_ / relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void MarkReadOnly(const fs::path& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  }
  // The right to write attributes is enough to set a time, and the file's content is not touched.
  static void SetWritten(const fs::path& path, std::time_t unix_time) {
    const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ULARGE_INTEGER steps;
    // A FILETIME counts steps of 100 nanoseconds from 1601, and 11644473600 seconds lie between
    // that and 1970. For 1673784000 the sum is 13318257600 seconds, times 10000000 steps.
    steps.QuadPart =
        static_cast<ULONGLONG>((static_cast<long long>(unix_time) + 11644473600LL) * 10000000);
    const FILETIME written{steps.LowPart, steps.HighPart};
    SetFileTime(file, nullptr, nullptr, &written);
    CloseHandle(file);
  }
  // Any result other than None ends the loop, so a pattern that matches nothing and a search that
  // fails both give an empty list.
  std::vector<std::string> Search(const std::string& pattern) {
    std::vector<std::string> names;
    SearchRec rec;
    for (int result = FindFirst(pattern, FileAttr::AnyFile, rec); result == DosError::None;
         result = FindNext(rec)) {
      names.push_back(rec.Name.Str());
    }
    return names;
  }

  // Must stay declared before root_, which is initialised from it.
  TempDir dir_{"qu_vyse_w"};
  // Backslashes throughout, because the expected messages are built from this path and compared
  // letter for letter.
  fs::path root_ = fs::path(dir_.path()).make_preferred();
};

TEST_F(WindowsFiles, TheReadOnlyMarkRefusesWritingWhereverWindowsWouldAllowIt) {
  MarkReadOnly(Write("ICONS/LOCKED.ICN", "x"));
  int handle = -1;
  EXPECT_EQ(OpenReadWrite("C:\\ICONS\\LOCKED.ICN", handle), DosError::AccessDenied);
  // These calls return no error to compare, so the failure is read as an exit code.
  EXPECT_EQ(ExitCodeOf([] {
              TextFile file;
              CreateTextFile(file, "C:\\ICONS\\LOCKED.ICN");
            }),
            DosError::AccessDenied);
  EXPECT_EQ(ExitCodeOf([] { EraseFile("C:\\ICONS\\LOCKED.ICN"); }), DosError::AccessDenied);
  // The old byte is still there, so the refused calls neither emptied the file nor removed it.
  EXPECT_EQ(Read("ICONS/LOCKED.ICN"), "x");
  // The search still lists it, marked.
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\ICONS\\LOCKED.ICN", FileAttr::AnyFile, rec), DosError::None);
  // Masked, since the entry may carry other attributes too.
  EXPECT_EQ(rec.Attr & FileAttr::ReadOnly, FileAttr::ReadOnly);
}

// The open test and the removal keep the cause they met, in Windows' words
// for it, for the note that stands before the door's own message.
TEST_F(WindowsFiles, AFailedOpenOrRemovalSaysItsOwnCause) {
  MarkReadOnly(Write("ICONS/LOCKED.ICN", "x"));
  fs::create_directories(root_ / "ICONS" / "OLD.ICN");
  const std::string icons = (root_ / "ICONS").string();
  // One case for each refusal that OpenReadWrite makes from the directory entry, before it tries
  // to open the file.
  const struct {
    const char* dos_path;
    int error;
    std::string why;
  } cases[] = {
      {"C:\\ICONS\\LOCKED.ICN", DosError::AccessDenied,
       "C:\\ICONS\\LOCKED.ICN is " + icons +
           "\\LOCKED.ICN, which exists but carries the read-only attribute (the door opens it for "
           "reading and writing)"},
      {"C:\\ICONS\\OLD.ICN", DosError::AccessDenied,
       "C:\\ICONS\\OLD.ICN is " + icons + "\\OLD.ICN, which is a directory"},
      {"C:\\ICONS\\GONE.ICN", DosError::FileNotFound,
       "C:\\ICONS\\GONE.ICN is " + icons +
           "\\GONE.ICN: not found (only a name the directory itself holds counts, never a short "
           "name Windows made up)"},
  };
  for (const auto& c : cases) {
    int handle = -1;
    std::string why;
    EXPECT_EQ(OpenReadWrite(c.dos_path, handle, &why), c.error) << c.dos_path;
    EXPECT_EQ(why, c.why) << c.dos_path;
  }
  std::string why;
  EXPECT_EQ(RemoveFile("C:\\ICONS\\LOCKED.ICN", &why), DosError::AccessDenied);
  EXPECT_EQ(why, "C:\\ICONS\\LOCKED.ICN (" + icons +
                     "\\LOCKED.ICN) cannot be removed: it carries the read-only attribute");
}

// The list file that the sender trusts is made new for this user alone,
// whatever file held its name, a read-only one too; a directory is refused.
TEST_F(WindowsFiles, APrivateFileIsMadeNewForThisUserAlone) {
  // Gives the objection as text, and an empty string when there is none. READ_CONTROL is the right
  // needed to read a file's security descriptor.
  const auto private_now = [this](const fs::path& path) {
    const HANDLE file = CreateFileW(path.c_str(), READ_CONTROL, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    const std::string why = file == INVALID_HANDLE_VALUE ? "cannot open" : WhyNotPrivate(file);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return why;
  };
  // 0 is no earlier file, 1 a writable one with foreign content, 2 the same marked read-only.
  for (const int leftover : {0, 1, 2}) {
    if (leftover > 0) {
      const fs::path old = Write("ICONS/QU_VYSE.LST", "C:\\ELSEWHERE\\SECRET.TXT\r\n");
      if (leftover == 2) MarkReadOnly(old);
    }
    TextFile out;
    CreatePrivateTextFile(out, "C:\\ICONS\\QU_VYSE.LST");
    WriteTextLine(out, "C:\\ICONS\\A.ICN");
    CloseTextFile(out);
    // The whole content is compared, so a remnant of the earlier list would show.
    EXPECT_EQ(Read("ICONS/QU_VYSE.LST"), "C:\\ICONS\\A.ICN\r\n") << leftover;
    EXPECT_EQ(private_now(root_ / "ICONS" / "QU_VYSE.LST"), "") << leftover;
    EXPECT_EQ(
        GetFileAttributesW((root_ / "ICONS" / "QU_VYSE.LST").c_str()) & FILE_ATTRIBUTE_READONLY, 0u)
        << leftover;
  }
  // A file that everyone may write is not one.
  const fs::path open_to_all = Write("ICONS/OPEN.LST", "C:\\ICONS\\A.ICN\r\n");
  PSECURITY_DESCRIPTOR everyone = nullptr;
  // This descriptor's access list has one entry, which allows everyone full access. The call
  // allocates the descriptor, hence LocalFree once it has been applied.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;FA;;;WD)", SDDL_REVISION_1, &everyone, nullptr));
  ASSERT_TRUE(SetFileSecurityW(open_to_all.c_str(), DACL_SECURITY_INFORMATION, everyone));
  LocalFree(everyone);
  EXPECT_EQ(private_now(open_to_all), "others may write it");
  fs::create_directories(root_ / "ICONS" / "OLD.ICN");
  EXPECT_EQ(ExitCodeOf([] {
              TextFile f;
              CreatePrivateTextFile(f, "C:\\ICONS\\OLD.ICN");
            }),
            5);
  EXPECT_TRUE(fs::is_directory(root_ / "ICONS" / "OLD.ICN"));
}

// "longname.icnx" has four letters after the dot and "two words.icn" has a space and nine
// characters before it, so neither is an 8.3 name. "lower.icn" is one, and is reported in
// capitals.
TEST_F(WindowsFiles, OnlyNamesThatAreThemselvesDosNamesAreSeen) {
  Write("ICONS/BUTTON.ICN", "b");
  Write("ICONS/lower.icn", "l");
  Write("ICONS/longname.icnx", "not an icon");
  Write("ICONS/two words.icn", "not one either");
  EXPECT_EQ(Search("C:\\ICONS\\*.ICN"), (std::vector<std::string>{"BUTTON.ICN", "LOWER.ICN"}));

  // The short name Windows (or wine) made up for the long one leads nowhere.
  wchar_t short_path[MAX_PATH];
  const std::wstring long_path = (root_ / "ICONS" / "longname.icnx").wstring();
  const DWORD length = GetShortPathNameW(long_path.c_str(), short_path, MAX_PATH);
  // Zero means the call failed, and MAX_PATH or more that the buffer was too small. Either way
  // short_path holds nothing to test.
  if (length == 0 || length >= MAX_PATH) GTEST_SKIP() << "this file system keeps no short names";
  const std::string short_name = fs::path(short_path).filename().string();
  // Where no short name exists, Windows gives the long one back.
  if (short_name == "longname.icnx") GTEST_SKIP() << "this file system keeps no short names";
  int handle = -1;
  EXPECT_EQ(OpenReadWrite("C:\\ICONS\\" + short_name, handle), DosError::FileNotFound)
      << short_name;
  EXPECT_TRUE(Search("C:\\ICONS\\" + short_name).empty()) << short_name;
}

TEST_F(WindowsFiles, BytesGoInAndOutAsTheDoorGivesThem) {
  TextFile out;
  CreateTextFile(out, "C:\\ICONS\\QU_VYSE.LST");
  WriteTextLine(out, "C:\\ICONS\\A.ICN");
  // The lone line feed must pass unchanged, as only the end of the line gets "\r\n". Text-mode
  // output would turn it into a second "\r\n".
  WriteTextLine(out, std::string("lf\nalone"));
  CloseTextFile(out);
  EXPECT_EQ(Read("ICONS/QU_VYSE.LST"), "C:\\ICONS\\A.ICN\r\nlf\nalone\r\n");

  // The literal is split because a hex escape takes every hex digit that follows: the "a" of
  // "after" would become part of "\x1a".
  Write("ICONS/IN.TXT",
        "one\ntwo\r\nthree\x1a"
        "after");
  TextFile in;
  OpenTextForReading(in, "C:\\ICONS\\IN.TXT");
  // A line feed without a carriage return does not end a line.
  EXPECT_EQ(ReadTextLine(in), "one\ntwo");
  // The byte 0x1A ends the text, so "after" is never returned and the next read gives an empty
  // line.
  EXPECT_EQ(ReadTextLine(in), "three");
  EXPECT_EQ(ReadTextLine(in), "");
  CloseTextFile(in);
}

TEST_F(WindowsFiles, FileExistsLeavesNoHandleOpen) {
  Write("ICONS/A.ICN", "a");
  // The count covers the whole process, so one handle left open per round would raise it by ten.
  DWORD before = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &before));
  for (int i = 0; i < 10; ++i) {
    int handle = -1;
    ASSERT_EQ(OpenReadWrite("C:\\ICONS\\A.ICN", handle), DosError::None);
    // An int selects the DOS layer's CloseHandle, which turns the number back into a Windows
    // handle. The Win32 function of the same name takes a HANDLE.
    ASSERT_EQ(CloseHandle(handle), DosError::None);
  }
  DWORD after = 0;
  ASSERT_TRUE(GetProcessHandleCount(GetCurrentProcess(), &after));
  EXPECT_EQ(after, before);
}

// A file's DOS time is the local time of its own date: in central Europe a
// file written at noon universal time in January reads 13:00, one written in
// July 14:00, whatever the date is today.
TEST_F(WindowsFiles, DosTimesTakeTheDaylightSavingRuleOfTheFilesOwnDate) {
  TIME_ZONE_INFORMATION zone{};
  DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
  GetDynamicTimeZoneInformation(&dynamic);
  // Bias is in minutes and is added to local time to get universal time, so -60 is one hour ahead.
  // The daylight bias of -60 adds a second hour, and month 0 would mean a zone without a summer
  // change.
  if (!GetTimeZoneInformationForYear(2023, &dynamic, &zone) || zone.Bias != -60 ||
      zone.DaylightBias != -60 || zone.DaylightDate.wMonth == 0) {
    GTEST_SKIP() << "needs a central European zone (TZ=Europe/Berlin under wine)";
  }
  const fs::path winter = Write("ICONS/WINTER.ICN", "w");
  const fs::path summer = Write("ICONS/SUMMER.ICN", "s");
  SetWritten(winter, 1673784000);  // 2023-01-15 12:00:00 UTC
  SetWritten(summer, 1689422400);  // 2023-07-15 12:00:00 UTC
  SearchRec rec;
  ASSERT_EQ(FindFirst("C:\\ICONS\\SUMMER.ICN", FileAttr::AnyFile, rec), DosError::None);
  DateTime time = UnpackTime(rec.Time);
  EXPECT_EQ(time.hour, 14);
  ASSERT_EQ(FindFirst("C:\\ICONS\\WINTER.ICN", FileAttr::AnyFile, rec), DosError::None);
  time = UnpackTime(rec.Time);
  EXPECT_EQ(time.hour, 13);
  // The way back uses the rule of the given date as well: 14:00 in July loses two hours and 13:00
  // in January one, and both give 12:00 universal time.
  EXPECT_EQ(HostTimeOf({2023, 7, 15, 14, 0, 0}), 1689422400);
  EXPECT_EQ(HostTimeOf({2023, 1, 15, 13, 0, 0}), 1673784000);
}

TEST_F(WindowsFiles, DrivesMapAsOnPosixWithADosPathsOwnDriveAsTheDefault) {
  const fs::path d_root = root_ / "d";
  fs::create_directories(d_root / "BBS");
  SetEnvValue("QU_DRIVE_D", d_root.string());
  std::string host;
  // DOOR.SYS does not exist, yet the path maps: the last name may be missing. "bbs" comes back as
  // "BBS", the name the directory holds, and the path comparison does heed case.
  ASSERT_EQ(MapDosPath("D:\\bbs\\DOOR.SYS", host), DosError::None);
  EXPECT_EQ(fs::path(host), d_root / "BBS" / "DOOR.SYS");
  // The closing backslash must be gone from the result, or the two paths would compare unequal.
  ASSERT_EQ(MapDosPath("C:\\ICONS\\", host), DosError::None);
  EXPECT_EQ(fs::path(host), root_ / "ICONS");

  // A drive without a QU_DRIVE_ setting is the Windows drive of that letter.
  const std::string system_drive = EnvValue("SystemDrive");  // "C:" as a rule
  ASSERT_FALSE(system_drive.empty());
  wchar_t windows_dir[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryW(windows_dir, MAX_PATH), 0u);
  const std::string windows_name = fs::path(windows_dir).filename().string();
  // With the setting still in place, a system drive C: would lead to the temporary directory
  // instead.
  ClearEnvValue("QU_DRIVE_C");
  ASSERT_EQ(MapDosPath(system_drive + "\\" + windows_name, host), DosError::None);
  EXPECT_EQ(fs::path(host), fs::path(windows_dir));

  // A letter that is no drive at all is a path not found.
  char missing = 0;
  // Goes down from Z and stops at the first letter without a root directory.
  for (char letter = 'Z'; letter >= 'D' && missing == 0; --letter) {
    const std::string root = std::string(1, letter) + ":\\";
    if (GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR) missing = letter;
  }
  ASSERT_NE(missing, 0);
  EXPECT_EQ(MapDosPath(std::string(1, missing) + ":\\X", host), DosError::PathNotFound);
}

}  // namespace
