// What the door has on its own machine, on this side of the caller's line:
// the configuration record that every subsystem reads, the open test for
// the door's files, the maker's copyright line and the sysop's local
// console. Every subsystem stands on these; they stand on the platform
// alone.
//
//   ConfigPath          fixed DOS path of the configuration file
//   ConfigurationLines, ConfigurationReadLimitBytes  its lines, what is read
//   Control             configuration lines, DropFileDir, IconDir, RipDetected
//   WithBackslash       IconDir's closing backslash rule
//   FileExists          can the file be opened for read and write
//   CopyrightLine       the maker's line (copyright.h)
//   the local console   the framed screen, its texts, Alarm (local_console.h)
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/short_string.h"

constexpr std::string_view ConfigPath = "c:\\slbbs\\doors\\vyse\\QU_VYSE.CFG";
// The file's lines that the door reads, and how much of the file is ever
// read at once to look at them: five lines of at most 255 characters fit
// in far less.
constexpr int ConfigurationLines = 5;
constexpr std::size_t ConfigurationReadLimitBytes = 65536;

struct ControlState {
  std::array<ShortString, 3> UnusedLines;  // configuration lines 1 to 3
  ShortString DropFileDir;                 // line 4, exactly as read
  ShortString IconDir;                     // line 5, always ending with "\"
  bool RipDetected = false;
};
// Set once by the main sequence (control/configuration.h reads the file);
// a test starts fresh with ResetDoorState().
extern ControlState Control;

// `dir` with a backslash appended when its last character is not one; an
// empty text gives "\". A 255-character text stays as it is.
ShortString WithBackslash(const ShortString& dir);

// True when the file opens for reading and writing (then it is closed
// again); a failed open is quiet, and `why`, when given, gets the host's
// words for it (the cause the failed open met, for the sysop's note); a
// failed close is a fatal error.
bool FileExists(const ShortString& name, std::string* why = nullptr);
