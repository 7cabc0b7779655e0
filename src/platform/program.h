// Program: how a run ends. The door ends from deep inside its steps (a line
// failure, an idle hang-up, a fatal input/output error); every such end goes
// through EndProgram, which unwinds to RunProgram so that what the host holds
// (the serial port above all) is released on every path.
#pragma once

#include <string>
#include <string_view>

// Thrown by EndProgram; caught only by RunProgram and by tests.
struct ProgramEnd {
  int exit_code;
};

// Ends the run with `exit_code`. Does not return.
[[noreturn]] void EndProgram(int exit_code);

// Runs `body`, releases the host's ports and console, and returns the exit
// code: 0 when `body` returns, else the one given to EndProgram.
int RunProgram(void (*body)());

// The host's fatal input/output error report: writes the report on the local
// console (without any further error check) and ends the run with the DOS
// error number as exit code. `what` names the file or device.
[[noreturn]] void FatalIoError(int dos_error, std::string_view what);

// The text of the fatal report, e.g.
// "Input/output error 5 (access denied): C:\ICONS\QU_VYSE.LST".
std::string FatalIoReport(int dos_error, std::string_view what);

// Sets the host up before the door's first step: the console, the
// transcript, signal handling. Each host provides it.
void StartHost();

// Releases what the host holds (ports, console) at the end of every run;
// RunProgram calls it. A termination signal does not: it may come in the
// middle of anything, and the POSIX host's handler only puts the saved
// terminal settings back.
void ReleaseHost();
