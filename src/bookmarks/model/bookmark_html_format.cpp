#include "bookmarks/model/bookmark_html_format.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "bookmarks/model/byte_text.h"
#include "platform/text.h"

namespace Bookmarks {
namespace {

constexpr std::string_view kHeader =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
    "<!-- This is an automatically generated file.\r\n"
    "     It will be read and overwritten.\r\n"
    "     DO NOT EDIT! -->\r\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
    "<TITLE>Bookmarks</TITLE>\r\n"
    "<H1>Bookmarks</H1>\r\n"
    "<DL><p>\r\n";
constexpr std::string_view kEol = "\r\n";
constexpr size_t kIndentStep = 4;

// ADD_DATE values outside 0..2^32 are not trusted as dates.
constexpr int64_t kLatestDate = 4294967296LL;
// A title is read across at most this many line breaks.
constexpr size_t kMaxTitleLineBreaks = 64;

// Items deeper than the model nests folders itself keep this indentation:
// readers ignore it, and it would otherwise grow with the square of a deep
// tree's depth.
constexpr size_t kMaxIndent = 100 * kIndentStep;

void WriteFolderStart(const CBookmarkNode& node, const std::string& pad, std::string& out) {
  out += pad;
  out += "<DT><H3 ADD_DATE=\"" + std::to_string(node.date_added()) + "\">";
  out += EscapeHtmlTitle(text::ToUtf8(node.title()));
  out += "</H3>";
  out += kEol;
  out += pad;
  out += "<DL><p>";
  out += kEol;
}

void WriteFolderEnd(const std::string& pad, std::string& out) {
  out += pad;
  out += "</DL><p>";
  out += kEol;
}

void WriteBookmark(const CBookmarkNode& node, const std::string& pad, std::string& out) {
  // The address is an attribute value, which HTML readers decode: an
  // ampersand is written as an entity too, or "&not_x" or "&amp;" in an
  // address would come back as other characters (every reader of these
  // files, ours included, decodes "&amp;"). Angle brackets go as entities
  // as well: line-based readers end an item at the first "</A>" on its line
  // and start one at "<DT>", also inside an attribute.
  std::string href;
  for (char c : text::ToUtf8(node.url())) {
    switch (c) {
      case '"': href += "&quot;"; break;
      case '&': href += "&amp;"; break;
      case '<': href += "&lt;"; break;
      case '>': href += "&gt;"; break;
      default: href.push_back(c);
    }
  }
  out += pad;
  out += "<DT><A HREF=\"" + href + "\" ADD_DATE=\"" + std::to_string(node.date_added()) + "\">";
  out += EscapeHtmlTitle(text::ToUtf8(node.title()));
  out += "</A>";
  out += kEol;
}

// The children of `root`, each folder with its block, depth first.
// Iterative: a tree loaded from a store may nest far deeper than the stack.
void WriteItems(const CBookmarkNode& root, std::string& out) {
  struct Frame {
    const CBookmarkNode* folder;
    size_t indent;        // of the folder's own lines
    size_t child_indent;  // of its children's
    size_t next = 0;
  };
  std::vector<Frame> stack{{&root, 0, kIndentStep}};
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.folder->child_count()) {
      const size_t indent = frame.indent;
      const bool is_root = stack.size() == 1;
      stack.pop_back();
      if (!is_root) WriteFolderEnd(std::string(indent, ' '), out);
      continue;
    }
    const CBookmarkNode& child = *frame.folder->GetChild(frame.next++);
    const size_t indent = frame.child_indent;
    if (!child.is_folder()) {
      WriteBookmark(child, std::string(indent, ' '), out);
      continue;
    }
    WriteFolderStart(child, std::string(indent, ' '), out);
    stack.push_back({&child, indent, std::min(indent + kIndentStep, kMaxIndent)});
  }
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Tags and attribute names are matched without regard to case: browsers
// write them in either.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiUpper(s[i]) != AsciiUpper(prefix[i])) return false;
  }
  return true;
}

size_t FindNoCase(std::string_view s, std::string_view needle, size_t from = 0) {
  if (needle.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + needle.size() <= s.size(); ++i) {
    if (StartsWithNoCase(s.substr(i), needle)) return i;
  }
  return std::string_view::npos;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The attributes of a tag as (NAME, value) pairs; names upper-cased, values
// raw (entities still in them). A value runs from its opening double quote
// to the next one.
std::vector<std::pair<std::string, std::string_view>> ParseAttributes(std::string_view s) {
  std::vector<std::pair<std::string, std::string_view>> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    const size_t name_start = i;
    while (i < s.size() && !IsBlank(s[i]) && s[i] != '=') ++i;
    std::string name;
    for (size_t k = name_start; k < i; ++k) name.push_back(AsciiUpper(s[k]));
    if (i >= s.size() || s[i] != '=') {
      if (i == name_start) ++i;  // stray character
      continue;
    }
    ++i;  // '='
    if (i < s.size() && s[i] == '"') {
      const size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) break;  // no closing quote: no value
      out.emplace_back(std::move(name), s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      const size_t value_start = i;
      while (i < s.size() && !IsBlank(s[i])) ++i;
      out.emplace_back(std::move(name), s.substr(value_start, i - value_start));
    }
  }
  return out;
}

std::optional<std::string_view> Attribute(const std::vector<std::pair<std::string, std::string_view>>& attributes,
                                          std::string_view name) {
  for (const auto& [n, v] : attributes) {
    if (n == name) return v;
  }
  return std::nullopt;
}

int64_t ReadDate(const std::vector<std::pair<std::string, std::string_view>>& attributes, int64_t now) {
  int64_t date = 0;
  if (auto raw = Attribute(attributes, "ADD_DATE")) {
    if (!text::ParseInt64(text::FromUtf8(TrimBlanks(*raw)), date)) date = 0;
  }
  if (date < 0 || date > kLatestDate) date = 0;
  return date == 0 ? now : date;
}

// One item line, "<DT><H3 attributes>title</H3>" or "<DT><A ...>title</A>".
struct ItemLine {
  std::vector<std::pair<std::string, std::string_view>> attributes;
  std::string_view raw_title;
};

// Where the opening tag of an item line ends: the first ">" outside a quoted
// attribute value; npos when there is none (quotes that do not pair up).
size_t OpeningTagEnd(std::string_view line, size_t from) {
  bool quoted = false;
  for (size_t i = from; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == '>' && !quoted) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::optional<ItemLine> ParseItemLine(std::string_view line, std::string_view open, std::string_view close) {
  if (!StartsWithNoCase(line, open)) return std::nullopt;
  // Files written before addresses escaped "<" and ">" (and other tools'
  // files) can hold "</A>" inside the address: the end tag is looked for
  // after the opening tag when that can be told.
  if (const size_t tag_end = OpeningTagEnd(line, open.size()); tag_end != std::string_view::npos) {
    const size_t end = FindNoCase(line, close, tag_end + 1);
    if (end != std::string_view::npos) {
      ItemLine item;
      item.attributes = ParseAttributes(line.substr(open.size(), tag_end - open.size()));
      item.raw_title = line.substr(tag_end + 1, end - tag_end - 1);
      return item;
    }
  }
  const size_t end = FindNoCase(line, close, open.size());
  if (end == std::string_view::npos) return std::nullopt;
  const size_t gt = line.substr(0, end).rfind('>');
  if (gt == std::string_view::npos || gt < open.size()) return std::nullopt;
  ItemLine item;
  item.attributes = ParseAttributes(line.substr(open.size(), gt - open.size()));
  item.raw_title = line.substr(gt + 1, end - gt - 1);
  return item;
}

// The lines after `lines[at]` that belong to its item: an item line whose
// title holds line breaks (browsers keep them in titles and write them as
// they stand) closes on a later line. 0 when the line is complete, is no
// item, or a list or another item starts before its closing tag.
size_t TitleContinuationLines(const std::vector<std::string_view>& lines, size_t at) {
  std::string_view line = TrimBlanks(lines[at]);
  while (StartsWithNoCase(line, "<HR>")) line = TrimBlanks(line.substr(4));
  std::string_view close;
  if (StartsWithNoCase(line, "<DT><A")) {
    close = "</A>";
  } else if (StartsWithNoCase(line, "<DT><H3")) {
    close = "</H3>";
  } else {
    return 0;
  }
  // Item lines usually end with their closing tag: no search then.
  if (line.size() >= close.size() && StartsWithNoCase(line.substr(line.size() - close.size()), close)) return 0;
  if (FindNoCase(line, close) != std::string_view::npos) return 0;
  for (size_t k = 1; k <= kMaxTitleLineBreaks && at + k < lines.size(); ++k) {
    const std::string_view next = TrimBlanks(lines[at + k]);
    for (std::string_view tag : {"<DT>", "<DL>", "</DL>", "<HR>", "<DD>"}) {
      if (StartsWithNoCase(next, tag)) return 0;
    }
    if (FindNoCase(next, close) != std::string_view::npos) return k;
  }
  return 0;
}

class HtmlTreeReader {
 public:
  HtmlTreeReader(const NodeIdAssigner& assign_id, int64_t now) : assign_id_(assign_id), now_(now) {
    root_ = std::make_unique<CBookmarkNode>(std::u16string());
    root_->set_id(CBookmarkNode::kRootId);
    current_ = root_.get();
  }

  void ReadLine(std::string_view line, size_t index) {
    line = TrimBlanks(line);
    while (StartsWithNoCase(line, "<HR>")) line = TrimBlanks(line.substr(4));
    if (index == 0 && line.substr(0, 3) == "\xEF\xBB\xBF") {
      utf8_ = true;
      line = TrimBlanks(line.substr(3));
    }
    if (DetectCharset(line)) return;
    if (StartsWithNoCase(line, "<DL>")) {
      stack_.push_back(current_);
      return;
    }
    if (StartsWithNoCase(line, "</DL>")) {
      if (!stack_.empty()) {
        current_ = stack_.back();
        stack_.pop_back();
      }
      return;
    }
    if (auto folder = ParseItemLine(line, "<DT><H3", "</H3>")) {
      AddFolder(*folder);
      return;
    }
    if (auto bookmark = ParseItemLine(line, "<DT><A", "</A>")) AddBookmark(*bookmark);
  }

  std::unique_ptr<CBookmarkNode> Finish() { return std::move(root_); }

 private:
  // A META line naming the charset sets it and is consumed.
  bool DetectCharset(std::string_view line) {
    if (!StartsWithNoCase(line, "<META")) return false;
    if (line.find("CONTENT=\"") == std::string_view::npos && line.find("content=\"") == std::string_view::npos) {
      return false;
    }
    const size_t at = FindNoCase(line, "charset=");
    if (at == std::string_view::npos) return false;
    const size_t start = at + 8;
    const size_t stop = line.find('"', start);
    std::string charset(line.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start));
    std::transform(charset.begin(), charset.end(), charset.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    if (charset == "utf-8") utf8_ = true;
    return true;
  }

  std::u16string Text(std::string_view raw) const { return BytesToText(DecodeHtmlEntities(raw), utf8_); }

  void AddFolder(const ItemLine& line) {
    if (stack_.empty()) return;  // outside every list: dropped
    const std::u16string title = Text(line.raw_title);
    if (title.empty()) {
      // An untitled folder is not made; the list that follows belongs to the
      // enclosing folder, so its items land there and not in a sibling.
      current_ = stack_.back();
      return;
    }
    auto folder = std::make_unique<CBookmarkNode>(std::u16string());
    folder->set_title(title);
    folder->set_date_added(ReadDate(line.attributes, now_));
    if (assign_id_) assign_id_(*folder);
    current_ = stack_.back()->Append(std::move(folder));
  }

  void AddBookmark(const ItemLine& line) {
    if (stack_.empty()) return;
    if (Attribute(line.attributes, "FEEDURL")) return;  // feeds are not bookmarks
    const auto href = Attribute(line.attributes, "HREF");
    if (!href) return;
    std::u16string url = Text(*href);
    if (url.empty()) return;
    auto bookmark = std::make_unique<CBookmarkNode>(url);
    bookmark->set_title(Text(line.raw_title));
    bookmark->set_date_added(ReadDate(line.attributes, now_));
    if (assign_id_) assign_id_(*bookmark);
    stack_.back()->Append(std::move(bookmark));
  }

  const NodeIdAssigner& assign_id_;
  const int64_t now_;
  std::unique_ptr<CBookmarkNode> root_;
  CBookmarkNode* current_ = nullptr;     // not owned
  std::vector<CBookmarkNode*> stack_;    // not owned; containers of open lists
  bool utf8_ = false;
};

}  // namespace

std::string EscapeHtmlTitle(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string DecodeHtmlEntities(std::string_view in) {
  if (in.find('&') == std::string_view::npos) return std::string(in);
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&#39;", '\''}, {"&apos;", '\''}};
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != '&') {
      out.push_back(in[i++]);
      continue;
    }
    bool done = false;
    for (const auto& [entity, c] : kNamed) {
      if (in.substr(i, entity.size()) == entity) {
        out.push_back(c);
        i += entity.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    // Numeric references, "&#NNN;" or "&#xHH;", as other tools write them.
    if (in.substr(i, 2) == "&#") {
      size_t k = i + 2;
      const bool hex = k < in.size() && (in[k] == 'x' || in[k] == 'X');
      if (hex) ++k;
      uint32_t code = 0;
      size_t digits = 0;
      while (k < in.size() && digits < 8) {
        const char c = in[k];
        int v = -1;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (hex && c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') v = c - 'A' + 10;
        if (v < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        ++k;
        ++digits;
      }
      if (digits > 0 && k < in.size() && in[k] == ';' && code > 0 && code <= 0x10FFFF &&
          !(code >= 0xD800 && code <= 0xDFFF)) {
        std::u16string utf16;
        if (code >= 0x10000) {
          utf16.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
          utf16.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
          utf16.push_back(static_cast<char16_t>(code));
        }
        out += text::ToUtf8(utf16);
        i = k + 1;
        continue;
      }
    }
    out.push_back(in[i++]);
  }
  return out;
}

std::string WriteBookmarkHtml(const CBookmarkNode& root) {
  std::string out(kHeader);
  WriteItems(root, out);
  out += "</DL><p>";
  out += kEol;
  return out;
}

std::unique_ptr<CBookmarkNode> ParseBookmarkHtml(std::string_view bytes, const NodeIdAssigner& assign_id,
                                                 int64_t now) {
  const std::string content = ToTextModeLineEnds(bytes);
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= content.size()) {
    size_t stop = content.find('\n', start);
    if (stop == std::string::npos) stop = content.size();
    lines.emplace_back(content.data() + start, stop - start);
    start = stop + 1;
  }
  HtmlTreeReader reader(assign_id, now);
  size_t index = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    std::string_view line = lines[i];
    if (const size_t more = TitleContinuationLines(lines, i); more > 0) {
      // The lines lie one after the other in `content`: one view spans them,
      // the breaks between them included.
      const char* end = lines[i + more].data() + lines[i + more].size();
      line = std::string_view(lines[i].data(), static_cast<size_t>(end - lines[i].data()));
      i += more;
    }
    reader.ReadLine(line, index++);
  }
  return reader.Finish();
}

}  // namespace Bookmarks
