// Searching a folder by a name pattern, with the entries' last-write times,
// and expanding environment variables in texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FoundFile {
  std::u16string name;
  bool is_directory = false;
  // Last write, in 100-nanosecond units since 1601-01-01 UTC (a FILETIME).
  int64_t last_write_time = 0;
};

// The entries of `folder` whose names match `pattern` ("*" and "?"
// wildcards), without "." and "..". Windows matches as FindFirstFileW does
// (short names included); POSIX matches the name without regard to case.
std::vector<FoundFile> FindFiles(const std::u16string& folder, const std::u16string& pattern);

// Replaces each "%NAME%" by the environment variable's value; unknown names
// and a lone "%" stay as they are (as ExpandEnvironmentStringsW does).
std::u16string ExpandEnvironmentText(std::u16string_view text);

}  // namespace platform
