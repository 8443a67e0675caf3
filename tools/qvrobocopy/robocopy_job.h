// The POSIX stand-in for robocopy.exe: the part of robocopy's command line and
// behaviour that the migration tool uses.
//
//   qvrobocopy SOURCE DEST [FILE...] [/E] [/S] [/MT[:n]] [/rh:HHMM-HHMM]
//
// SOURCE and DEST always come first.
//
// Copies the files of SOURCE that match one of the FILE patterns (wildcards
// "*" and "?", without regard to case; "*.*" when none is given) into DEST,
// created as needed; with /E also every subfolder (empty ones too), with /S
// the subfolders that hold something. /MT is accepted (the copy runs on one
// thread). With /rh the copy waits until the local time lies within the run
// hours (the end excluded; a window may cross midnight), copies while the
// window lasts and stops at its end. Files are always overwritten. Links
// (symbolic links, junctions) are never followed nor copied. A destination
// that is the source or lies inside it is refused.
//
// Exit codes as robocopy's: 0 nothing copied, 1 files copied, 8 some copies
// failed or the window ended first, 16 a bad parameter, a missing source
// folder or a destination inside the source (nothing done).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvrobocopy {

// A daily window of minutes since midnight, [start, end); may wrap midnight.
struct RunHours {
  int start = 0;
  int end = 0;

  bool Contains(int minute_of_day) const;
  bool operator==(const RunHours&) const = default;
};

struct RobocopyJob {
  std::u16string source;
  std::u16string destination;
  std::vector<std::u16string> patterns;  // never empty after parsing
  bool subfolders = false;
  bool empty_subfolders = false;
  std::optional<RunHours> run_hours;
};

// Parses the arguments (without the program name). nullopt, with `error` set,
// on a missing source or destination, an unknown option or a malformed value.
std::optional<RobocopyJob> ParseArguments(const std::vector<std::u16string>& args, std::u16string& error);

// Whether `name` matches the file pattern (Windows rules: "*.*" is every name).
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern);

// The clock the wait for the run hours reads and sleeps by.
struct Clock {
  std::function<int()> minute_of_day;   // local time, 0..1439
  std::function<void(int seconds)> sleep;
};
Clock SystemClock();

// Returns once the clock's time lies within `hours`.
void WaitForRunHours(const RunHours& hours, const Clock& clock);

struct CopyResult {
  int copied = 0;
  int failed = 0;
  int skipped = 0;  // links left out
  bool source_missing = false;
  bool destination_inside_source = false;
  bool stopped = false;  // keep_going said no before the copy was complete
};

// Copies what `job` names (without waiting for its run hours). Before each
// entry it asks `keep_going` (when given) and stops when that says no.
CopyResult CopyFiles(const RobocopyJob& job, const std::function<bool()>& keep_going = {});

int ExitCode(const CopyResult& result);

}  // namespace qvrobocopy
