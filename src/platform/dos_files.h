// DOS file system: errors, the open test, the line-oriented text files the
// door reads and writes, directory search and packed date-times.
//
//   Errors       DosError numbers and their texts
//   Open test    OpenReadWrite / CloseHandle (what FileExists needs); the host's
//   Text files   OpenTextForReading, ReadTextLine, CreateTextFile,
//                CreatePrivateTextFile, WriteTextLine, CloseTextFile, EraseFile, RemoveFile; the
//                host's, with the line rules of TakeTextLine; UncutLine, what
//                the rules cut from a line that was read
//   Search       FindFirst / FindNext over a wildcard with an attribute mask,
//                on what the host lists (dos_files_host.h); PassedOverEntries,
//                what they keep from the callers
//   Date-times   PackTime / UnpackTime for the packed DOS form,
//                HostTimeOf for a local date-time
//
// Where DOS paths lie on the host, and the packed time of a host file, are
// the host's (dos_files_host.h). Text-file operations follow the door's rule
// for input/output errors: each one is tested at once and a failure ends the
// run through FatalIoError, after a host note with the host's own cause
// where it has one.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_string.h"

// --- Errors ---------------------------------------------------------------

namespace DosError {
constexpr int None = 0;
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int InvalidHandle = 6;
constexpr int NoMoreFiles = 18;
constexpr int LockViolation = 33;          // another process holds the lock
constexpr int SharingBufferExceeded = 36;  // no lock can be kept here
constexpr int DiskReadError = 100;
constexpr int DiskWriteError = 101;
constexpr int FileNotOpen = 103;
}  // namespace DosError

// Lower-case text of a DOS error number ("file not found", ...).
std::string_view DosErrorText(int dos_error);

// --- Open test --------------------------------------------------------------

// Opens a file for reading and writing as DOS does: a file whose owner write
// bit is clear is refused with 5 even for root. Returns 0 and a handle, or
// the DOS error; `why`, when given, then gets the host's own words for this
// failure, as a sentence that names the host path ("C:\BBS\DOOR.SYS is
// /srv/bbs/BBS/DOOR.SYS: Too many open files").
int OpenReadWrite(std::string_view dos_path, int& handle, std::string* why = nullptr);
// Returns 0 or the DOS error of the close.
int CloseHandle(int handle);

// --- Text files -------------------------------------------------------------

// A text file open for reading or for writing. Line rules for reading: CR
// LF or a lone CR ends a line, an LF not after a CR is part of the line,
// Ctrl-Z ends the file, a line keeps its first 255 characters and the rest
// of it is skipped, a line past the end of the file reads empty. A file is
// read a block at a time, only as far as the lines taken reach, so memory
// does not grow with the file. Only a regular file opens for reading (a
// FIFO, device or socket is refused before it is opened).
constexpr std::size_t TextBlockBytes = 512;

struct TextFile {
  int handle = -1;
  bool writing = false;
  std::string name;  // the DOS path, for the fatal report
  // Where it is on the host: for a note, and when writing what to remove
  // when the file cannot be finished.
  std::string host_path;
  // Reading: the block read last, how far it has been taken, and whether
  // the file has no more.
  std::array<char, TextBlockBytes> block{};
  std::size_t block_length = 0;
  std::size_t block_position = 0;
  std::uint64_t block_start = 0;  // the block's place in the file
  bool at_end = false;
};

// A line as it stood before the line rules cut it, for telling whoever
// wrote the file what the reader made of it.
struct UncutLine {
  std::uint64_t start = 0;   // bytes of the file or text before the line
  std::uint64_t length = 0;  // its characters before the 255-character cut
  // Its characters before the first LF not after a CR, when one stood in it.
  std::optional<std::uint64_t> bare_lf_at;
  bool past_end = false;  // at the file's end or its Ctrl-Z: no line, read as empty
};

void OpenTextForReading(TextFile& file, const ShortString& dos_path);
ShortString ReadTextLine(TextFile& file);
ShortString ReadTextLine(TextFile& file, UncutLine& uncut);
// Creates the file, or empties an existing one.
void CreateTextFile(TextFile& file, const ShortString& dos_path);
// The same for a file whose content another program trusts: whatever held
// the name before is removed, a directory refused (a leftover that cannot
// be removed ends the run, with a host note naming it), and the file is
// made new, for this user
// alone to read and write. So no owner, mode or second name of an earlier
// file carries over, and a file that appears in its place meanwhile is
// never opened (the create fails with access denied).
void CreatePrivateTextFile(TextFile& file, const ShortString& dos_path);
// Writes the line and CR LF.
void WriteTextLine(TextFile& file, const ShortString& line);
void CloseTextFile(TextFile& file);
void EraseFile(const ShortString& dos_path);
// EraseFile without the fatal report, for clearing up while a run ends:
// returns 0 or the DOS error; `why`, when given, then gets the host's words
// for the failure, when it has any beyond the DOS error.
int RemoveFile(const ShortString& dos_path, std::string* why = nullptr);

// The line rules above on text already in memory: takes the line that starts
// at `position` and moves `position` to the start of the next one.
ShortString TakeTextLine(std::string_view content, std::size_t& position);
ShortString TakeTextLine(std::string_view content, std::size_t& position, UncutLine& uncut);

// --- Search -------------------------------------------------------------------

namespace FileAttr {
constexpr std::uint8_t ReadOnly = 0x01;
constexpr std::uint8_t Hidden = 0x02;
constexpr std::uint8_t System = 0x04;
constexpr std::uint8_t VolumeId = 0x08;
constexpr std::uint8_t Directory = 0x10;
constexpr std::uint8_t Archive = 0x20;
constexpr std::uint8_t AnyFile = 0x3F;
}  // namespace FileAttr

struct SearchRec {
  ShortString Name;  // upper-case 8.3 name, no directory
  std::uint8_t Attr = 0;
  std::uint32_t Time = 0;  // packed DOS date-time
  std::int32_t Size = 0;
  // State of the search: host names still to report, last first.
  std::vector<std::string> pending;
  std::string directory;
  std::uint8_t mask = 0;
};

// Starts a search for `pattern` ("C:\ICONS\*.ICN"): only host names that are
// valid 8.3 names are seen, the wildcard matches ignoring case. Returns 0 and
// fills the record with the first match, or a DOS error (18 when nothing
// matches, 3 when the directory or drive is missing).
int FindFirst(const ShortString& pattern, std::uint8_t attr_mask, SearchRec& rec);
int FindNext(SearchRec& rec);

// What a search for `pattern` passes over although the directory holds it,
// by host name, one text each: a match that is kept from the callers
// ("C:\ICONS\PIPE.ICN passed over: it is a FIFO", "C:\ICONS\SHADOW.ICN
// passed over: it has 2 names; ..."), and for a pattern of any name
// ("*.ICN") a name that is not an 8.3 name but ends so ("C:\ICONS\Long
// name.icn passed over: it is not an 8.3 name"). Empty when the directory
// cannot be listed.
struct PassedOverEntry {
  std::string text;
  bool other_names = false;  // a file of more names than one (a hard link)
};
std::vector<PassedOverEntry> PassedOverEntries(const ShortString& pattern);

// --- Date-times ---------------------------------------------------------------

struct DateTime {
  std::uint16_t year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// Packed form: date in the upper 16 bits (year-1980 <<9 | month <<5 | day),
// time in the lower (hour <<11 | minute <<5 | second/2).
std::uint32_t PackTime(const DateTime& time);
DateTime UnpackTime(std::uint32_t packed);
// The host time at which the local clock reads `local` (daylight saving time
// as it applies on that day).
std::time_t HostTimeOf(const DateTime& local);
