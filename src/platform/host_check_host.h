// What a host supplies under the host checks' common words: the words
// themselves, where they are the same on every host, are in common/
// (dos_path_words.cpp: DescribeDosPath, HostPathOf, WhyNotOpenable (the
// open test's own words) and CheckLockFile;
// host_settings.cpp: PortMapping and CheckLog, for the real hosts;
// host_check_words.h: the sentences the hosts' own checks share); the host
// says what only it can tell.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_check.h"

// Why drive 'A' ... 'Z' is no drive here, as the end of a sentence ("drive
// E: is not set (QU_DRIVE_E)"); empty when it is a drive.
std::string HostWhyNoDrive(char drive);

// A host setting's value as this process's environment holds it, as UTF-8;
// empty when it is unset.
std::string HostSettingValue(std::string_view name);

// What the host can tell of the log's place (QU_LOG's path).
struct LogPlace {
  bool exists = false;  // a file is there
  // Why the log cannot be appended to there, or the path cannot be looked
  // at; empty when nothing stands in the way.
  std::string problem;
  // When no file is there: its directory, and whether that exists.
  std::string directory;
  bool directory_exists = false;
};
LogPlace HostLogPlace(const std::string& path);

// What the host can tell of the nodes' lock file at `host_path`, as
// CheckLockFile says it after "lock file: ": words that start with `where`
// ("C:\ICONS\QU_VYSE.LCK is /opt/bbs/dos/ICONS/QU_VYSE.LCK"); a problem that
// would stop every accepted update ends with LockFileStops.
inline constexpr char LockFileStops[] =
    ": every accepted update would stop with an input/output error";
Finding HostCheckLockFile(const std::string& host_path, const std::string& where);
