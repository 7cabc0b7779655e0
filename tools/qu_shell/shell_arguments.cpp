/*
 * Sorts the first words of a qu_shell command line into run, version, help or wrong, and prints
 * the two answers that need no program. Each main passes the result of ReadShellStart to
 * AnswerOnStandardOutput, and goes on to the usage error or to starting the program only when that
 * returns false.
 */
#include "shell_arguments.h"

#include <cstdio>

#include "vyse_version.h"

bool IsCommandSwitch(std::string_view word) {
  return word == "/c" || word == "/C" || word == "-c";
}

// An option with more words after it fails the first two tests and, being no command switch, ends
// as Wrong.
ShellAsk ReadShellStart(std::string_view first, bool alone, bool program_named) {
  if (alone && first == "--version") return ShellAsk::Version;
  if (alone && first == "--help") return ShellAsk::Help;
  return IsCommandSwitch(first) && program_named ? ShellAsk::Run : ShellAsk::Wrong;
}

std::string ShellHelpText() {
  return std::string(ShellUsage) +
         "\n"
         "       qu_shell --version\n"
         "       qu_shell --help\n"
         "Starts PROGRAM (found on PATH, else beside qu_shell) with ARGS as they are,\n"
         "never through a shell, and exits with its exit code, 127 when it cannot be\n"
         "started: the command interpreter for the door's COMSPEC. See qu_shell(1).\n";
}

std::string ShellVersionLine() {
  return "qu_shell (Quorant Vyse) " + std::string(VyseVersion) + "\n";
}

bool AnswerOnStandardOutput(ShellAsk ask) {
  if (ask != ShellAsk::Version && ask != ShellAsk::Help) return false;
  std::fputs((ask == ShellAsk::Version ? ShellVersionLine() : ShellHelpText()).c_str(), stdout);
  return true;
}
