// How the Windows host's services speak to one another.
//
//   Stop       Ctrl-C, Ctrl-Break and the console's closing: StopEvent,
//              StopRequested, EndIfStopRequested, StopExitCode
//   Line       the console learns which handles are the caller's line
//   Children   the console repaints after a child ran
//   Speaker    the console rings the sysop's bell
#pragma once

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

// --- Stop -------------------------------------------------------------------
// The console's control handler runs on a thread of its own. It only records
// the request and sets StopEvent; every wait of the host waits on StopEvent
// too and ends the run through EndIfStopRequested, which unwinds as any end
// does, so the line and the console are given back on the door's own thread.

// Start-up: installs the control handler.
void StartStopHandling();
// Records a stop and wakes the waits: what the control handler does.
void RequestStop();
// A manual-reset event, set once a stop has been asked for.
HANDLE StopEvent();
bool StopRequested();
// Ends the run (exit code 130, as SIGINT on POSIX) when a stop was asked
// for and the run is not already ending. Returns otherwise.
void EndIfStopRequested();
// The end of the run has begun: waits from now on are not cut short again,
// and the control handler may let the process go once HostReleased says so.
void NoteRunEnding();
// The line and the console have been given back (the control handler of a
// closing console waits for this before it lets Windows end the process).
void NoteHostReleased();
// Waits up to `ms` on `handles` and on StopEvent; the index of the handle
// that was signalled, -1 on timeout. A stop ends the run here.
int WaitOrStop(const HANDLE* handles, int count, DWORD ms);

// --- Line -> console ----------------------------------------------------------
enum class LineHandles { None, StandardIo, Other };
// A port was enabled. On a StandardIo line, standard input and output are
// the caller's: the console never draws or writes there, and standard error
// is held off as it may be the same pipe.
void ConsoleNoteLineEnabled(LineHandles kind);

// --- Program execution -> serial host -------------------------------------------
// QU_COMn values a child needs to reach the lines the door holds open (a
// port opened here is handed on as an inherited handle).
void AddChildLineSettings(std::vector<std::pair<std::string, std::string>>& settings);
// A child's standard input while it runs, where the line is standard input
// read by a thread of the door's (a pipe fed from the line); nullptr: the
// door's own standard input.
HANDLE ChildLineInput();

// --- Program execution -> console ------------------------------------------------
void ConsoleNoteChildRan();
// Standard error may be the caller's line: a child must not inherit it.
bool ConsoleStderrIsLine();

// --- Speaker -> console --------------------------------------------------------------
// One bell on the sysop's console, if there is one.
void ConsoleRingBell();

// --- Start-up ----------------------------------------------------------------------
void StartConsoleHost();
void StartSerialHost();
