// The programs' entry point: a GUI-subsystem program with a wide-character
// command line.
#include "platform/win32/win32_util.h"

#include <shellapi.h>

#include <vector>

#include "platform/entry.h"

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*command_line*/, int /*show*/) {
  std::vector<std::u16string> args;
  int argc = 0;
  // The full command line, the program's own name first, split by the
  // rules every Windows program uses.
  if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(platform::win32::FromWide(argv[i]));
    ::LocalFree(argv);
  }
  return QvMain(args);
}
