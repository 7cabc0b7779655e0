// Configuration: what the door learns from its configuration file, and the
// open test it uses for that file and for DOOR.SYS. Every subsystem reads
// these; only the main sequence sets them.
//
//   ConfigPath          fixed DOS path of the configuration file
//   ConfigurationLines, ConfigurationReadLimitBytes  its lines, what is read
//   Control             configuration lines, DropFileDir, IconDir, RipDetected
//   ReadConfiguration   the five configuration lines from a file
//   WithBackslash       IconDir's closing backslash rule
//   FileExists          can the file be opened for read and write
//   ConfigurationLineEndNote  what to fix in a file written with LF line ends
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
// Set once by the main sequence; a test starts fresh with ResetDoorState().
extern ControlState Control;

// Reads the five lines of the configuration file at `path` into Control
// (IconDir gets its backslash).
void ReadConfiguration(const ShortString& path);

// `dir` with a backslash appended when its last character is not one; an
// empty text gives "\". A 255-character text stays as it is.
ShortString WithBackslash(const ShortString& dir);

// True when the file opens for reading and writing (then it is closed
// again); a failed open is quiet, a failed close is a fatal error.
bool FileExists(const ShortString& name);

// For the start of the configuration file's bytes: empty when its first
// five lines are DOS lines; else a note for the sysop such as
// "configuration line 1 is 312 characters and line 4 is empty: are its
// lines ended by LF alone? Write them with CR LF".
std::string ConfigurationLineEndNote(std::string_view content);
