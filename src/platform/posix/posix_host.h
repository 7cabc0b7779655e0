// How the POSIX host's services speak to one another: the console must know
// which descriptors are the caller's line (it never draws or logs there),
// and must draw afresh after a child program has written on the terminal.
#pragma once

// Serial host -> console: a port was enabled on these descriptors (the same
// one twice for a tty or socket, 0 and 1 for stdio). Until the first such
// call, or until the run ends, the console does not know whether standard
// output and standard error are the caller's line, and holds back drawing
// there.
void ConsoleNoteLineEnabled(int read_fd, int write_fd);

// Program execution -> console: a child ran and may have written on the
// terminal; the next draw repaints the whole screen.
void ConsoleNoteChildRan();

// Start-up -> serial host: ignore SIGPIPE; SIGHUP marks carrier lost on a
// line that is the controlling terminal.
void StartSerialHost();

// Start-up -> console: decides the sysop's terminal (QU_CONSOLE, else
// standard output) and the transcript file (QU_LOG). Calling it again starts
// the console host afresh.
void StartConsoleHost();

// Console -> program execution: standard error is known to be the caller's
// line, so a child must not inherit it as its standard error.
bool ConsoleStderrIsLine();

// Console -> speaker: the terminal the screen is drawn on now, or -1.
int ConsoleTerminalFd();

// Speaker -> console: an alarm sounded while there was no terminal to ring
// it on. If the sysop's terminal is not decided yet, one bell rings there
// once it is; never on the caller's line.
void ConsoleNoteBellDue();

// Serial host -> program execution: a line that is the controlling terminal
// has had SIGHUP since it was enabled (its caller is gone).
bool SerialLineHungUp();

// Program execution -> SIGQUIT's handler: the session of the program that
// runs now (its leader's process id), -1 when none does.
void NoteChildSession(int session);

// SIGQUIT's handler -> console and serial host: put back the saved
// terminal settings of the sysop's terminal and of the caller's line. Both
// are async-signal-safe (tcsetattr and write on saved descriptors only); the
// serial host implements SerialEmergencyRestore.
void ConsoleEmergencyRestore();
void SerialEmergencyRestore();
