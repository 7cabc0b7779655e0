// Finding a program by its bare name on a Windows host, the one way that the
// door's program execution and qu_shell both use. Windows' own search would
// look in the current directory first, where a file left by anyone would be
// started instead of the sysop's program; here only the directories of PATH
// are searched (then, for qu_shell, its own directory).
//
//   IsProgramFile     a file (not a directory) of that path
//   WithProgramSuffix the path, or the path with ".exe" or ".com" that exists
//   FindOnPath        the program on PATH
#pragma once

#include <string>
#include <string_view>

bool IsProgramFile(const std::string& path);

// `path` itself when it names a program file and has an extension, else the
// first of `path`.exe and `path`.com that does; empty when none.
std::string WithProgramSuffix(const std::string& path);

// The program `name` in the directories of PATH (';' between them; the
// Windows system directories when PATH is unset), or empty.
std::string FindOnPath(std::string_view name);

// The command line that starts `program` with `tail`: the program's path in
// quotes (it may hold blanks), a blank, the tail as it is. Windows programs
// split their own command line, so the tail keeps every character.
std::wstring CommandLine(const std::string& program, std::string_view tail);
