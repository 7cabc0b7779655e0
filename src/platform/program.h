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

// Runs `body`, writes the log's end line, releases the host's ports and
// console, and returns the exit code: 0 when `body` returns, else the one given to EndProgram; 128
// plus the signal's number when a stop signal came and the run ended without another code.
int RunProgram(void (*body)());

// The termination signal that the host has recorded (the BBS ending the
// door with SIGTERM or SIGINT), 0 while none came. Each host provides it.
// The host's handler only records the signal; the run ends in its own flow.
int StopSignal();

// Once a stop signal came, ends the run with 128 plus its number. Every wait
// of the platform (the line, the keyboard, delays, a program run) calls it
// when the wait is over, so the door stops at its next wait, whatever step
// it is in, and unwinds as on any other end.
void EndIfStopped();

// How the run ended, in the words of the log's end line: "finished",
// "skipped", "refused non-RIP caller", "idle hang-up", "fatal stop: ...",
// "signal 15 (SIGTERM)". The last one noted before the end stands.
// `unless_carrier_lost`: the door goes this way whether the caller is still
// there or has hung up (an answer cut off reads as a skip); when the line
// has lost its carrier by the end, the end line says "carrier lost".
void NoteRunOutcome(std::string_view outcome, bool unless_carrier_lost = false);

// "end: finished; exit code 0": the text of the end line for the outcome
// noted so far (also for the host's own endings, a signal's among them).
std::string RunEndText(int exit_code);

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
// RunProgram calls it, after a stop signal too.
void ReleaseHost();
