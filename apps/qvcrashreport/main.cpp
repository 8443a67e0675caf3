#include <memory>

#include "crashreport/bsod/blue_screen.h"
#include "crashreport/dialog/crash_dialog.h"
#include "crashreport/run_flow.h"
#include "crashreport/upload/crash_upload.h"
#include "platform/entry.h"
#include "platform/process.h"
#include "platform/program_setup.h"
#include "process_system.h"

int QvMain(const std::vector<std::u16string>& args) {
  int code = kExitNoRun;
  // The barrier of the program: whatever throws, the run ends as one that
  // could not report, and the crashed process's event is signalled on the
  // way out (RunReporter's own barrier and the event's guard see to it).
  try {
    platform::SetUpDialogProgram();
    const std::unique_ptr<platform::RemoteProcessSystem> system = MakeProcessSystem();
    if (system) {
      // The upload thread, the dialog and the blue-screen mode plug in here.
      CrashReportHooks hooks;
      hooks.upload = &UploadThreadProc;
      hooks.blue_screen = [] { return RunBlueScreenReport(); };
      hooks.dialog = CrashDialogHook();  // empty without a window system: silent
      code = RunReporter(args, *system, hooks);
    }
  } catch (...) {
    code = kExitNoRun;
  }
  try {
    platform::TearDownDialogProgram();
  } catch (...) {
  }
  // An upload still running after its bounded wait does not keep the program alive.
  if (UploadThreadOutstanding()) platform::TerminateCurrentProcess(code);
  return code;
}
