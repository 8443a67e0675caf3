#include "bookmarks/model/bookmark_io.h"

#include "platform/clock.h"
#include "platform/file_system.h"

namespace Bookmarks {

bool CBookmarkHtmlExporter::Export(const std::u16string& path) {
  const CBookmarkNode* root = root_();
  const std::string content = root ? WriteBookmarkHtml(*root) : WriteBookmarkHtml(CBookmarkNode(std::u16string()));
  // Written beside the target and renamed over it, so that a reader never
  // sees half a file; a write that fails (a full disk) leaves the previous
  // export as it was.
  return platform::WriteFileAtomic(path, content);
}

std::unique_ptr<CBookmarkNode> CBookmarkHtmlImporter::Import(const std::u16string& path) {
  const auto bytes = platform::ReadWholeFile(path);
  if (!bytes) return nullptr;
  return ParseBookmarkHtml(*bytes, assign_id_, platform::NowUnixSeconds());
}

}  // namespace Bookmarks
