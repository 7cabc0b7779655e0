// What every host's qu_shell makes of its first words, and what it answers
// a sysop at a terminal.
//
//   ShellAsk, ReadShellStart   "/c PROGRAM ...", or --version or --help alone
//   IsCommandSwitch            /c, /C or -c
//   ShellUsage                 what a wrong argument is told, on standard error
//   ShellHelpText, ShellVersionLine   --help's text, --version's line
//   AnswerOnStandardOutput    the answer to --version or --help
#pragma once

#include <string>
#include <string_view>

enum class ShellAsk { Run, Version, Help, Wrong };

bool IsCommandSwitch(std::string_view word);

// `first`: the first word after the program's own name; `alone`: nothing
// follows it; `program_named`: a program follows it.
ShellAsk ReadShellStart(std::string_view first, bool alone, bool program_named);

constexpr std::string_view ShellUsage = "usage: qu_shell /c PROGRAM [ARGS...]";

std::string ShellHelpText();
std::string ShellVersionLine();

// Writes --version's line or --help's text on standard output for those
// asks, and returns whether it did.
bool AnswerOnStandardOutput(ShellAsk ask);
