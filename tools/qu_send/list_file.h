// What every host's qu_send reads from the door's list file, and how it
// names and dates the files it sends.
//
//   List file     ListFileLimitBytes, ListFileShapeNote, ListedPaths
//   Listed files  IsIconName
//   DOS names     DosFileName, DosModificationTime
//
// The list is the door's, but anyone who may write into the icon directory
// could put another file in its place between the door writing it and
// qu_send reading it. So a host's qu_send reads a list only when it is this
// user's own private file (the door makes it afresh for each update, for
// itself alone), and sends only what the door's catalogue could have listed:
// an icon of the list file's own directory, never a file elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

// --- List file ----------------------------------------------------------------

// More than the door ever writes: a line of at most 255 characters and its
// line end for each of the catalogue's 2900 icons.
constexpr std::size_t ListFileLimitBytes = 1024 * 1024;

// Why a list file of `links` names and `size` bytes is not one the door
// wrote: it has other names, or it is larger than ListFileLimitBytes; empty
// when neither.
std::string ListFileShapeNote(std::uint64_t links, std::uint64_t size);

// The DOS paths the list holds, one a line, in order. Lines end in CR LF, a
// lone CR or a lone LF; a Ctrl-Z ends the list; blank lines are skipped.
std::vector<std::string> ListedPaths(std::string_view content);

// --- Listed files -----------------------------------------------------------------

// A host name the door's catalogue shows: an 8.3 name matching *.ICN, in
// any case ("button.icn").
bool IsIconName(std::string_view host_name);

// --- DOS names ------------------------------------------------------------------

// The last component of a DOS path, in upper case: "C:\ICONS\button.icn" ->
// "BUTTON.ICN".
std::string DosFileName(std::string_view dos_path);

// The host time whose local date-time is the one the door's directory search
// reports for a file modified at `modified`: seconds rounded down to even,
// held to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58. -1 when the host cannot
// represent it.
std::time_t DosModificationTime(std::time_t modified);
