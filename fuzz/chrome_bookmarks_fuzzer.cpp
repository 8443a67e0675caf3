// Feeds outside bytes to the reader of Chrome's "Bookmarks" file that the
// bookmark auto-import runs, then carries the tree onward as far as it goes
// without a store: written as a bookmark file and read back. Also the
// reading of Chrome's times on its own. The first byte picks the path; the
// rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "converter/converters/bookmark_sources.h"
#include "platform/text.h"

namespace {

using Bookmarks::CBookmarkNode;

constexpr int64_t kNow = 1700000000;

Bookmarks::NodeIdAssigner CountingIds() {
  auto next = std::make_shared<uint64_t>(0);
  return [next](CBookmarkNode& node) { node.set_id(text::FromUtf8(std::to_string(++*next))); };
}

size_t Walk(const CBookmarkNode& root) {
  size_t count = 0;
  std::vector<const CBookmarkNode*> stack{&root};
  while (!stack.empty()) {
    const CBookmarkNode* node = stack.back();
    stack.pop_back();
    ++count;
    if (node->is_url() && !node->children().empty()) std::abort();
    if (node->date_added() < 0) std::abort();  // times before 1970 read as 0
    for (const auto& child : node->children()) {
      if (child->parent() != node) std::abort();
      stack.push_back(child.get());
    }
  }
  return count;
}

void ReadFile(std::string_view json) {
  const auto tree = BuildChromeTree(json, CountingIds(), kNow);
  if (!tree) std::abort();
  Walk(*tree);
  const std::string written = Bookmarks::WriteBookmarkHtml(*tree);
  const auto again = Bookmarks::ParseBookmarkHtml(written, CountingIds(), kNow);
  if (!again) std::abort();
  Walk(*again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 8 == 7) {
    if (ChromeTimeToUnixSeconds(input) < 0) std::abort();
  } else {
    ReadFile(input);
  }
  return 0;
}
