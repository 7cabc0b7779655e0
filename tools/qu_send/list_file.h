// What every host's qu_send reads from the door's list file, and how it
// names and dates the files it sends.
//
//   List file     ListedPaths
//   DOS names     DosFileName, DosModificationTime
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// --- List file ----------------------------------------------------------------

// The DOS paths the list holds, one a line, in order. Lines end in CR LF, a
// lone CR or a lone LF; a Ctrl-Z ends the list; blank lines are skipped.
std::vector<std::string> ListedPaths(std::string_view content);

// --- DOS names ------------------------------------------------------------------

// The last component of a DOS path, in upper case: "C:\ICONS\button.icn" ->
// "BUTTON.ICN".
std::string DosFileName(std::string_view dos_path);

// The host time whose local date-time is the one the door's directory search
// reports for a file modified at `modified`: seconds rounded down to even,
// held to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58. -1 when the host cannot
// represent it.
std::time_t DosModificationTime(std::time_t modified);
