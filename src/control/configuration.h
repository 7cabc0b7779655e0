// Configuration: the main sequence's reading of the configuration file into
// the configuration record (local/local.h), and what the sysop is told of a
// file written with LF line ends.
//
//   ReadConfiguration         the five configuration lines from a file
//   ConfigurationLineEndNote  what to fix in a file written with LF line ends
#pragma once

#include <string>
#include <string_view>

#include "local/local.h"
#include "platform/short_string.h"

// Reads the five lines of the configuration file at `path` into Control
// (IconDir gets its backslash).
void ReadConfiguration(const ShortString& path);

// For the start of the configuration file's bytes: empty when its first
// five lines are DOS lines; else a note for the sysop such as
// "configuration line 1 is 312 characters and line 4 is empty: are its
// lines ended by LF alone? Write them with CR LF".
std::string ConfigurationLineEndNote(std::string_view content);
