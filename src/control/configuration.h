// Configuration: the main sequence's reading of the configuration file into
// the configuration record (local/local.h), and what the sysop is told of a
// file written with LF line ends.
//
//   ReadConfiguration         the five configuration lines from a file
//   ConfigurationLineEndNote  what to fix in a file written with LF line ends
#pragma once

#include <array>
#include <string>

#include "local/local.h"
#include "platform/dos_files.h"
#include "platform/short_string.h"

// Reads the five lines of the configuration file at `path` into Control
// (IconDir gets its backslash).
void ReadConfiguration(const ShortString& path);

// For the configuration file's first five lines as the text reader took
// them: empty when they are DOS lines; else a note for the sysop such as
// "configuration line 1 is 312 characters and line 4 is empty: are its
// lines ended by LF alone? Write them with CR LF". It speaks of the first
// ConfigurationReadLimitBytes of the file, all that the setup check reads,
// so that a visit and --check say the same of any file.
std::string ConfigurationLineEndNote(const std::array<UncutLine, ConfigurationLines>& lines);
