// Commands and processor time on Windows.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/latin1.h"
#include "platform/process.h"

namespace orvex::platform {

namespace {

// The command interpreter: %COMSPEC%, else cmd.exe in the system folder.
std::wstring command_interpreter() {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetEnvironmentVariableW(L"COMSPEC", buffer, MAX_PATH);
  if (length > 0 && length < MAX_PATH) return buffer;
  length = GetSystemDirectoryW(buffer, MAX_PATH);
  std::wstring folder = length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : L"C:\\Windows\\System32";
  return folder + L"\\cmd.exe";
}

// A copy of a standard handle that the child inherits; null when there is
// none to give.
HANDLE inheritable(DWORD which) {
  HANDLE own = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

}  // namespace

int run_shell_command(const std::string& command_line) {
  std::fflush(nullptr);
  // "/S /C" followed by the line in quotes: cmd takes off exactly those two
  // quotes and runs the rest as it stands, quotes of its own included
  // (plain "/C" strips quotes by rules that depend on the line).
  const std::wstring interpreter = command_interpreter();
  std::wstring line = L"\"" + interpreter + L"\" /S /C \"" + latin1_to_wide(command_line) + L"\"";

  STARTUPINFOW startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process;
  ZeroMemory(&process, sizeof process);
  const bool started = CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &startup, &process) != 0;
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  if (!started) return -1;
  CloseHandle(process.hThread);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  if (!GetExitCodeProcess(process.hProcess, &status)) status = static_cast<DWORD>(-1);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

std::string document_opener() { return "start"; }

bool shell_wants_backslashes() { return true; }

std::string quote_for_shell(const std::string& text) {
  // Windows file names cannot hold a double quote, so wrapping is enough.
  if (!text.empty() && text.find_first_of(" \t&|<>^()%!,;=") == std::string::npos) return text;
  return "\"" + text + "\"";
}

double user_cpu_time() {
  FILETIME creation, exit, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user)) return 0;
  ULARGE_INTEGER ticks;
  ticks.LowPart = user.dwLowDateTime;
  ticks.HighPart = user.dwHighDateTime;
  return static_cast<double>(ticks.QuadPart) / 1e7;
}

}  // namespace orvex::platform
