// What a host supplies under the console: drawing the model on a terminal,
// the plain transcript of everything written, and keys. The POSIX host and
// the simulated host each implement these.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/console.h"

// The attribute at the host screen's cursor when the door starts.
std::uint8_t HostStartingAttribute();
// The model changed; draw it. Returns 0 or a DOS error.
int HostDrawScreen(const ScreenModel& screen);
// One console line of the transcript, plain UTF-8 without a line end.
// Returns 0 or a DOS error.
int HostTranscriptLine(std::string_view utf8_line);
bool HostKeyPressed();
std::uint8_t HostReadKey();
bool HostWaitForKey(int ms);
// Puts the sysop's terminal back as it was.
void HostRestoreConsole();
