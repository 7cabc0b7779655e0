// The sender's progress channel on a Windows host: an anonymous pipe whose
// write end the child inherits, its number named in the child's environment
// as QU_PROGRESS_HANDLE (cmd.exe and qu_shell.exe pass both on to qu_send),
// and whose bytes the door takes while it waits for the child. An anonymous
// pipe has nothing to wait on, so a thread of the door's reads it and sets
// an event when bytes have come.
//
//   ProgressChannel          the pipe, its thread, what has come
//   OpenProgressChannel      before the child starts
//   ProgressChildStarted     the door's copy of the child's end goes
//   ProgressArrived          the event the door's wait wakes on
//   TakeProgressBytes        what has come, without waiting
//   CloseProgressChannel     after the child: what it wrote to its end
#pragma once

#include <windows.h>

#include <memory>
#include <string>

struct ProgressChannelState;

struct ProgressChannel {
  HANDLE child_end = INVALID_HANDLE_VALUE;  // inheritable, until the child has it
  std::shared_ptr<ProgressChannelState> state;
};

// False when no pipe or thread can be had; the child then runs without one.
bool OpenProgressChannel(ProgressChannel& channel);
void ProgressChildStarted(ProgressChannel& channel);
// Set while bytes wait to be taken; nullptr without a channel.
HANDLE ProgressArrived(const ProgressChannel& channel);
std::string TakeProgressBytes(ProgressChannel& channel);
// Waits at most `limit_ms` for the pipe's end (every writer gone) and gives
// what came meanwhile.
std::string CloseProgressChannel(ProgressChannel& channel, DWORD limit_ms);
