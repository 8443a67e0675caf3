#include "converter/converters/directory_tree.h"

#include "platform/file_system.h"

namespace {

constexpr size_t kMaxPath = 260;

}  // namespace

int CreateDirectoryTree(const std::u16string& folder) {
  if (folder.empty() || folder.size() >= kMaxPath) return 0;
  if (platform::CreateSingleDirectory(folder) || platform::DirectoryExists(folder)) return 1;
  const size_t cut = folder.find_last_of(u"\\/");
  if (cut == std::u16string::npos) return 0;
  // The parent's own result does not matter: the folder is tried once more
  // either way, and an existing parent fails creation but serves.
  CreateDirectoryTree(folder.substr(0, cut));
  platform::CreateSingleDirectory(folder);
  return 1;
}
