// Drop-file reader: the caller's port from the BBS's DOOR.SYS.
//
//   DropFilePath      the directory, one backslash, "DOOR.SYS"
//   PortFromLine      the port digit: the fourth character alone
//   ReadDropFile      sets Link.PortNumber and Link.LocalMode, or stops
//                     the run when the file is missing
#pragma once

#include <cstdint>

#include "platform/short_string.h"

ShortString DropFilePath(const ShortString& dir);

// 1 to 9 for the digits "1" to "9" in the fourth place; 0 for "0", any
// other character, and a line shorter than four characters.
std::int16_t PortFromLine(const ShortString& line);

void ReadDropFile(const ShortString& dir);
