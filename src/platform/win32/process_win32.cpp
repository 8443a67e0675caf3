// The current process and the programs it starts.
#include "platform/win32/win32_util.h"

#include <shellapi.h>

#include <cstdio>
#include <vector>

#include "platform/process.h"

namespace platform {
namespace {

// One argument in the form CommandLineToArgvW and the C runtime split again
// into the same text: quoted when it holds blanks or quotes (or is empty),
// with backslashes doubled only where a quote follows them.
void AppendQuoted(std::wstring& line, std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    line.append(arg.begin(), arg.end());
    return;
  }
  line.push_back(L'"');
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == u'\\') {
      ++backslashes;
      ++i;
    }
    if (i == arg.size()) {
      // The closing quote follows: every backslash is doubled.
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == u'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line.push_back(static_cast<wchar_t>(arg[i]));
  }
  line.push_back(L'"');
}

class Win32ChildProcess final : public ChildProcess {
 public:
  explicit Win32ChildProcess(HANDLE process) : process_(process) {}
  ~Win32ChildProcess() override {
    if (process_.valid()) {
      Kill();
      Wait();
    }
  }

  bool Kill() override {
    if (!process_.valid() || !::TerminateProcess(process_.get(), kKilledCode)) return false;
    killed_ = true;
    return true;
  }

  int Wait() override {
    if (!process_.valid()) return exit_code_;
    DWORD code = 0;
    if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_OBJECT_0 &&
        ::GetExitCodeProcess(process_.get(), &code) && !killed_) {
      exit_code_ = static_cast<int>(code);
    }
    process_.reset();
    return exit_code_;
  }

 private:
  static constexpr UINT kKilledCode = 1;
  win32::UniqueHandle process_;
  bool killed_ = false;
  int exit_code_ = -1;
};

}  // namespace

void TerminateCurrentProcess(int code) {
  std::fflush(nullptr);
  // Ends every thread at once, wherever it is; ExitProcess would first run
  // the modules' detach code, which a thread cut off inside a lock can block.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
  ::ExitProcess(static_cast<UINT>(code));
}

unsigned long CurrentProcessId() { return ::GetCurrentProcessId(); }

std::u16string CurrentExecutableDirectory() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      const std::wstring_view path(buf.data(), n);
      const size_t slash = path.find_last_of(L"\\/");
      return slash == std::wstring_view::npos ? std::u16string() : win32::FromWide(path.substr(0, slash));
    }
    // Truncated: try again with more room (paths are at most 32767 characters).
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

std::u16string SystemProgramPath(const std::u16string& name) {
  wchar_t folder[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return win32::FromWide(std::wstring_view(folder, n)) + u"\\" + name;
}

bool StartProgramDetached(const std::u16string& program, const std::u16string& parameters) {
  if (program.empty()) return false;
  const std::wstring file = win32::ToWide(program);
  const std::wstring params = win32::ToWide(parameters);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the start is complete when the call returns, even if this
  // process ends right after. NOZONECHECKS: no security-zone prompt.
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC | SEE_MASK_NO_CONSOLE | SEE_MASK_NOZONECHECKS;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = params.empty() ? nullptr : params.c_str();
  info.lpDirectory = nullptr;
  info.nShow = SW_HIDE;
  return ::ShellExecuteExW(&info) != FALSE;
}

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::u16string& program,
                                                  const std::vector<std::u16string>& args) {
  if (program.empty()) return nullptr;
  const std::wstring application = win32::NativePath(program);
  std::wstring line;
  AppendQuoted(line, program);
  for (const auto& a : args) {
    line.push_back(L' ');
    AppendQuoted(line, a);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line; the string owns room for it.
  if (!::CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
    return nullptr;
  }
  ::CloseHandle(info.hThread);
  return std::make_unique<Win32ChildProcess>(info.hProcess);
}

}  // namespace platform
