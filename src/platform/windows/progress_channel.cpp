#include "platform/windows/progress_channel.h"

#include <vector>

namespace {

// A record is a short line; the pipe holds many before the sender waits.
constexpr DWORD PipeBytes = 65536;
// What the thread holds at the most; past it a sender writing without end
// is read no further, and only waits.
constexpr std::size_t HeldLimitBytes = 65536;

}  // namespace

struct ProgressChannelState {
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE thread = nullptr;
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE taken = CONDITION_VARIABLE_INIT;
  HANDLE arrived = nullptr;  // manual reset: bytes are held
  std::string held;
  bool ended = false;  // every writer has gone

  ~ProgressChannelState() {
    if (arrived != nullptr) CloseHandle(arrived);
    if (read != INVALID_HANDLE_VALUE) CloseHandle(read);
    if (thread != nullptr) CloseHandle(thread);
  }
};

namespace {

DWORD WINAPI ReadChannel(void* parameter) {
  auto* handed = static_cast<std::shared_ptr<ProgressChannelState>*>(parameter);
  const std::shared_ptr<ProgressChannelState> state = std::move(*handed);
  delete handed;
  std::vector<char> buffer(4096);
  for (;;) {
    AcquireSRWLockExclusive(&state->lock);
    while (state->held.size() >= HeldLimitBytes) {
      SleepConditionVariableSRW(&state->taken, &state->lock, INFINITE, 0);
    }
    ReleaseSRWLockExclusive(&state->lock);
    DWORD got = 0;
    const bool read =
        ReadFile(state->read, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) != 0;
    AcquireSRWLockExclusive(&state->lock);
    if (got > 0) state->held.append(buffer.data(), got);
    if (!read) state->ended = true;  // a broken pipe: every writer has gone
    if (got > 0 || !read) SetEvent(state->arrived);
    ReleaseSRWLockExclusive(&state->lock);
    if (!read) return 0;
  }
}

std::string Take(ProgressChannelState& state) {
  AcquireSRWLockExclusive(&state.lock);
  std::string bytes;
  bytes.swap(state.held);
  ResetEvent(state.arrived);
  WakeAllConditionVariable(&state.taken);
  ReleaseSRWLockExclusive(&state.lock);
  return bytes;
}

}  // namespace

bool OpenProgressChannel(ProgressChannel& channel) {
  auto state = std::make_shared<ProgressChannelState>();
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE read = INVALID_HANDLE_VALUE;
  HANDLE write = INVALID_HANDLE_VALUE;
  if (!CreatePipe(&read, &write, &inheritable, PipeBytes)) return false;
  // The door's end never reaches a child.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  state->read = read;
  state->arrived = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  auto* handed = new std::shared_ptr<ProgressChannelState>(state);
  state->thread = state->arrived == nullptr
                      ? nullptr
                      : CreateThread(nullptr, 0, ReadChannel, handed, 0, nullptr);
  if (state->thread == nullptr) {
    delete handed;
    CloseHandle(write);
    return false;
  }
  channel.child_end = write;
  channel.state = std::move(state);
  return true;
}

void ProgressChildStarted(ProgressChannel& channel) {
  if (channel.child_end != INVALID_HANDLE_VALUE) CloseHandle(channel.child_end);
  channel.child_end = INVALID_HANDLE_VALUE;
}

HANDLE ProgressArrived(const ProgressChannel& channel) {
  return channel.state != nullptr ? channel.state->arrived : nullptr;
}

std::string TakeProgressBytes(ProgressChannel& channel) {
  return channel.state != nullptr ? Take(*channel.state) : std::string();
}

std::string CloseProgressChannel(ProgressChannel& channel, DWORD limit_ms) {
  ProgressChildStarted(channel);
  if (channel.state == nullptr) return {};
  // A writer that outlives the wait (nothing the door started can, once its
  // job is closed) leaves the thread in its read: it ends with the process.
  WaitForSingleObject(channel.state->thread, limit_ms);
  std::string bytes = Take(*channel.state);
  channel.state.reset();
  return bytes;
}
