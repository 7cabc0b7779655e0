// Program execution on a Windows host. COMSPEC names a Windows program (the
// system's cmd.exe unless the sysop points it at qu_shell.exe): a path is
// taken as it is, a bare name is looked up on PATH. The child inherits the
// caller's line; a serial port the door holds is handed on as an inherited
// handle through the child's QU_COMn, since no one else can open the port
// while the door has it.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/common/transfer_progress.h"
#include "platform/dos_files.h"
#include "platform/exec_host.h"
#include "platform/program.h"
#include "platform/windows/file_names.h"
#include "platform/windows/program_path.h"
#include "platform/windows/progress_channel.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/windows_host.h"

namespace {

// DOS: not enough memory to start the program.
constexpr int NotEnoughMemory = 8;
// A child that a stop finds running has this long to end by itself before
// it is ended.
constexpr DWORD ChildStopGraceMs = 5000;

int FindProgram(const std::string& program, std::string& path) {
  if (program.empty()) return DosError::FileNotFound;
  if (program.find_first_of("\\/:") != std::string::npos) {
    path = WithProgramSuffix(program);
  } else {
    path = FindOnPath(program);
  }
  return path.empty() ? DosError::FileNotFound : 0;
}

// This process's environment block with `overrides` put in.
std::wstring ChildEnvironment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      entries.emplace_back(entry);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : overrides) {
    const std::wstring prefix = Widen(name) + L"=";
    std::erase_if(entries, [&](const std::wstring& entry) {
      return entry.size() >= prefix.size() &&
             CompareStringOrdinal(entry.data(), static_cast<int>(prefix.size()), prefix.data(),
                                  static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
    });
    entries.push_back(prefix + Widen(value));
  }
  std::wstring block;
  for (const std::wstring& entry : entries) {
    block += entry;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

// How long the sender's last records may take to come through once the
// program and everything it started have ended.
constexpr DWORD ProgressDrainMs = 2000;

void PassOnProgress(HostProgram& run, ProgressChannel& progress) {
  const std::string bytes = TakeProgressBytes(progress);
  if (!bytes.empty() && run.take_progress) run.take_progress(bytes, GetTickCount64());
}

// The door waits, as DOS does, taking the sender's progress as it comes. A
// stop lets the program end by itself first (it has had the same Ctrl-C),
// then ends it and all it started.
void WaitForChild(HANDLE process, HANDLE job, HostProgram& run, ProgressChannel& progress) {
  bool grace_started = false;
  DWORD grace_until = 0;
  for (;;) {
    const bool stopping = StopSignal() != 0;
    if (stopping && !grace_started) {
      grace_started = true;
      grace_until = GetTickCount() + ChildStopGraceMs;
    }
    HANDLE waits[3] = {process};
    DWORD count = 1;
    if (!stopping) waits[count++] = StopEvent();
    if (const HANDLE arrived = ProgressArrived(progress)) waits[count++] = arrived;
    DWORD wait_ms = INFINITE;
    if (stopping) {
      const DWORD now = GetTickCount();
      wait_ms = static_cast<LONG>(grace_until - now) > 0 ? grace_until - now : 0;
    }
    const DWORD woke = WaitForMultipleObjects(count, waits, FALSE, wait_ms);
    if (woke == WAIT_OBJECT_0) return;
    if (woke == WAIT_TIMEOUT) {
      if (job != nullptr) TerminateJobObject(job, 128 + StopSignal());
      TerminateProcess(process, 128 + StopSignal());
      WaitForSingleObject(process, INFINITE);
      return;
    }
    if (woke >= WAIT_OBJECT_0 && woke < WAIT_OBJECT_0 + count &&
        waits[woke - WAIT_OBJECT_0] == ProgressArrived(progress)) {
      PassOnProgress(run, progress);
    }
  }
}

// The program and everything it starts go into a job of their own, so that
// a stop ends them all and nothing outlives the run; nullptr when Windows
// gives no job.
HANDLE KillOnCloseJob() {
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  return job;
}

int ReportStartError(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return NotEnoughMemory;
  return error == ERROR_BAD_EXE_FORMAT ? DosError::FileNotFound : DosErrorFromWin32(error, false);
}

}  // namespace

int HostFindProgram(std::string_view program, std::string& path) {
  return FindProgram(std::string(program), path);
}

int HostRunProgram(HostProgram& run) {
  const std::string& path = run.path;
  std::wstring command_line = CommandLine(path, run.tail);
  std::vector<std::pair<std::string, std::string>> line_settings;
  AddChildLineSettings(line_settings);
  // The sender's progress, and its word that it has read its list, come
  // back on a pipe whose end it inherits (through cmd.exe or qu_shell.exe);
  // without one, an empty setting leaves it no stale handle to write to.
  ProgressChannel progress;
  const bool channel = OpenProgressChannel(progress);
  line_settings.emplace_back(
      std::string(ProgressHandleVariable),
      channel ? std::to_string(reinterpret_cast<std::uintptr_t>(progress.child_end)) : "");
  std::wstring environment = ChildEnvironment(line_settings);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  const HANDLE line_input = ChildLineInput();
  startup.hStdInput = line_input != nullptr ? line_input : GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE null_device = INVALID_HANDLE_VALUE;
  if (ConsoleStderrIsLine()) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    null_device = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &inheritable, OPEN_EXISTING, 0, nullptr);
    startup.hStdError = null_device;
  }
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  const HANDLE job = KillOnCloseJob();
  PROCESS_INFORMATION child{};
  int result = 0;
  if (!CreateProcessW(Widen(path).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(), nullptr,
                      &startup, &child)) {
    result = ReportStartError(GetLastError());
  } else {
    if (job != nullptr) AssignProcessToJobObject(job, child.hProcess);
    ProgressChildStarted(progress);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForChild(child.hProcess, job, run, progress);
    DWORD code = 0;
    if (GetExitCodeProcess(child.hProcess, &code) && code != STILL_ACTIVE) {
      run.exit_code = static_cast<int>(code);
    }
    CloseHandle(child.hProcess);
  }
  // Closing the job ends whatever the program left running, and with it the
  // last writer of the progress pipe: what it wrote before comes through.
  if (job != nullptr) CloseHandle(job);
  const std::string last = CloseProgressChannel(progress, ProgressDrainMs);
  if (!last.empty() && run.take_progress) run.take_progress(last, GetTickCount64());
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  ConsoleNoteChildRan();
  return result;
}

namespace {

// Takes what a pipe holds now, keeping the first AnswerLimitBytes.
void TakeWaiting(HANDLE pipe, std::string& into) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) return;
    char buffer[1024];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) ||
        got == 0) {
      return;
    }
    const std::size_t room = AnswerLimitBytes - std::min(into.size(), AnswerLimitBytes);
    into.append(buffer, std::min<std::size_t>(got, room));
  }
}

// How often the wait looks at the answer's pipes: a program that writes
// more than they hold goes on once they are read.
constexpr DWORD AnswerLookMs = 20;

}  // namespace

ProgramAnswer HostAskProgram(const std::string& path, const std::string& tail, int limit_ms) {
  ProgramAnswer answer;
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE out_read = nullptr;
  HANDLE out_write = nullptr;
  HANDLE err_read = nullptr;
  HANDLE err_write = nullptr;
  if (!CreatePipe(&out_read, &out_write, &inheritable, 65536)) {
    answer.start_error = ReportStartError(GetLastError());
    return answer;
  }
  if (!CreatePipe(&err_read, &err_write, &inheritable, 65536)) {
    answer.start_error = ReportStartError(GetLastError());
    CloseHandle(out_read);
    CloseHandle(out_write);
    return answer;
  }
  SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  const HANDLE null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inheritable, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_input;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  std::wstring command_line = CommandLine(path, tail);
  const HANDLE job = KillOnCloseJob();
  PROCESS_INFORMATION child{};
  if (!CreateProcessW(Widen(path).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &child)) {
    answer.start_error = ReportStartError(GetLastError());
  } else {
    if (job != nullptr) AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_ms);
    for (;;) {
      const bool ended = WaitForSingleObject(child.hProcess, AnswerLookMs) == WAIT_OBJECT_0;
      TakeWaiting(out_read, answer.output);
      TakeWaiting(err_read, answer.errors);
      if (ended) break;
      if (GetTickCount64() >= deadline) {
        answer.timed_out = true;
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, INFINITE);
        break;
      }
    }
    DWORD code = 0;
    if (!answer.timed_out && GetExitCodeProcess(child.hProcess, &code)) {
      answer.exit_code = static_cast<int>(code);
    }
    CloseHandle(child.hProcess);
  }
  if (job != nullptr) CloseHandle(job);
  for (HANDLE handle : {out_read, out_write, err_read, err_write, null_input}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return answer;
}
