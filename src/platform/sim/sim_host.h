// The simulated host for in-process tests: the screen model without a
// terminal, a scripted caller's line that records every byte sent and can
// answer like a terminal, a scripted keyboard, a virtual clock (so that
// 4320-tick limits take no real time), a settable memory size and recorded
// program runs. The file system is the real one, on temporary directories.
//
// Every test starts with sim::Reset(), which also starts the door's
// platform state afresh (console, ports); a door test starts with
// ResetDoorState() (control/door_state_test_support.h), which clears the
// door's records after it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/common/pc_ticks.h"
#include "platform/exec.h"
#include "platform/serial_port.h"

namespace sim {

// The virtual clock counts unsigned milliseconds.
constexpr std::uint64_t MsPerDay = ::MsPerDay;

// --- Clock: milliseconds of virtual time; the day wraps at midnight. -------
void SetClockMs(std::uint64_t ms);  // absolute; ms % MsPerDay is the time of day
std::uint64_t ClockMs();
void AdvanceMs(std::uint64_t ms);
std::uint32_t Ticks();  // what SioTicks answers now
// The first time of day, in ms, at which the tick count reads `tick`.
std::uint64_t MsOfDayAtTick(std::uint32_t tick);
// Moves the clock on to the moment the tick count next reads `tick` (wrapping
// over midnight when `tick` lies before the current count).
void AdvanceToTick(std::uint32_t tick);

// --- What happened, in order -------------------------------------------------
// "line TEXT" for every transcript line, "clear" when the screen was drawn
// blank with the cursor at 1,1, "sound HZ", "nosound", "delay MS",
// "open PORT", "close PORT", "hangup" (DTR dropped), "write N" (a burst of
// N bytes went to the line), and around a program run "suspend",
// "run PROGRAM|TAIL", "stop PROGRAM" (a stop signal came while it ran, and
// it was stopped), "resume" (one "suspend" and "resume" for each enabled
// port); "lock PATH" (taken), "lock busy PATH" (another node has it),
// "unlock PATH"; "note TEXT" for a host note.
std::vector<std::string>& Events();
// Only the host notes, without "note ".
std::vector<std::string> Notes();
// The lines written for the log alone (its start and end lines, the host
// paths), in order; the transcript and the notes go there too.
std::vector<std::string>& LogEntries();
// The port the log's lines name now (-1 before DOOR.SYS named one).
int LogPort();
// Only the transcript lines.
std::vector<std::string> TranscriptLines();

// --- The caller's line -------------------------------------------------------
struct SimLine {
  bool can_open = true;  // false: the device cannot be opened (-14)
  bool cts = true;       // false: every byte times out (-1)
  // Bytes the line takes before CTS stays low; -1: no end.
  std::int64_t cts_bytes = -1;
  bool carrier = true;
  std::int64_t carrier_drop_ms = -1;  // carrier goes at that clock time
  bool dtr = true;
  bool flow = false;
  LineType type = LineType::Unknown;  // what the host found the line to be
  int open_port = -1;                 // the service port the door enabled, -1 none
  int opens = 0;
  int closes = 0;
  std::string sent;  // every byte the door sent, in order
  // Each write the service made: its bursts, in order (also "write N"
  // events with the number of bytes the line took).
  std::vector<std::string> writes;
  std::deque<std::pair<std::uint64_t, std::uint8_t>> incoming;  // arrival ms, byte
  // Called after each byte the door sends: a terminal that answers.
  std::function<void(std::uint8_t)> on_sent;
};
SimLine& Line();
// Bytes that arrive now, or at a given clock time.
void Receive(std::string_view bytes);
void ReceiveAt(std::uint64_t ms, std::string_view bytes);

// --- Keyboard ------------------------------------------------------------------
void PressKeys(std::string_view keys);
void PressKeysAt(std::uint64_t ms, std::string_view keys);

// --- Console ------------------------------------------------------------------------
void SetStartingAttribute(std::uint8_t attribute);  // before Reset takes effect
int DrawCount();

// --- Memory -------------------------------------------------------------------------
void SetLargestFreeBlock(std::int32_t bytes);

// --- Program runs -------------------------------------------------------------------
// A program that cannot be started: its name as COMSPEC gives it, and why
// (the default: every program can be).
void SetProgramMissing(std::string program, std::string why);
struct ProgramRun {
  std::string program;
  std::string tail;
};
std::vector<ProgramRun>& Runs();
// What a run does; returns Exec's result. Default: nothing, 0.
void OnRun(std::function<int(const ProgramRun&)> action);
// Within a run's action: bytes the program writes on its progress channel
// (records such as "list-read\n"), taken at once as the door would take
// them while it waits.
void SenderSays(std::string_view bytes);
// Within a run's action: the program's exit code (0 unless said).
void ExitWith(int exit_code);
// What a program asked something (AskProgram, for the setup check; an
// "ask PROGRAM|TAIL" event) answers. Default: qu_send's version line, exit
// code 0.
void OnAsk(std::function<ProgramAnswer(const ProgramRun&)> answer);

// --- Termination signals ---------------------------------------------------------------
// The BBS ends the door with `signal_number` at clock time `at_ms`: from
// then on StopSignal answers it.
void RaiseStopSignal(int signal_number, std::uint64_t at_ms);

// --- Locks between nodes ---------------------------------------------------------------
// Another node holds the lock on `dos_path` until clock time `until_ms`.
void HoldLock(std::string_view dos_path, std::uint64_t until_ms);
// Every attempt to lock fails with this DOS error (0: none fails).
void FailLocks(int dos_error);

// --- Environment ---------------------------------------------------------------------
// GetEnv reads the real environment; tests set it with setenv.

// Starts everything afresh: clock at 08:00:00.000, empty line with carrier,
// no keys, 300000 bytes free, no runs, console started.
void Reset();

}  // namespace sim
