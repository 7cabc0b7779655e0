// Host paths of the Windows file system as the door's file code uses them:
// UTF-8 strings with backslashes, absolute from a drive ("D:\BBS") or a
// share ("\\server\bbs").
//
//   Win32Path        the form handed to the API: "\\?\" before an absolute
//                    path, so that names such as CON or NUL are plain files
//                    and no length limit applies
//   JoinHost         a directory and a name
//   DosErrorFromWin32  the DOS error that a Win32 error stands for
//   FindOwnEntry     the entry a path names, by its own name only
//   ErrorText, Attributes  for the host's notes and checks
//   FileTimeToUnix / UnixToFileTime  host times as time_t
//   PrivateSecurity, WhyNotPrivate    a file for this user alone, and the
//                    check that a file is one
#pragma once

#include <windows.h>

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

std::wstring Win32Path(std::string_view host_path);
std::string JoinHost(const std::string& directory, std::string_view name);

// Win32 errors 1 to 18 are the DOS numbers themselves; a few others are
// told apart, the rest read as disk errors.
int DosErrorFromWin32(DWORD error, bool writing);

// The directory entry of `host_path` when its last name is the one the
// directory holds (ignoring case), never a short name Windows made up for a
// longer one; false when there is no such entry.
bool FindOwnEntry(const std::string& host_path, WIN32_FIND_DATAW& data);

// The system's own words for a Win32 error, for a sysop's note.
std::string ErrorText(DWORD error);
// A path's attributes, or false with the Win32 error.
bool Attributes(const std::string& path, DWORD& attributes, DWORD& error);

std::time_t FileTimeToUnix(const FILETIME& time);
FILETIME UnixToFileTime(std::time_t time);

// Security attributes for a new file that only this process's user may
// open: its owner is the one the process gives new files, and its access
// list (not inherited from the directory) allows that user alone.
struct PrivateSecurity {
  SECURITY_ATTRIBUTES attributes{};
  SECURITY_DESCRIPTOR descriptor{};
  std::vector<unsigned char> owner;  // the SID
  std::vector<unsigned char> list;   // the ACL
};
// False when the process's user cannot be found out.
bool MakePrivateSecurity(PrivateSecurity& security);

// Empty when the open file (opened with READ_CONTROL) belongs to this
// process's user (or to the owner it gives new files), and its access list
// lets no one else but the system and the administrators write, rename or
// delete it; else why not ("it belongs to another user", "others may write
// it").
std::string WhyNotPrivate(HANDLE file);
