// What a host supplies under the DOS file system: how it finds a DOS name
// among its own names, what a host directory holds, how a text file's
// blocks come and go, and the host's clock for file times. The path walk
// (MapDosPath), the directory search (8.3 names, wildcards, order, the
// attribute mask) and the text files' line rules are host-independent and
// built on these. A host also implements dos_files.h's open test and the
// opening, closing and removal of text files directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"

// Maps a DOS path ("C:\BBS\DOOR.SYS", "\ICONS\", "QU_VYSE.LST") to a host
// path (common/dos_paths.cpp, the same walk on every host): the drive's root
// (HostDriveRoot), drive C:'s current directory for a relative path, each
// existing component as the host finds it (HostFindEntry); a last component
// that does not exist keeps its spelling (so a file can be created).
// Returns 0, or 3 (path not found) for a missing drive or directory.
int MapDosPath(std::string_view dos_path, std::string& host_path);

// --- Under MapDosPath ---------------------------------------------------------

// The host directory that is the root of drive 'A' ... 'Z' (QU_DRIVE_L, or
// the host's default for the letter); empty when there is no such drive.
std::string HostDriveRoot(char drive);
// The host names of the current directory below drive C:'s `root`; none
// when the working directory lies outside it.
std::vector<std::string> HostCurrentDirectory(const std::string& root);
// The name `directory` holds for the DOS name `name`, found ignoring case
// (the host says which spelling wins, and which names count); false when
// it holds none.
bool HostFindEntry(const std::string& directory, std::string_view name, std::string& found);
bool HostIsDirectory(const std::string& host_path);
// A host directory and a name in it.
std::string HostJoinPath(const std::string& directory, std::string_view name);

// --- Under the text files ------------------------------------------------------
// common/text_lines.cpp reads lines a block at a time, writes them with CR
// LF, and erases files; a host opens, closes and removes its own files.

// The next block of a text file open for reading, into file.block: how many
// bytes, 0 at the file's end. A read that fails closes the file and ends
// the run with a disk read error (FatalIoError).
std::size_t HostReadTextBlock(TextFile& file);
// All of `bytes` into a text file open for writing; a write that fails
// closes the file, removes a plain file half written, and ends the run with
// the write's DOS error.
void HostWriteText(TextFile& file, std::string_view bytes);

// For a host's own opens: the record made ready for a file about to be
// opened, and the host path of a text file's DOS path (a path that leads
// nowhere ends the run with its DOS error).
void StartTextFile(TextFile& file, const ShortString& dos_path, bool writing);
std::string TextFileHostPath(const ShortString& dos_path);
// A file left under a private file's name that this node cannot remove:
// a host note names it and says `why`, and the run ends with `dos_error`.
[[noreturn]] void FailOnLeftover(const TextFile& file, const std::string& host_path,
                                 const std::string& why, int dos_error);
// A file operation that failed for a cause the host can name: a host note
// first, in the host's words for that very failure ("C:\ICONS\QU_VYSE.LST
// (/srv/bbs/ICONS/QU_VYSE.LST) cannot be written: No space left on
// device"), then the run ends with `dos_error` as always.
[[noreturn]] void FailWithHostCause(int dos_error, std::string_view dos_name,
                                    std::string_view host_path, std::string_view doing,
                                    std::string_view cause);
// The same note, for a caller that goes on by itself.
std::string HostCauseText(std::string_view dos_name, std::string_view host_path,
                          std::string_view doing, std::string_view cause);
// A lock file this node cannot take its turn at (file_lock.h) stops every
// update: a host note says what the host found there, which the door's own
// report ("access denied") cannot; returns `dos_error`.
int RefuseLock(int dos_error, std::string_view dos_path, std::string_view host_path,
               std::string_view cause);

// --- Search -------------------------------------------------------------------

// The names of the entries of `host_directory` that `keep` lets through,
// "." and ".." left out, in no particular order: 0, or the DOS error (3 when
// it is gone). Each name is kept or let go as it is read, so that memory
// follows what is kept, never the whole directory.
int HostListDirectory(const std::string& host_directory,
                      const std::function<bool(std::string_view name)>& keep,
                      std::vector<std::string>& names);

// What a search may report of one entry. Only the directory's own files
// are reported: a file of one name, and a link only to such a file in the
// directory or below it.
struct HostEntry {
  bool directory = false;  // else a plain file
  bool read_only = false;  // the owner may not write it
  std::int64_t size = 0;
  std::time_t modified = 0;
  // Why an entry is not reported, when it exists, after "it": "is a FIFO".
  std::string passed_over;
  bool other_names = false;  // passed over as a file of more names than one
};
// False when the entry is gone, or is passed over: neither a plain file nor
// a directory (a device, a pipe), a file of more names than one (a hard
// link), or a link to anything but such a file of one name in the directory
// or below it (`passed_over` then says which).
bool HostDescribeEntry(const std::string& host_directory, const std::string& host_name,
                       HostEntry& entry);

// What the directory search reports for a host modification time: its local
// time, seconds rounded down to even, held to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58.
std::uint32_t PackedModificationTime(std::time_t modified);
