// Start-up of the programs that show dialogs.
#include "platform/win32/win32_util.h"

#include <commctrl.h>
#include <ole2.h>

#include "platform/process.h"
#include "platform/program_setup.h"

namespace platform {

void SetUpDialogProgram() {
  ::SetDllDirectoryW(L"");  // the current folder is not searched for libraries
  const std::u16string folder = CurrentExecutableDirectory();
  if (!folder.empty()) ::SetCurrentDirectoryW(win32::ToWide(folder).c_str());
  INITCOMMONCONTROLSEX icc{};
  icc.dwSize = sizeof icc;
  icc.dwICC = ICC_WIN95_CLASSES;
  ::InitCommonControlsEx(&icc);
  ::OleInitialize(nullptr);
}

void TearDownDialogProgram() { ::OleUninitialize(); }

}  // namespace platform
