// Small facts of the POSIX host that its notes, checks and tools all ask
// for, said the same way everywhere.
//
//   EnvValue     an environment variable, empty when unset
//   Uid          the effective uid as the notes name it ("uid 1000 may not ...")
//   ParentOf     the directory part of a host path
//   SetBlocking  a descriptor opened with O_NONBLOCK, blocking from now on
#pragma once

#include <string>
#include <string_view>

std::string EnvValue(std::string_view name);

std::string Uid();

// "/srv/bbs/ICONS" for "/srv/bbs/ICONS/A.ICN", "/" for "/A.ICN", and "."
// for a bare name (the working directory holds it).
std::string ParentOf(const std::string& host_path);

// Clears O_NONBLOCK, for a descriptor that needed it only to be opened (or
// connected) without waiting; false, with errno, when that fails.
bool SetBlocking(int fd);
