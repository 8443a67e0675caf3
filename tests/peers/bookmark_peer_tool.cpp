// Drives our bookmark-file code for the peer test, trees as JSON:
//   bookmark_peer_tool write-html TREE.json OUT.html   our Netscape export
//   bookmark_peer_tool read-html IN.html               our Netscape import
//   bookmark_peer_tool read-chrome Bookmarks           our Chrome reader
// A tree is {"title", "date", "url"} for a bookmark and {"title", "date",
// "children": [...]} for a folder; the root is a folder. The readers date
// undated nodes 0, so that a lost date shows.
#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "converter/converters/bookmark_sources.h"
#include "platform/text.h"

namespace {

using Bookmarks::CBookmarkNode;
using nlohmann::json;

std::optional<std::string> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::unique_ptr<CBookmarkNode> FromJson(const json& j) {
  const bool folder = j.contains("children");
  auto node = std::make_unique<CBookmarkNode>(folder ? std::u16string() : text::FromUtf8(j.at("url").get<std::string>()));
  node->set_title(text::FromUtf8(j.value("title", std::string())));
  node->set_date_added(j.value("date", int64_t{0}));
  if (folder) {
    for (const auto& child : j.at("children")) node->Append(FromJson(child));
  }
  return node;
}

// Recursive both ways: the peer trees are a few levels deep.
json ToJson(const CBookmarkNode& node) {
  json j = {{"title", text::ToUtf8(node.title())}, {"date", node.date_added()}};
  if (node.is_folder()) {
    j["children"] = json::array();
    for (const auto& child : node.children()) j["children"].push_back(ToJson(*child));
  } else {
    j["url"] = text::ToUtf8(node.url());
  }
  return j;
}

int Usage() {
  std::cerr << "usage: bookmark_peer_tool write-html TREE.json OUT.html | read-html FILE | read-chrome FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const auto input = ReadFile(argv[2]);
  if (!input) {
    std::cerr << "bookmark_peer_tool: cannot read " << argv[2] << "\n";
    return 1;
  }
  if (command == "write-html" && argc == 4) {
    const json tree = json::parse(*input, nullptr, false);
    if (tree.is_discarded()) {
      std::cerr << "bookmark_peer_tool: not JSON: " << argv[2] << "\n";
      return 1;
    }
    std::ofstream out(argv[3], std::ios::binary);
    out << Bookmarks::WriteBookmarkHtml(*FromJson(tree));
    return out.good() ? 0 : 1;
  }
  std::unique_ptr<CBookmarkNode> root;
  if (command == "read-html" && argc == 3) {
    root = Bookmarks::ParseBookmarkHtml(*input, nullptr, 0);
  } else if (command == "read-chrome" && argc == 3) {
    root = BuildChromeTree(*input, nullptr, 0);
  } else {
    return Usage();
  }
  std::cout << ToJson(*root).dump(1) << "\n";
  return 0;
}
