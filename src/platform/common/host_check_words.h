// The host checks' sentences that every host says alike, for each host's
// own checks (host_check.cpp, host_check_files.cpp) to build its findings
// with; what only one host can tell, it says itself.
//
//   Ports      PortCheckLabel, PortFinding, StandardIoWords, HandedDownWords,
//              UnknownSetting
//   Files      DosPathIs, and the clauses that follow it: WhichIsADirectory,
//              WhichIsNotADirectory, WhichIsNotARegularFile,
//              OpenedForReadingAndWriting, LockFileNotThereYet
//   Programs   ProgramNotSet, ProgramNotFound
//   Sender     SenderFinding
#pragma once

#include <string>
#include <string_view>

#include "platform/host_check.h"

// --- Ports --------------------------------------------------------------------

// "COM2: " for port 1.
std::string PortCheckLabel(int port);

// "COM2: QU_COM2=/dev/ttyS1: what", the port's setting as it stands; with
// `value` empty, "COM2: QU_COM2 unset: what".
Finding PortFinding(Verdict verdict, int port, std::string_view value, std::string_view what);

inline constexpr char StandardIoWords[] = "the door's standard input and output";

// "a descriptor the BBS hands down at each call (not checked here)", for
// `kind` "descriptor".
std::string HandedDownWords(std::string_view kind);

// After PortCheckLabel, for a kind of line the check does not know.
inline constexpr char UnknownSetting[] = "unknown setting";

// --- Files --------------------------------------------------------------------

// "C:\BBS\DOOR.SYS is /opt/bbs/dos/BBS/DOOR.SYS".
std::string DosPathIs(std::string_view dos_path, std::string_view host_path);

inline constexpr char WhichIsADirectory[] = ", which is a directory";
inline constexpr char WhichIsNotADirectory[] = ", which is not a directory";
inline constexpr char WhichIsNotARegularFile[] = ", which is not a regular file";
// Why a file must be writable as well as readable.
inline constexpr char OpenedForReadingAndWriting[] = " (the door opens it for reading and writing)";
inline constexpr char LockFileNotThereYet[] = ", not there yet: the first update makes it";

// --- Programs -----------------------------------------------------------------

// Why COMSPEC's program cannot be started when COMSPEC is empty.
inline constexpr char ProgramNotSet[] = "not set";

// Why `program`, which the host could not find, cannot be started: a bare
// name "not found on PATH", a path `path_not_found` (the host's words).
std::string ProgramNotFound(std::string_view program, std::string_view path_not_found);

// --- Sender -------------------------------------------------------------------

// Whether COMSPEC's program finds qu_send: `sender` is where it was found
// (empty: nowhere), `note` what follows its path.
Finding SenderFinding(const std::string& sender, std::string_view note = {});
