// What a host supplies under the DOS file system: where a DOS path lies on
// the host, what a host directory holds, and the host's clock for file
// times. The directory search itself (8.3 names, wildcards, order, the
// attribute mask) is host-independent and built on these. A host also
// implements dos_files.h's open test and text files directly.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// Maps a DOS path ("C:\BBS\DOOR.SYS", "\ICONS\", "QU_VYSE.LST") to a host
// path. Drive L: is the directory named by QU_DRIVE_L (C: is "/" when unset);
// each existing component is found exactly, then ignoring case; a last
// component that does not exist keeps its spelling (so a file can be created).
// Returns 0, or 3 (path not found) for a missing drive or directory.
int MapDosPath(std::string_view dos_path, std::string& host_path);

// The host directory that a search pattern's directory part names
// ("C:\ICONS\", "C:", or "" for the current directory): 0, or 3 when it is
// missing or not a directory.
int HostSearchDirectory(std::string_view dos_directory, std::string& host_directory);

// The names of the entries of `host_directory`, "." and ".." left out, in
// no particular order: 0, or the DOS error (3 when it is gone).
int HostListDirectory(const std::string& host_directory, std::vector<std::string>& names);

// What a search may report of one entry. Only the directory's own files
// are reported: a link is followed only to a regular file in the directory
// or below it.
struct HostEntry {
  bool directory = false;  // else a plain file
  bool read_only = false;  // the owner may not write it
  std::int64_t size = 0;
  std::time_t modified = 0;
  std::string passed_over;  // why an entry is not reported, when it exists
};
// False when the entry is gone, or is passed over: neither a plain file nor
// a directory (a device, a pipe), or a link to anything but a regular file
// in the directory or below it (`passed_over` then says which).
bool HostDescribeEntry(const std::string& host_directory, const std::string& host_name,
                       HostEntry& entry);

// What the directory search reports for a host modification time: its local
// time, seconds rounded down to even, held to 1980-01-01 00:00:00 ..
// 2107-12-31 23:59:58.
std::uint32_t PackedModificationTime(std::time_t modified);
