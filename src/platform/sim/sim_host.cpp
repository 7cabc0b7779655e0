/*
 * Stands in for a real machine under the door: the clock, line, keyboard, memory, file locks and
 * child programs are all plain data in one Host object reached through TheHost(). Functions in
 * namespace sim script that data (bytes or keys due at a given time, a lock held elsewhere, a stop
 * signal), and the Host hooks consume it when the platform services call them. No hook sleeps; one
 * that waits moves the simulated clock to the awaited event or to its deadline. Many hooks also
 * append a short text to the event list, which records the order in which things happened.
 */
#include "platform/sim/sim_host.h"

#include <map>
#include <memory>

#include "platform/common/cp437.h"
#include "platform/common/host_check_words.h"
#include "platform/console.h"
#include "platform/console_host.h"
#include "platform/dos_files.h"
#include "platform/exec_host.h"
#include "platform/file_lock.h"
#include "platform/host_check.h"
#include "platform/host_note.h"
#include "platform/memory.h"
#include "platform/program.h"
#include "platform/serial_host.h"
#include "platform/serial_port.h"
#include "platform/speaker.h"
#include "platform/speaker_host.h"
#include "vyse_version.h"

namespace sim {
namespace {

struct Host {
  // Starts at 08:00 of day 0 (28,800,000 ms). It keeps growing past midnight; only TimeOfDay wraps
  // it.
  std::uint64_t clock_ms = 8 * 3600 * 1000;
  std::vector<std::string> events;
  SimLine line;
  // Each key with the clock time from which it can be read, as for the line's incoming bytes.
  std::deque<std::pair<std::uint64_t, std::uint8_t>> keys;
  std::uint8_t starting_attribute = 0x07;
  int draws = 0;
  std::int32_t free_bytes = HeapLimitBytes;
  // Owns what GetMem hands out, so those pointers die when Reset replaces the Host.
  std::vector<std::unique_ptr<char[]>> blocks;
  std::vector<ProgramRun> runs;
  std::function<int(const ProgramRun&)> on_run;
  HostProgram* running = nullptr;  // the run under way, for SenderSays
  std::function<ProgramAnswer(const ProgramRun&)> on_ask;
  int exit_code = 0;
  int stop_signal = 0;
  std::uint64_t stop_at_ms = 0;
  std::map<std::string, std::uint64_t> others_locks;  // path -> held until
  std::map<int, std::string> own_locks;               // handle -> path
  int next_lock_handle = 1;
  // A DOS error number that TryLockFile answers before it looks at any path; 0 lets it decide by
  // the path.
  int lock_error = 0;
  std::string missing_program;
  std::string missing_why;
  int log_port = -1;
  std::vector<std::string> log_entries;
};

Host& TheHost() {
  static Host host;
  return host;
}

std::uint64_t TimeOfDay() {
  return TheHost().clock_ms % MsPerDay;
}

// The clock time at which the tick count next changes.
std::uint64_t NextTickBoundary() {
  const std::uint64_t day_start = TheHost().clock_ms - TimeOfDay();
  const std::uint64_t next = MsOfDayAtTick(Ticks() + 1);
  return next < MsPerDay ? day_start + next : day_start + MsPerDay;
}

// The clock time at which `ticks` more tick changes have happened.
std::uint64_t AfterTicks(std::int16_t ticks) {
  const std::uint64_t saved = TheHost().clock_ms;
  for (std::int16_t i = 0; i < ticks; ++i) TheHost().clock_ms = NextTickBoundary();
  const std::uint64_t deadline = TheHost().clock_ms;
  TheHost().clock_ms = saved;
  return deadline;
}

// Applies a scheduled loss of carrier once its time has come; a negative carrier_drop_ms schedules
// none. Nothing happens at the moment itself, so a hook must call this before it reads the
// carrier. It never raises the carrier again.
void UpdateCarrier() {
  SimLine& line = TheHost().line;
  if (line.carrier_drop_ms >= 0 &&
      TheHost().clock_ms >= static_cast<std::uint64_t>(line.carrier_drop_ms)) {
    line.carrier = false;
  }
}

void Log(std::string event) {
  TheHost().events.push_back(std::move(event));
}

}  // namespace

void SetClockMs(std::uint64_t ms) {
  TheHost().clock_ms = ms;
}
std::uint64_t ClockMs() {
  return TheHost().clock_ms;
}
void AdvanceMs(std::uint64_t ms) {
  TheHost().clock_ms += ms;
}
std::uint32_t Ticks() {
  return TicksAtMsOfDay(static_cast<std::int64_t>(TimeOfDay()));
}

std::uint64_t MsOfDayAtTick(std::uint32_t tick) {
  return static_cast<std::uint64_t>(MsAtTicks(tick));
}

// Steps from boundary to boundary, passing midnight when the tick is earlier in the day than now.
// The loop ends only on an exact match, so the tick must be one that the day reaches.
void AdvanceToTick(std::uint32_t tick) {
  while (Ticks() != tick) TheHost().clock_ms = NextTickBoundary();
}

std::vector<std::string>& Events() {
  return TheHost().events;
}

std::vector<std::string> TranscriptLines() {
  std::vector<std::string> lines;
  for (const std::string& event : TheHost().events) {
    // The prefix is the one HostTranscriptLine writes; 5 is its length with the space.
    if (event.rfind("line ", 0) == 0) lines.push_back(event.substr(5));
  }
  return lines;
}

SimLine& Line() {
  return TheHost().line;
}

void Receive(std::string_view bytes) {
  ReceiveAt(TheHost().clock_ms, bytes);
}

// Bytes join the queue in the order of the calls, not sorted by time. The readers look only at the
// front, so a byte queued with a later time holds back those behind it: queue them in time order.
void ReceiveAt(std::uint64_t ms, std::string_view bytes) {
  for (char c : bytes) TheHost().line.incoming.emplace_back(ms, static_cast<std::uint8_t>(c));
}

void PressKeys(std::string_view keys) {
  PressKeysAt(TheHost().clock_ms, keys);
}

// As with ReceiveAt, keys must be queued in time order, since only the front one is looked at.
void PressKeysAt(std::uint64_t ms, std::string_view keys) {
  for (char c : keys) TheHost().keys.emplace_back(ms, static_cast<std::uint8_t>(c));
}

void SetStartingAttribute(std::uint8_t attribute) {
  TheHost().starting_attribute = attribute;
}
int DrawCount() {
  return TheHost().draws;
}
void SetLargestFreeBlock(std::int32_t bytes) {
  TheHost().free_bytes = bytes;
}
std::vector<ProgramRun>& Runs() {
  return TheHost().runs;
}
void OnRun(std::function<int(const ProgramRun&)> action) {
  TheHost().on_run = std::move(action);
}

// Has an effect only while HostRunProgram is inside the OnRun action; at other times there is no
// run to report to and the bytes are dropped.
void SenderSays(std::string_view bytes) {
  HostProgram* run = TheHost().running;
  if (run != nullptr && run->take_progress) run->take_progress(bytes, TheHost().clock_ms);
}

void OnAsk(std::function<ProgramAnswer(const ProgramRun&)> answer) {
  TheHost().on_ask = std::move(answer);
}

// To be called from within the OnRun action: HostRunProgram sets the code back to 0 just before
// the action starts.
void ExitWith(int exit_code) {
  TheHost().exit_code = exit_code;
}

// The signal shows in StopSignal once the clock has reached `at_ms`. It does not shorten a
// simulated wait: the clock jumps to the wait's end and the stop is found afterwards.
void RaiseStopSignal(int signal_number, std::uint64_t at_ms) {
  TheHost().stop_signal = signal_number;
  TheHost().stop_at_ms = at_ms;
}

// The lock is busy while the clock is below `until_ms` and free from that moment on. The path must
// match the one given to TryLockFile character for character.
void HoldLock(std::string_view dos_path, std::uint64_t until_ms) {
  TheHost().others_locks[std::string(dos_path)] = until_ms;
}

void FailLocks(int dos_error) {
  TheHost().lock_error = dos_error;
}

std::vector<std::string> Notes() {
  std::vector<std::string> notes;
  for (const std::string& event : TheHost().events) {
    if (event.starts_with("note ")) notes.push_back(event.substr(5));
  }
  return notes;
}

std::vector<std::string>& LogEntries() {
  return TheHost().log_entries;
}

int LogPort() {
  return TheHost().log_port;
}

void SetProgramMissing(std::string program, std::string why) {
  TheHost().missing_program = std::move(program);
  TheHost().missing_why = std::move(why);
}

void Reset() {
  // Ports are released first, while the old Host is still there to take their close; the events
  // this logs go away with it.
  SioReleaseAll();
  const std::uint8_t attribute = TheHost().starting_attribute;
  TheHost() = Host{};
  // Put back before StartConsole, so that HostStartingAttribute already answers the kept value
  // while the console starts.
  TheHost().starting_attribute = attribute;
  StartConsole();
}

}  // namespace sim

// --- Host hooks -----------------------------------------------------------------

using sim::TheHost;

void StartHost() {
  StartConsole();
}

std::uint8_t HostStartingAttribute() {
  return TheHost().starting_attribute;
}

int HostDrawScreen(const ScreenModel& screen) {
  ++TheHost().draws;
  // A clear is recognised by its result: the cursor at the top left and each cell a space in the
  // current attribute. Cells are pairs of bytes, the character and then its attribute, hence the
  // step of 2.
  if (screen.column == 1 && screen.row == 1) {
    bool blank = true;
    for (std::size_t at = 0; at < screen.cells.size() && blank; at += 2) {
      blank = screen.cells[at] == ' ' && screen.cells[at + 1] == screen.attribute;
    }
    if (blank) sim::Log("clear");
  }
  return 0;
}

int HostTranscriptLine(std::string_view utf8_line) {
  sim::Log("line " + std::string(utf8_line));
  return 0;
}

bool HostKeyPressed() {
  auto& keys = TheHost().keys;
  return !keys.empty() && keys.front().first <= TheHost().clock_ms;
}

// Takes the front key, moving the clock forward to its time if that is still to come. With no key
// queued it answers 0, as nothing could ever end the wait.
std::uint8_t HostReadKey() {
  auto& keys = TheHost().keys;
  if (keys.empty()) return 0;
  if (keys.front().first > TheHost().clock_ms) TheHost().clock_ms = keys.front().first;
  const std::uint8_t key = keys.front().second;
  keys.pop_front();
  return key;
}

// Leaves the key in the queue for HostReadKey. A key due exactly at the deadline still counts.
bool HostWaitForKey(int ms) {
  auto& keys = TheHost().keys;
  const std::uint64_t deadline = TheHost().clock_ms + static_cast<std::uint64_t>(ms);
  if (!keys.empty() && keys.front().first <= deadline) {
    if (keys.front().first > TheHost().clock_ms) TheHost().clock_ms = keys.front().first;
    return true;
  }
  TheHost().clock_ms = deadline;
  return false;
}

void HostRestoreConsole() {}

std::int16_t HostLineOpen(int port, std::int16_t) {
  sim::SimLine& line = TheHost().line;
  if (!line.can_open) return SioCode::NoUart;
  line.open_port = port;
  ++line.opens;
  sim::Log("open " + std::to_string(port));
  return 0;
}

void HostLineFlow(int) {
  TheHost().line.flow = true;
}

std::int16_t HostLineWrite(int, const std::uint8_t* bytes, int count, std::int16_t wait_ticks) {
  sim::SimLine& line = TheHost().line;
  sim::UpdateCarrier();
  // Bytes for a dead line count as sent, but are neither recorded nor logged.
  if (!line.carrier) return 0;  // into a dead line
  int taken = line.cts ? count : 0;
  // A cts_bytes of 0 or more is what the line will still take; a negative one sets no limit. With
  // 10 bytes to send and cts_bytes at 4, 4 are taken, cts_bytes falls to 0, and the call ends in
  // Timeout after the wait.
  if (line.cts_bytes >= 0 && taken > line.cts_bytes) taken = static_cast<int>(line.cts_bytes);
  if (line.cts_bytes >= 0) line.cts_bytes -= taken;
  if (taken > 0) {
    const std::string burst(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(taken));
    line.writes.push_back(burst);
    sim::Log("write " + std::to_string(taken));
    // The far end sees the burst's bytes one after the other.
    for (char byte : burst) {
      line.sent += byte;
      // Called after the byte has joined `sent`, so an action can look at all that was sent so far
      // and queue an answer with Receive.
      if (line.on_sent) line.on_sent(static_cast<std::uint8_t>(byte));
    }
  }
  if (taken == count) return 0;
  TheHost().clock_ms = sim::AfterTicks(wait_ticks);
  return SioCode::Timeout;
}

// With 0 ticks the deadline is now, so only a byte already due is given. The carrier plays no
// part: bytes queued before a hang-up can still be read.
std::int16_t HostLineGet(int, std::int16_t ticks) {
  sim::SimLine& line = TheHost().line;
  auto& incoming = line.incoming;
  const std::uint64_t deadline = sim::AfterTicks(ticks);
  if (!incoming.empty() && incoming.front().first <= deadline) {
    if (incoming.front().first > TheHost().clock_ms) TheHost().clock_ms = incoming.front().first;
    const std::uint8_t byte = incoming.front().second;
    incoming.pop_front();
    return byte;
  }
  TheHost().clock_ms = deadline;
  return SioCode::Timeout;
}

// The clock stands still here, so the loop stops at the first byte that is not yet due and leaves
// it for a later read.
int HostLineDiscard(int) {
  auto& incoming = TheHost().line.incoming;
  int passed_over = 0;
  while (!incoming.empty() && incoming.front().first <= TheHost().clock_ms) {
    incoming.pop_front();
    ++passed_over;
  }
  return passed_over;
}

std::int16_t HostLineCarrier(int) {
  sim::UpdateCarrier();
  return TheHost().line.carrier ? 1 : 0;
}

// Only dropping DTR is logged. The carrier stays as it is; a test that wants it lost must arrange
// that on the line.
void HostLineSetDtr(int, bool up) {
  TheHost().line.dtr = up;
  if (!up) sim::Log("hangup");
}

LineType HostLineType(int) {
  return TheHost().line.type;
}

std::int16_t HostLineReadDtr(int) {
  return TheHost().line.dtr ? 1 : 0;
}

void HostLineClose(int port) {
  ++TheHost().line.closes;
  TheHost().line.open_port = -1;
  sim::Log("close " + std::to_string(port));
}

void HostLineSuspend(int) {
  sim::Log("suspend");
}
void HostLineResume(int) {
  sim::Log("resume");
}

std::uint32_t HostTicks() {
  return sim::Ticks();
}

// --- Speaker, memory, programs ------------------------------------------------------

void Sound(std::uint16_t hz) {
  sim::Log("sound " + std::to_string(hz));
}
void NoSound() {
  sim::Log("nosound");
}
void HostDelay(std::uint16_t ms) {
  sim::Log("delay " + std::to_string(ms));
  TheHost().clock_ms += ms;
}

std::int32_t MaxAvail() {
  return TheHost().free_bytes;
}

void* GetMem(std::size_t bytes) {
  // Compared in 64 bits, so that a size too large for the 32-bit count is refused instead of
  // wrapping round.
  if (static_cast<std::int64_t>(bytes) > TheHost().free_bytes) return nullptr;
  TheHost().free_bytes -= static_cast<std::int32_t>(bytes);
  TheHost().blocks.push_back(std::make_unique<char[]>(bytes));
  return TheHost().blocks.back().get();
}

void HostNote(std::string_view text) {
  sim::Log("note " + std::string(text));
}

void HostLogEntry(std::string_view text) {
  TheHost().log_entries.emplace_back(text);
}

void SetLogPort(int port_number) {
  TheHost().log_port = port_number;
}

std::string WhyCannotRun(std::string_view program) {
  // Must come before the comparison: missing_program is empty until a test sets it, so an unset
  // program would match it and get an empty reason, which reads as able to run.
  if (program.empty()) return ProgramNotSet;
  if (program == TheHost().missing_program) return TheHost().missing_why;
  return {};
}

Finding CheckPort(int port) {
  return {Verdict::Info, PortCheckLabel(port) + "the simulated line"};
}

std::optional<LineType> PortLineType(int) {
  const LineType type = TheHost().line.type;
  return type == LineType::Unknown ? std::nullopt : std::optional<LineType>(type);
}

std::string PortMapping() {
  return "COM1=sim COM2=sim COM3=sim COM4=sim";
}

Finding CheckLog() {
  return {Verdict::Info, "QU_LOG: the simulated log"};
}

Finding CheckConsole() {
  return {Verdict::Info, "QU_CONSOLE: the simulated screen"};
}

std::string ComspecToSet() {
  return "the simulated shell";
}

std::vector<Finding> CheckSender(std::string_view) {
  return {{Verdict::Ok, "qu_send: the simulated sender"}};
}

std::vector<Finding> CheckWhoseRights() {
  return {};
}

std::string HostSettingsHelp() {
  return "  (the simulated host has no settings)\n";
}

std::string HostDocumentsHelp() {
  return "See the simulated host.";
}

int HostFindProgram(std::string_view program, std::string& path) {
  path = std::string(program);
  return 0;
}

// The action given to OnRun plays the child. `running` is set only around it, so that SenderSays
// reaches this run and no finished one. A result other than 0 is passed on as the error and leaves
// host_run.exit_code untouched.
int HostRunProgram(HostProgram& host_run) {
  const sim::ProgramRun run{host_run.path, host_run.tail};
  TheHost().runs.push_back(run);
  sim::Log("run " + run.program + "|" + run.tail);
  TheHost().running = &host_run;
  TheHost().exit_code = 0;
  const int result = TheHost().on_run ? TheHost().on_run(run) : 0;
  TheHost().running = nullptr;
  if (StopSignal() != 0) sim::Log("stop " + run.program);
  if (result == 0) host_run.exit_code = TheHost().exit_code;
  return result;
}

// Logged as "ask" and not added to Runs. Without an OnAsk action the answer is a sender of the
// door's own version, with exit code 0.
ProgramAnswer HostAskProgram(const std::string& path, const std::string& tail, int) {
  const sim::ProgramRun run{path, tail};
  sim::Log("ask " + path + "|" + tail);
  if (TheHost().on_ask) return TheHost().on_ask(run);
  ProgramAnswer answer;
  answer.exit_code = 0;
  answer.output = "qu_send (Quorant Vyse) " + std::string(VyseVersion) + "\n";
  return answer;
}

int StopSignal() {
  const sim::Host& host = TheHost();
  return host.stop_signal != 0 && host.clock_ms >= host.stop_at_ms ? host.stop_signal : 0;
}

int TryLockFile(const ShortString& dos_path, FileLock& lock) {
  sim::Host& host = TheHost();
  const std::string path = dos_path.Str();
  if (host.lock_error != 0) return host.lock_error;
  const auto other = host.others_locks.find(path);
  if (other != host.others_locks.end() && host.clock_ms < other->second) {
    sim::Log("lock busy " + path);
    return DosError::LockViolation;
  }
  // Handles count up and are not used again before a Reset, so each lock keeps its own entry in
  // own_locks. The handle is set only on success.
  lock.handle = host.next_lock_handle++;
  host.own_locks[lock.handle] = path;
  sim::Log("lock " + path);
  return DosError::None;
}

// A negative handle means no lock is held, so a second call does nothing. The path is logged
// before its entry is erased.
void UnlockFile(FileLock& lock) {
  if (lock.handle < 0) return;
  sim::Log("unlock " + TheHost().own_locks[lock.handle]);
  TheHost().own_locks.erase(lock.handle);
  lock.handle = -1;
}
