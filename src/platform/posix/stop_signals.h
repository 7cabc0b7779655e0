// The stop on the POSIX host: SIGTERM or SIGINT, the BBS ending the door or
// the door ending its sender. The handler only records the first one; the
// waits (waits.h) let it in while they sleep and end at once, and the run
// then ends in its own flow. The door and qu_send stop this same way.
//
//   StartStopSignals    installs the handlers that record the stop
//   RecordedStopSignal  the stop recorded so far, without the look for a
//                       held-back one that StopSignal (program.h) makes first
#pragma once

// SIGTERM and SIGINT recorded from now on, without SA_RESTART, so that a
// call blocked in the kernel returns and looks at the record.
void StartStopSignals();

// The stop signal recorded so far, 0 while none came: for a caller that has
// just let the held-back signals in itself (a wait, TakeHeldSignals).
int RecordedStopSignal();
