// What a caller's line is on a POSIX host, for the transfer it is asked
// for (serial_port.h's LineType): found from the open descriptor, or, for
// `qu_vyse --check`, from a device path without opening it.
//
//   LineTypeOf            an open descriptor: fstat's kind, and for a
//                         terminal whether it is a pseudo-terminal
//   LineTypeOfDevicePath  a tty path as a setting names it
#pragma once

#include <string>

#include "platform/serial_port.h"

LineType LineTypeOf(int fd);
LineType LineTypeOfDevicePath(const std::string& path);
