// Finding a program by its bare name on a POSIX host, the one way that the
// door's program execution and qu_shell both use, so that COMSPEC's program
// and the program it starts are found alike.
#pragma once

#include <string>
#include <string_view>

// The PATH searched when PATH is unset.
inline constexpr std::string_view DefaultProgramPath = "/usr/local/bin:/usr/bin:/bin";

// A regular file that may be executed: a directory or a device of that name
// is not a program, whatever its permission bits say.
bool IsExecutableFile(const std::string& path);

// The first executable file named `program` in the directories of PATH
// (DefaultProgramPath when unset; an empty entry is the working directory),
// or empty when there is none.
std::string FindOnPath(std::string_view program);
