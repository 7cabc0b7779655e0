// Program execution on a Windows host. COMSPEC names a Windows program (the
// system's cmd.exe unless the sysop points it at qu_shell.exe): a path is
// taken as it is, a bare name is looked up on PATH. The child inherits the
// caller's line; a serial port the door holds is handed on as an inherited
// handle through the child's QU_COMn, since no one else can open the port
// while the door has it.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos_files.h"
#include "platform/exec_host.h"
#include "platform/program.h"
#include "platform/windows/file_names.h"
#include "platform/windows/program_path.h"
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

// The door waits, as DOS does. A stop lets the program end by itself first
// (it has had the same Ctrl-C), then ends it and all it started.
void WaitForChild(HANDLE process, HANDLE job) {
  for (;;) {
    HANDLE both[2] = {process, StopEvent()};
    const bool stopping = StopSignal() != 0;
    const DWORD woke = WaitForMultipleObjects(stopping ? 1 : 2, both, FALSE,
                                              stopping ? ChildStopGraceMs : INFINITE);
    if (woke == WAIT_OBJECT_0) return;
    if (woke == WAIT_TIMEOUT) {
      if (job != nullptr) TerminateJobObject(job, 128 + StopSignal());
      TerminateProcess(process, 128 + StopSignal());
      WaitForSingleObject(process, INFINITE);
      return;
    }
  }
}

int ReportStartError(DWORD error) {
  if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) return NotEnoughMemory;
  return error == ERROR_BAD_EXE_FORMAT ? DosError::FileNotFound : DosErrorFromWin32(error, false);
}

}  // namespace

int HostFindProgram(std::string_view program, std::string& path) {
  return FindProgram(std::string(program), path);
}

int HostRunProgram(const HostProgram& run) {
  const std::string& path = run.path;
  std::wstring command_line = CommandLine(path, run.tail);
  std::vector<std::pair<std::string, std::string>> line_settings;
  AddChildLineSettings(line_settings);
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
  // The program and everything it starts go into a job of their own, so
  // that a stop ends them all and nothing outlives the run.
  const HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job != nullptr) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
  }
  PROCESS_INFORMATION child{};
  int result = 0;
  if (!CreateProcessW(Widen(path).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED, environment.data(), nullptr,
                      &startup, &child)) {
    result = ReportStartError(GetLastError());
  } else {
    if (job != nullptr) AssignProcessToJobObject(job, child.hProcess);
    ResumeThread(child.hThread);
    CloseHandle(child.hThread);
    WaitForChild(child.hProcess, job);
    CloseHandle(child.hProcess);
  }
  // Closing the job ends whatever the program left running.
  if (job != nullptr) CloseHandle(job);
  if (null_device != INVALID_HANDLE_VALUE) CloseHandle(null_device);
  ConsoleNoteChildRan();
  return result;
}
