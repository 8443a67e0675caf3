// The current process and the programs it starts.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Ends the process at once with `code`; threads still running end with it.
[[noreturn]] void TerminateCurrentProcess(int code);

// The id of the current process.
unsigned long CurrentProcessId();

// The folder that holds the running program's executable (no trailing
// separator); empty when it cannot be determined.
std::u16string CurrentExecutableDirectory();

// Starts `program` with the parameter string `parameters` (one text in the
// Windows command-line form, as ShellExecuteEx takes it) and returns without
// waiting: verb "open", no working folder, hidden window, no error UI, no
// console. The started program outlives the caller. True when it started.
//
// A program name without a folder is looked up as the shell does. On POSIX it
// is looked up beside the running executable, then along PATH; Windows tools
// the system starts have stand-ins of ours there ("robocopy.exe" is
// "qvrobocopy"), which receive the parameter string split into arguments by
// SplitCommandLine.
bool StartProgramDetached(const std::u16string& program, const std::u16string& parameters);

// The full path of a program of the system's own folder ("robocopy.exe"),
// so that starting it never picks up a file of that name from the working
// folder or the program's folder. Win32: the system folder + "\\" + name.
// POSIX: the name as it is, which StartProgramDetached maps to its stand-in.
std::u16string SystemProgramPath(const std::u16string& name);

// Splits a parameter string into arguments by the rules Windows programs
// apply to their command line: blanks separate arguments outside quotes, a
// double quote starts or ends a quoted part, 2n backslashes before a quote
// give n backslashes (the quote then counts as a quote), 2n+1 give n and a
// literal quote, "" inside quotes is a literal quote, other backslashes are
// literal.
std::vector<std::u16string> SplitCommandLine(std::u16string_view parameters);

// A program started as a child of this process, for callers that watch what
// they start (tests, tools). Not thread-safe; one owner.
class ChildProcess {
 public:
  // Starts the program at the path `program` with `args` (not counting the
  // program itself); it inherits the environment. Null when it cannot be
  // started.
  static std::unique_ptr<ChildProcess> Start(const std::u16string& program, const std::vector<std::u16string>& args);

  // Ends a child not yet waited for at once and reaps it.
  virtual ~ChildProcess() = default;
  // Ends the child at once, without letting it clean up (SIGKILL on POSIX,
  // TerminateProcess on Windows).
  virtual bool Kill() = 0;
  // Waits until the child has ended: its exit code, or -1 when it was ended
  // by Kill or a signal.
  virtual int Wait() = 0;
};

}  // namespace platform
