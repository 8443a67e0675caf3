/*
 * Lists the entries of one folder that match a wildcard, with write times in Windows file time,
 * and replaces %NAME% in a text by environment values.
 */
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/file_search.h"
#include "platform/posix/environment_posix.h"
#include "platform/text.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kUnixEpochAsFileTime = 116444736000000000;

}  // namespace

std::vector<FoundFile> FindFiles(const std::u16string& folder, const std::u16string& pattern) {
  std::vector<FoundFile> out;
  std::error_code ec;
  // A folder that cannot be opened yields no entries, so the result is empty.
  for (const auto& e : fs::directory_iterator(posix::Resolve(folder), ec)) {
    const std::u16string name = text::FromUtf8(e.path().filename().string());
    if (!text::MatchesWildcard(pattern, name)) continue;
    struct stat st {};
    // stat follows links: a link to a folder counts as a folder, and a dangling link is left out.
    if (::stat(e.path().c_str(), &st) != 0) continue;
    FoundFile f;
    f.name = name;
    f.is_directory = S_ISDIR(st.st_mode);
    // Counts in 100 ns units: 1 s and 500 ns add 10000005.
    f.last_write_time = kUnixEpochAsFileTime + static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 +
                        static_cast<int64_t>(st.st_mtim.tv_nsec) / 100;
    out.push_back(std::move(f));
  }
  return out;
}

std::u16string ExpandEnvironmentText(std::u16string_view in) {
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    const size_t open = in.find(u'%', i);
    const size_t close = open == std::u16string_view::npos ? open : in.find(u'%', open + 1);
    if (close == std::u16string_view::npos) {
      out.append(in.substr(i));
      break;
    }
    out.append(in.substr(i, open - i));
    const std::u16string_view name = in.substr(open + 1, close - open - 1);
    // "%%" names no variable and stays as it is.
    const char* value = name.empty() ? nullptr : std::getenv(text::ToUtf8(name).c_str());
    if (value != nullptr) {
      out += text::FromUtf8(value);
      i = close + 1;
    } else {
      out.append(in.substr(open, close - open + 1));  // left as it is
      // The closing % is used up too: with A unset, "%A%B%" stays whole and B is not looked up.
      i = close + 1;
    }
  }
  return out;
}

}  // namespace platform
