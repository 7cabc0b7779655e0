// What an entry of a directory is by the rule that only a directory's own
// files are handed out: a file of one name (or a link whose resolved target
// is such a file in the directory or below it), a directory, anything else
// refused, or nothing there. Each host's entry_check.h decides it; the
// door's sender keeps to it on every host.
//
//   EntryKind       File, Directory, Refused, Gone
//   OtherNamesWhy   why a file of more names than one is refused
#pragma once

#include <cstdint>
#include <string>

enum class EntryKind { File, Directory, Refused, Gone };

// A hard link is a regular file like any other, and may be any file of the
// same file system that the door's user can read (ln /etc/shadow
// ICONS/SHADOW.ICN): nothing tells which of its names is the icon's own, so
// a file of `names` names (2 or more) is refused, in these words after "it"
// ("C:\ICONS\SHADOW.ICN passed over: it has 2 names; ..."). A directory is
// never judged by its count, which is its subdirectories'.
inline std::string OtherNamesWhy(std::uint64_t names) {
  return "has " + std::to_string(names) +
         " names; a hard link may be a file from elsewhere: make it a copy";
}
