// Feeds outside bytes to the Netscape bookmark-file reader the HTML importer
// runs, then carries the tree onward as the exporter would: written out and
// read back. Also the entity decoding on its own against the writer's
// escaping. The first byte picks the path; the rest is the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "platform/text.h"

namespace {

using Bookmarks::CBookmarkNode;

// A fixed clock and ids counted up from 1: every run of an input is the same.
constexpr int64_t kNow = 1700000000;

Bookmarks::NodeIdAssigner CountingIds() {
  auto next = std::make_shared<uint64_t>(0);
  return [next](CBookmarkNode& node) { node.set_id(text::FromUtf8(std::to_string(++*next))); };
}

// Reads every field of every node, without recursion.
size_t Walk(const CBookmarkNode& root) {
  size_t count = 0;
  std::vector<const CBookmarkNode*> stack{&root};
  while (!stack.empty()) {
    const CBookmarkNode* node = stack.back();
    stack.pop_back();
    ++count;
    if (node->is_url() && !node->children().empty()) std::abort();  // a bookmark never holds children
    (void)node->title().size();
    (void)node->url().size();
    (void)node->date_added();
    for (const auto& child : node->children()) {
      if (child->parent() != node) std::abort();
      stack.push_back(child.get());
    }
  }
  return count;
}

void ReadFile(std::string_view bytes) {
  const auto tree = Bookmarks::ParseBookmarkHtml(bytes, CountingIds(), kNow);
  if (!tree) std::abort();
  Walk(*tree);
  // Onward: what the exporter writes of it reads back as a tree again.
  const std::string written = Bookmarks::WriteBookmarkHtml(*tree);
  const auto again = Bookmarks::ParseBookmarkHtml(written, CountingIds(), kNow);
  if (!again) std::abort();
  Walk(*again);
}

void Entities(std::string_view text) {
  (void)Bookmarks::DecodeHtmlEntities(text);
  // The decoder undoes the writer's escaping.
  if (Bookmarks::DecodeHtmlEntities(Bookmarks::EscapeHtmlTitle(text)) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 8 == 7) {
    Entities(input);
  } else {
    ReadFile(input);
  }
  return 0;
}
