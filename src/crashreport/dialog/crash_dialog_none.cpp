/*
 * Returns an empty std::function; calling it throws, so test it first.
 */
#include "crashreport/dialog/crash_dialog.h"

std::function<bool(const CrashDialogRequest&)> CrashDialogHook() { return {}; }
