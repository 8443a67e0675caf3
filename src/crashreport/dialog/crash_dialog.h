// The crash dialog as the run flow's hook. Windows builds show
// CBugWarningDlg; builds without a window system have no dialog: the hook is
// empty and every run behaves as a silent one.
#pragma once

#include <functional>

#include "crashreport/run_flow.h"

std::function<bool(const CrashDialogRequest&)> CrashDialogHook();
