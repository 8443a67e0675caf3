// The legacy bookmark file "bookmark_v2".
#include <map>
#include <string>

#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/text.h"

namespace legacyprofile {
namespace {

// Works byte by byte on UTF-8, where the bytes of a multi-byte character never equal an ASCII one.
// "A & <B>" becomes "A &amp; &lt;B&gt;".
std::string XmlAttribute(const std::u16string& value) {
  std::string out;
  for (char c : text::ToUtf8(value)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace

bool WriteLegacyBookmarks(const std::u16string& folder, const std::vector<LegacyBookmark>& items) {
  // Children by parent id, in the order given; written depth first without
  // recursion so that deep trees cannot exhaust the stack.
  std::map<std::u16string, std::vector<const LegacyBookmark*>> children;
  // The lists point into items, and std::map keeps its nodes in place, so the pointers held by the
  // frames stay valid.
  for (const auto& item : items) children[item.parent_id].push_back(&item);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<bookmarks>\r\n";
  struct Frame {
    const std::vector<const LegacyBookmark*>* list;
    size_t next;
  };
  std::vector<Frame> stack;
  if (auto top = children.find(u""); top != children.end()) stack.push_back({&top->second, 0});
  while (!stack.empty()) {
    // A reference into the vector: the push_back at the end of the loop may move the frames, so
    // next is advanced before it and frame is not used after it.
    Frame& frame = stack.back();
    if (frame.next >= frame.list->size()) {
      stack.pop_back();
      // The top list belongs to no item, so there is nothing to close when the last frame goes.
      if (!stack.empty()) xml += "</children></item>\r\n";
      continue;
    }
    const LegacyBookmark& item = *(*frame.list)[frame.next++];
    xml += "<item id=\"" + XmlAttribute(item.id) + "\" name=\"" + XmlAttribute(item.name) + "\" parentid=\"" +
           XmlAttribute(item.parent_id) + "\" url=\"" + XmlAttribute(item.url.empty() ? u"(null)" : item.url) +
           "\" faviconurl=\"\" type=\"" + (item.url.empty() || item.url == u"(null)" ? "1" : "0") +
           "\" addtime=\"" + std::to_string(item.add_time) + "\" accesscount=\"0\"";
    const auto sub = children.find(item.id);
    // An empty id would find the top list itself and descend into it without end.
    if (sub == children.end() || item.id.empty()) {
      xml += "/>\r\n";
      continue;
    }
    xml += "><children>\r\n";
    stack.push_back({&sub->second, 0});
  }
  xml += "</bookmarks>\r\n";
  return platform::CreateDirectories(folder) && platform::WriteWholeFile(folder + u"\\bookmark_v2", xml);
}

std::vector<LegacyBookmark> GenerateLegacyBookmarks(size_t count) {
  std::vector<LegacyBookmark> out;
  out.reserve(count);
  constexpr size_t kPerFolder = 40;
  constexpr int64_t kFirstDate = 1400000000;
  std::u16string folder_id;
  std::u16string outer_id;
  // Starts out full, so that the first entry is a folder for the pages to go into.
  size_t in_folder = kPerFolder;
  for (size_t i = 0; out.size() < count; ++i) {
    const std::u16string id = text::FromAscii(std::to_string(i + 1));
    // A folder and its 40 pages take 41 entries, so folders fall on i = 0, 41, 82, 123 and 164. Of
    // these, 0 and 164 divide by 4; at 0 there is no outer folder yet, so 164 is the first to
    // nest, inside the folder with id 124.
    if (in_folder >= kPerFolder) {
      // Every fourth folder nests inside the one before it.
      const bool nested = !outer_id.empty() && i % 4 == 0;
      out.push_back({id, nested ? outer_id : u"", text::FromAscii("Folder " + std::to_string(i)), u"",
                     kFirstDate + static_cast<int64_t>(i)});
      if (!nested) outer_id = id;
      folder_id = id;
      in_folder = 0;
      continue;
    }
    // 7919 shares no factor with 5000, so 5000 consecutive values of i give different host
    // numbers. For i = 1 the host is "host2919.example.com".
    const std::string host = "host" + std::to_string((i * 7919) % 5000) + ".example" + (i % 3 ? ".com" : ".org");
    out.push_back({id, folder_id, text::FromAscii("Page " + std::to_string(i) + " on " + host),
                   text::FromAscii("https://" + host + "/path/" + std::to_string(i) + "?q=" + std::to_string(i % 97)),
                   kFirstDate + static_cast<int64_t>(i) * 60});
    ++in_folder;
  }
  return out;
}

}  // namespace legacyprofile
