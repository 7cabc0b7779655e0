// Notes for the sysop, and the log (QU_LOG) a run leaves. A host note says
// what to fix when the door's own message cannot (its screen texts are
// fixed): it goes to the log and to standard error when that is not the
// caller's line, never to the local screen or the caller's line. Every log
// line carries the time, the process id and the caller's port.
//
//   HostNote      a line that says what to fix
//   HostLogEntry  a line for the log alone (the run's start and end, the host
//                 paths it uses, what the icon check took the caller's clock
//                 for)
//   SetLogPort    the caller's port, once DOOR.SYS has named it
#pragma once

#include <string_view>

void HostNote(std::string_view text);
void HostLogEntry(std::string_view text);
// `port_number` counted from 1; 0 for a run without a line.
void SetLogPort(int port_number);
