// Whether two descriptors lead to the same file or terminal. A terminal can
// be reached under more than one name: /dev/tty stands for the process's
// controlling terminal, whose own device (a pty such as /dev/pts/3, a serial
// port) has another number. The console must see that a line opened as
// /dev/tty is the terminal on standard output, or it would draw on the
// caller's line.
//
//   SameTerminal        both terminals (character devices), the same device
//   SameFileOrTerminal  the same file, or SameTerminal
#pragma once

bool SameTerminal(int a, int b);
bool SameFileOrTerminal(int a, int b);
