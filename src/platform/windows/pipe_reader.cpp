#include "platform/windows/pipe_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/windows/windows_host.h"

namespace {

// One read's worth: a few of the door's bursts.
constexpr DWORD ChunkBytes = 4096;
// The most held for the line before the thread stops reading: the pipe's
// own buffer then holds the BBS back, as a full UART holds back a modem.
constexpr std::size_t HeldLimitBytes = 16384;
// The child's pipe holds all that can be held at the hand-over, so that
// passing it on never waits for the child.
constexpr DWORD RelayPipeBytes = 65536;
// Giving the line back: a read that has not begun when it is cancelled
// begins afterwards, so the cancel is tried again a few times.
constexpr int StopTries = 20;
constexpr DWORD StopTryMs = 5;

}  // namespace

struct PipeReaderState {
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE thread = nullptr;
  SRWLOCK lock = SRWLOCK_INIT;
  // The thread waits for room here; the end of a relay waits for the
  // thread's write to the child.
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  // Manual reset: set while bytes are held or the far end has gone.
  HANDLE data_event = nullptr;
  std::string held;
  bool gone = false;
  bool stopping = false;
  // While a child runs: its pipe, both ends (the read end is kept so that
  // what the child leaves unread can be taken back).
  HANDLE relay_write = INVALID_HANDLE_VALUE;
  HANDLE relay_read = INVALID_HANDLE_VALUE;
  bool relay_busy = false;  // the thread is writing to relay_write

  ~PipeReaderState() {
    if (data_event != nullptr) CloseHandle(data_event);
  }
};

namespace {

class Locked {
 public:
  explicit Locked(PipeReaderState& state) : state_(state) { AcquireSRWLockExclusive(&state_.lock); }
  ~Locked() { ReleaseSRWLockExclusive(&state_.lock); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  PipeReaderState& state_;
};

bool WriteAll(HANDLE pipe, const char* bytes, std::size_t count) {
  while (count > 0) {
    DWORD put = 0;
    if (!WriteFile(pipe, bytes, static_cast<DWORD>(count), &put, nullptr) || put == 0) return false;
    bytes += put;
    count -= put;
  }
  return true;
}

// All that the child's pipe still holds.
void TakeBack(HANDLE pipe, std::string& into) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    std::vector<char> buffer(available);
    DWORD got = 0;
    if (!ReadFile(pipe, buffer.data(), available, &got, nullptr) || got == 0) return;
    into.append(buffer.data(), got);
  }
}

// After a read of nothing. A Linux pipe under wine reads nothing at its
// end; a Windows pipe reads nothing when the far end wrote nothing, and at
// its end fails instead (a broken pipe), which asking it shows.
bool StillOpen(HANDLE pipe) {
  DWORD available = 0;
  return PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) != 0;
}

// With the lock held: the caller is gone, and a child on the line is told.
void NoteGone(PipeReaderState& state) {
  state.gone = true;
  if (state.relay_write != INVALID_HANDLE_VALUE) {
    CloseHandle(state.relay_write);
    state.relay_write = INVALID_HANDLE_VALUE;
  }
  SetEvent(state.data_event);
}

DWORD WINAPI ReadPipe(void* parameter) {
  auto* handed = static_cast<std::shared_ptr<PipeReaderState>*>(parameter);
  const std::shared_ptr<PipeReaderState> state = std::move(*handed);
  delete handed;
  std::vector<char> buffer(ChunkBytes);
  AcquireSRWLockExclusive(&state->lock);
  for (;;) {
    while (!state->stopping && state->relay_write == INVALID_HANDLE_VALUE &&
           state->held.size() >= HeldLimitBytes) {
      SleepConditionVariableSRW(&state->changed, &state->lock, INFINITE, 0);
    }
    if (state->stopping) break;
    ReleaseSRWLockExclusive(&state->lock);
    DWORD got = 0;
    const bool read = ReadFile(state->read, buffer.data(), ChunkBytes, &got, nullptr) &&
                      (got > 0 || StillOpen(state->read));
    AcquireSRWLockExclusive(&state->lock);
    if (got == 0 && read) continue;
    if (!read) {
      // The end of the pipe, a broken pipe, or a read cancelled as the line
      // was given back: nothing more comes from it.
      NoteGone(*state);
      break;
    }
    if (state->relay_write != INVALID_HANDLE_VALUE) {
      const HANDLE child = state->relay_write;
      state->relay_busy = true;
      ReleaseSRWLockExclusive(&state->lock);
      const bool passed = WriteAll(child, buffer.data(), got);
      AcquireSRWLockExclusive(&state->lock);
      state->relay_busy = false;
      WakeAllConditionVariable(&state->changed);
      if (passed) continue;
    }
    state->held.append(buffer.data(), got);
    SetEvent(state->data_event);
  }
  ReleaseSRWLockExclusive(&state->lock);
  return 0;
}

}  // namespace

bool PipeReader::Start(HANDLE read) {
  auto state = std::make_shared<PipeReaderState>();
  state->read = read;
  state->data_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (state->data_event == nullptr) return false;
  auto* handed = new std::shared_ptr<PipeReaderState>(state);
  state->thread = CreateThread(nullptr, 0, ReadPipe, handed, 0, nullptr);
  if (state->thread == nullptr) {
    delete handed;
    return false;
  }
  state_ = std::move(state);
  return true;
}

PipeReader::Result PipeReader::Take(std::uint8_t* into, std::size_t capacity, DWORD wait_ms,
                                    std::size_t& got) {
  got = 0;
  if (state_ == nullptr) return Result::Gone;
  PipeReaderState& state = *state_;
  const HANDLE waits[2] = {state.data_event, StopEvent()};
  WaitForMultipleObjects(2, waits, FALSE, wait_ms);
  Locked locked(state);
  got = std::min(capacity, state.held.size());
  std::memcpy(into, state.held.data(), got);
  state.held.erase(0, got);
  if (state.held.empty() && !state.gone) ResetEvent(state.data_event);
  if (got > 0) {
    WakeAllConditionVariable(&state.changed);
    return Result::Data;
  }
  return state.gone && state.held.empty() ? Result::Gone : Result::Nothing;
}

HANDLE PipeReader::StartRelay() {
  if (state_ == nullptr) return nullptr;
  PipeReaderState& state = *state_;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE child_end = nullptr;
  HANDLE door_end = nullptr;
  if (!CreatePipe(&child_end, &door_end, &inheritable, RelayPipeBytes)) return nullptr;
  // Only the read end goes to the child: a child holding the write end would
  // never see the caller hang up.
  SetHandleInformation(door_end, HANDLE_FLAG_INHERIT, 0);
  Locked locked(state);
  // What arrived after the door last read is the child's, as it would have
  // been had the child read the pipe itself; it goes ahead of what comes.
  WriteAll(door_end, state.held.data(), state.held.size());
  state.held.clear();
  if (!state.gone) ResetEvent(state.data_event);
  WakeAllConditionVariable(&state.changed);
  state.relay_read = child_end;
  if (state.gone) {
    CloseHandle(door_end);
  } else {
    state.relay_write = door_end;
  }
  return child_end;
}

void PipeReader::EndRelay() {
  if (state_ == nullptr) return;
  PipeReaderState& state = *state_;
  std::string back;
  HANDLE relay_read = INVALID_HANDLE_VALUE;
  {
    Locked locked(state);
    if (state.relay_read == INVALID_HANDLE_VALUE) return;
    relay_read = state.relay_read;
    state.relay_read = INVALID_HANDLE_VALUE;
    const HANDLE relay_write = state.relay_write;
    state.relay_write = INVALID_HANDLE_VALUE;
    // A write the thread has begun finishes once the pipe has room: what the
    // pipe holds is taken back until it has.
    while (state.relay_busy) {
      ReleaseSRWLockExclusive(&state.lock);
      TakeBack(relay_read, back);
      AcquireSRWLockExclusive(&state.lock);
      if (state.relay_busy) SleepConditionVariableSRW(&state.changed, &state.lock, 1, 0);
    }
    if (relay_write != INVALID_HANDLE_VALUE) CloseHandle(relay_write);
  }
  TakeBack(relay_read, back);
  CloseHandle(relay_read);
  Locked locked(state);
  state.held.insert(0, back);
  if (!state.held.empty()) SetEvent(state.data_event);
}

void PipeReader::Stop() {
  if (state_ == nullptr) return;
  EndRelay();
  PipeReaderState& state = *state_;
  {
    Locked locked(state);
    state.stopping = true;
    WakeAllConditionVariable(&state.changed);
  }
  for (int i = 0; i < StopTries; ++i) {
    if (WaitForSingleObject(state.thread, 0) == WAIT_OBJECT_0) break;
    CancelSynchronousIo(state.thread);
    WaitForSingleObject(state.thread, StopTryMs);
  }
  CloseHandle(state.thread);
  state_.reset();
}
