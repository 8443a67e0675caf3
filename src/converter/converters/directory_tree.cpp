#include "converter/converters/directory_tree.h"

#include "converter/driver/debug_switch.h"
#include "platform/file_system.h"

namespace {

constexpr size_t kMaxPath = 260;

}  // namespace

int CreateDirectoryTree(const std::u16string& folder) {
  if (folder.empty()) return 0;
  if (folder.size() >= kMaxPath) {
    // The conversion stops here; say why, or it would end without a trace.
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"CreateDirectoryTree: the path is %d characters long, longer than Windows allows: %s\r\n",
                  static_cast<int>(folder.size()), folder);
    return 0;
  }
  if (platform::CreateSingleDirectory(folder) || platform::DirectoryExists(folder)) return 1;
  const size_t cut = folder.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return 0;
  // The parent's own result does not matter: the folder is tried once more
  // either way, and an existing parent fails creation but serves.
  CreateDirectoryTree(folder.substr(0, cut));
  platform::CreateSingleDirectory(folder);
  return 1;
}
