#include "robocopy_job.h"

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace qvrobocopy {
namespace {

bool ParseHhMm(std::u16string_view s, int& minutes) {
  if (s.size() != 4) return false;
  for (char16_t c : s) {
    if (c < u'0' || c > u'9') return false;
  }
  const int hh = (s[0] - u'0') * 10 + (s[1] - u'0');
  const int mm = (s[2] - u'0') * 10 + (s[3] - u'0');
  if (hh > 23 || mm > 59) return false;
  minutes = hh * 60 + mm;
  return true;
}

bool ParseRunHours(std::u16string_view value, RunHours& out) {
  if (value.size() != 9 || value[4] != u'-') return false;
  if (!ParseHhMm(value.substr(0, 4), out.start) || !ParseHhMm(value.substr(5), out.end)) return false;
  return out.start != out.end;
}

// "/MT", "/MT:n" with 1 <= n <= 128, and the bracketed "/MT[:n]" form.
bool IsThreadOption(std::u16string_view lower) {
  if (lower == u"/mt") return true;
  std::u16string_view n;
  if (lower.starts_with(u"/mt:")) n = lower.substr(4);
  else if (lower.starts_with(u"/mt[:") && lower.ends_with(u"]")) n = lower.substr(5, lower.size() - 6);
  else return false;
  int64_t threads = 0;
  return text::ParseInt64(n, threads) && threads >= 1 && threads <= 128;
}

void CopyFolder(const RobocopyJob& job, const std::u16string& from, const std::u16string& to, CopyResult& result,
                const std::function<bool()>& keep_going) {
  bool created = platform::DirectoryExists(to);
  auto ensure_destination = [&] {
    if (!created) created = platform::CreateDirectories(to);
    return created;
  };
  if (job.empty_subfolders) ensure_destination();
  for (const auto& entry : platform::ListDirectory(from)) {
    if (keep_going && !keep_going()) {
      result.stopped = true;
      return;
    }
    // Links are never followed: one could lead out of the source, or back
    // into it without end.
    if (entry.is_link) {
      ++result.skipped;
      continue;
    }
    const std::u16string source = from + u"\\" + entry.name;
    const std::u16string target = to + u"\\" + entry.name;
    if (entry.is_directory) {
      if (job.subfolders) CopyFolder(job, source, target, result, keep_going);
      if (result.stopped) return;
      continue;
    }
    bool wanted = false;
    for (const auto& pattern : job.patterns) wanted = wanted || MatchesPattern(entry.name, pattern);
    if (!wanted) continue;
    if (ensure_destination() && platform::CopyFileTo(source, target, /*replace=*/true)) ++result.copied;
    else ++result.failed;
  }
}

}  // namespace

bool RunHours::Contains(int minute_of_day) const {
  if (start < end) return minute_of_day >= start && minute_of_day < end;
  return minute_of_day >= start || minute_of_day < end;
}

std::optional<RobocopyJob> ParseArguments(const std::vector<std::u16string>& args, std::u16string& error) {
  // Source and destination always come first (on POSIX they begin with "/"
  // like the options do); then file patterns and options in any order.
  if (args.size() < 2 || args[0].empty() || args[1].empty()) {
    error = u"No source or destination folder specified";
    return std::nullopt;
  }
  RobocopyJob job;
  job.source = args[0];
  job.destination = args[1];
  for (size_t i = 2; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    if (arg.empty() || arg[0] != u'/') {
      job.patterns.push_back(arg);
      continue;
    }
    const std::u16string lower = text::ToLower(arg);
    RunHours hours;
    if (lower == u"/e") {
      job.subfolders = job.empty_subfolders = true;
    } else if (lower == u"/s") {
      job.subfolders = true;
    } else if (IsThreadOption(lower)) {
      // One thread does the copy; the option only says more may.
    } else if (lower.starts_with(u"/rh:") && ParseRunHours(std::u16string_view(lower).substr(4), hours)) {
      job.run_hours = hours;
    } else {
      error = u"Invalid Parameter #" + text::FromAscii(std::to_string(i + 1)) + u" : \"" + arg + u"\"";
      return std::nullopt;
    }
  }
  if (job.patterns.empty()) job.patterns.push_back(u"*.*");
  return job;
}

bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  return text::MatchesWildcard(pattern, name);
}

Clock SystemClock() {
  Clock clock;
  clock.minute_of_day = [] {
    const platform::LocalTime now = platform::LocalTimeNow();
    return now.hour * 60 + now.minute;
  };
  clock.sleep = [](int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); };
  return clock;
}

void WaitForRunHours(const RunHours& hours, const Clock& clock) {
  // The window is looked at every few seconds, so it is never missed by more
  // than that even when the clock jumps.
  constexpr int kPollSeconds = 5;
  while (!hours.Contains(clock.minute_of_day())) clock.sleep(kPollSeconds);
}

CopyResult CopyFiles(const RobocopyJob& job, const std::function<bool()>& keep_going) {
  CopyResult result;
  if (!platform::DirectoryExists(job.source)) {
    result.source_missing = true;
    return result;
  }
  // A destination in the source would be copied into itself again and
  // again; one that cannot be placed is refused the same way.
  const auto inside = platform::IsSameOrInside(job.destination, job.source);
  if (!inside || *inside) {
    result.destination_inside_source = true;
    return result;
  }
  // The destination folder itself is always made, as robocopy does.
  if (!platform::CreateDirectories(job.destination)) {
    result.failed = 1;
    return result;
  }
  CopyFolder(job, job.source, job.destination, result, keep_going);
  return result;
}

int ExitCode(const CopyResult& result) {
  if (result.source_missing || result.destination_inside_source) return 16;
  if (result.failed > 0 || result.stopped) return 8;
  return result.copied > 0 ? 1 : 0;
}

}  // namespace qvrobocopy
