// The profile copy of convertall: the legacy Chromium profile's extensions,
// their local storage and its preference file move into the new browser's
// profile at once, and robocopy.exe copies them back into the legacy profile
// shortly afterwards, so that both browser generations find them.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace driver {

struct ProfileCopyRequest {
  std::u16string source;  // the legacy profile folder
  std::u16string target;  // the new profile folder
};

// Starts CopyChromeExtensions on a worker thread recorded in WorkerThreads().
// A thread that cannot be created is ignored.
void StartProfileCopyThread(const std::u16string& source, const std::u16string& target);

// Runs the copy on the calling thread: 0, or 1 without a request. Every file
// operation and program start is best effort; failures are not reported.
int CopyChromeExtensions(std::unique_ptr<ProfileCopyRequest> request);

// The robocopy run-hours window "HHMM-HHMM" that starts one minute after
// `hour`:`minute` and ends one minute later, across midnight as the clock goes
// (10:58 gives "1059-1100", 23:58 gives "2359-0000").
std::u16string RobocopyRunHours(int hour, int minute);

// robocopy.exe's parameters for copying the folder `name` ("\\Extensions")
// from `from` into `to` with its subfolders, only within `run_hours`.
std::u16string RobocopyFolderParameters(const std::u16string& from, const std::u16string& to, const std::u16string& name,
                                        const std::u16string& run_hours);
// robocopy.exe's parameters for copying the single file `name` ("pref") from
// the folder `from` into the folder `to` at once.
std::u16string RobocopyFileParameters(const std::u16string& from, const std::u16string& to, const std::u16string& name);

// Test hooks: the program starter and the local clock the copy uses (empty
// members restore the platform's own).
struct ProfileCopyHooks {
  std::function<bool(const std::u16string& program, const std::u16string& parameters)> start_program;
  std::function<platform::LocalTime()> local_time;
};
void SetProfileCopyHooksForTesting(ProfileCopyHooks hooks);

}  // namespace driver
