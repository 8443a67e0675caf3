/*
 * Finds the bookmarks of Chrome or Internet Explorer on this machine, builds them into a detached
 * tree of nodes and imports that tree into the bookmark store. The registry and the known folders
 * give the source; Chrome's JSON document or the Favorites folder is then walked below a fresh
 * root. AutoImportBookmarks drives these steps and turns to Internet Explorer only when Chrome is
 * not installed. Depth limits and entry budgets bound the walks, because their input comes from
 * outside the program. The tree builders answer unusable input with a root that has no items, not
 * with null.
 */
#include "converter/converters/bookmark_sources.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/byte_text.h"
#include "converter/driver/debug_switch.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/json_limits.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

using Bookmarks::CBookmarkNode;
using Bookmarks::NodeIdAssigner;

constexpr char16_t kChromeKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\chrome.exe";
constexpr char16_t kIeKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr char16_t kBookmarksFile[] = u"Bookmarks";

// Fixed-size path buffers of the browser registry: a longer result is not taken.
constexpr size_t kPathBuffer = 260;
// Folders nest at most this deep in the model; deeper input is not walked.
constexpr size_t kMaxNesting = Bookmarks::kMaxDepth;
// A "Bookmarks" file nested deeper than this is refused before the JSON
// library builds it (its document costs many times the file's size per
// level): more than twice the nesting of the deepest tree the model keeps,
// which takes two levels per folder (the folder and its children).
constexpr size_t kMaxChromeJsonNesting = 512;
// Seconds between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDelta = 11644473600LL;

// A missing key, a missing value, a value of another type and a text of 260 or more units all give
// the same empty text, so callers need a single test for "not found". The longest text taken has
// 259 units, which leaves room for a terminating zero in such a buffer.
std::u16string ReadRegistryText(platform::RegRoot root, const char16_t* key, const std::u16string& name) {
  auto k = platform::OpenRegistryKey(root, key, platform::RegAccess::kRead);
  if (!k) return {};
  const auto value = k->QueryValue(name);
  if (!value || value->type != platform::RegType::kString) return {};
  std::u16string s = value->AsString();
  return s.size() < kPathBuffer ? s : std::u16string();
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

std::unique_ptr<CBookmarkNode> NewRoot() {
  auto root = std::make_unique<CBookmarkNode>(std::u16string());
  root->set_title(kImportRootTitle);
  return root;
}

std::u16string JsonText(const nlohmann::json& node, const char* key) {
  const auto it = node.find(key);
  if (it == node.end() || !it->is_string()) return {};
  return text::FromUtf8(it->get_ref<const std::string&>());
}

// Takes the date as a string of digits or as a number. A missing, malformed or negative date, and
// one not after 1970, comes back from the conversion as 0 and is replaced by `now`.
int64_t JsonDate(const nlohmann::json& node, int64_t now) {
  const auto it = node.find("date_added");
  int64_t seconds = 0;
  if (it != node.end()) {
    if (it->is_string()) {
      seconds = ChromeTimeToUnixSeconds(it->get_ref<const std::string&>());
    } else if (it->is_number_unsigned() || it->is_number_integer()) {
      seconds = ChromeTimeToUnixSeconds(std::to_string(it->get<int64_t>()));
    }
  }
  return seconds == 0 ? now : seconds;
}

void AddChromeNode(CBookmarkNode& parent, const nlohmann::json& node, const NodeIdAssigner& assign_id, int64_t now,
                   size_t depth) {
  // The top folders are passed with depth 1, so a node at depth kMaxNesting is still added and its
  // children are not. A node left out here takes its whole subtree with it.
  if (!node.is_object() || node.empty() || depth > kMaxNesting) return;
  const auto type = node.find("type");
  if (type == node.end() || !type->is_string()) return;
  const std::string& kind = type->get_ref<const std::string&>();
  if (kind == "url") {
    const std::u16string url = JsonText(node, "url");
    if (url.empty()) return;  // a bookmark without an address would read back as a folder
    auto bookmark = std::make_unique<CBookmarkNode>(url);
    bookmark->set_title(JsonText(node, "name"));
    bookmark->set_date_added(JsonDate(node, now));
    // The assigner may be empty, in which case the node keeps the id it was constructed with. It
    // sees the node with title and date set, but before the node has a parent.
    if (assign_id) assign_id(*bookmark);
    parent.Append(std::move(bookmark));
  } else if (kind == "folder") {
    auto folder = std::make_unique<CBookmarkNode>(std::u16string());
    folder->set_title(JsonText(node, "name"));
    folder->set_date_added(JsonDate(node, now));
    if (assign_id) assign_id(*folder);
    // Append takes over the node, so `folder` is empty afterwards and the children must be added
    // through the returned pointer.
    CBookmarkNode* added = parent.Append(std::move(folder));
    const auto children = node.find("children");
    if (children != node.end() && children->is_array()) {
      for (const auto& child : *children) AddChromeNode(*added, child, assign_id, now, depth + 1);
    }
  }
}

// Lets BuildChromeTree leave out a top folder that would be empty; a missing or non-array
// "children" counts as empty too.
bool HasChildren(const nlohmann::json& node) {
  if (!node.is_object()) return false;
  const auto children = node.find("children");
  return children != node.end() && children->is_array() && !children->empty();
}

// `budget` is the number of entries still to be looked at; the walk ends
// when it runs out.
void ScanFavoritesFolder(const std::u16string& folder, CBookmarkNode& parent, const NodeIdAssigner& assign_id,
                         int64_t now, size_t depth, size_t& budget) {
  if (depth > kMaxNesting || !platform::DirectoryExists(folder)) return;
  for (const auto& entry : platform::ListDirectory(folder)) {
    if (budget == 0) return;
    // All levels share one budget through the reference, and each entry looked at costs one, even
    // a link or a file that is no shortcut. With a budget of 2, the third entry met anywhere in
    // the tree ends the walk.
    --budget;
    const std::u16string path = folder + u"\\" + entry.name;
    // A link or junction to a folder may lead back up the tree: never entered.
    if (entry.is_directory && entry.is_link) continue;
    if (entry.is_directory) {
      auto sub = std::make_unique<CBookmarkNode>(std::u16string());
      sub->set_title(entry.name);
      sub->set_date_added(now);
      if (assign_id) assign_id(*sub);
      // The folder joins its parent before its contents are scanned, so it stays in the tree when
      // it holds no shortcut or when the budget runs out inside it.
      ScanFavoritesFolder(path, *parent.Append(std::move(sub)), assign_id, now, depth + 1, budget);
      continue;
    }
    // Internet Explorer names its shortcuts ".url"; other spellings are not its own.
    const std::u16string_view name(entry.name);
    // The length is tested first because size() - 4 would wrap around for a shorter name and make
    // substr throw.
    if (name.size() < 4 || name.substr(name.size() - 4) != u".url") continue;
    const auto bytes = platform::ReadRegularFile(path);
    // A file that cannot be read and a shortcut without an address both end as an empty text and
    // are passed over alike.
    const std::u16string url = bytes ? ReadInternetShortcut(*bytes) : std::u16string();
    if (url.empty()) continue;  // a bookmark without an address would read back as a folder
    auto bookmark = std::make_unique<CBookmarkNode>(url);
    bookmark->set_title(name.substr(0, name.size() - 4));
    bookmark->set_date_added(now);
    if (assign_id) assign_id(*bookmark);
    parent.Append(std::move(bookmark));
  }
}

// Folds only the letters a to z, by hand, so the result does not depend on the locale and bytes of
// UTF-8 sequences are compared as they are.
bool StartsWithAsciiNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    char b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

bool IsBrowserInstalled(int browser) {
  using platform::RegAccess;
  using platform::RegRoot;
  if (browser == kBrowserChrome) {
    // Chrome can be installed for the whole machine or for one user, so either registry root is
    // enough.
    return platform::OpenRegistryKey(RegRoot::kLocalMachine, kChromeKey, RegAccess::kRead) ||
           platform::OpenRegistryKey(RegRoot::kCurrentUser, kChromeKey, RegAccess::kRead);
  }
  if (browser == kBrowserInternetExplorer) {
    return platform::OpenRegistryKey(RegRoot::kLocalMachine, kIeKey, RegAccess::kRead) != nullptr;
  }
  return false;
}

std::u16string GetBrowserInstallPath(int browser) {
  using platform::RegRoot;
  if (browser == kBrowserChrome) {
    // The machine-wide entry wins; the user's own is read only when the first gives no usable
    // text.
    std::u16string path = ReadRegistryText(RegRoot::kLocalMachine, kChromeKey, u"Path");
    if (path.empty()) path = ReadRegistryText(RegRoot::kCurrentUser, kChromeKey, u"Path");
    return path;
  }
  if (browser == kBrowserInternetExplorer) {
    // The empty name asks for the key's default value, which holds the program's full path,
    // sometimes in quotes. The quotes go first, then the file name and the separator before it:
    // "C:\IE\iexplore.exe" has cut at 6 and gives "C:\IE".
    std::u16string program = ReadRegistryText(RegRoot::kLocalMachine, kIeKey, u"");
    if (program.size() >= 2 && program.front() == u'"' && program.back() == u'"') {
      program = program.substr(1, program.size() - 2);
    }
    size_t cut = program.size();
    while (cut > 0 && !IsSeparator(program[cut - 1])) --cut;
    // Without any separator there is no folder to name, and the result is empty.
    return cut > 0 ? program.substr(0, cut - 1) : std::u16string();
  }
  return {};
}

// Works on the text alone and never asks the file system. "C:\App\Application\..\User Data"
// becomes "C:\App\User Data": the ".." removes "Application", and "User Data" follows with its own
// separator.
std::u16string CollapseParentReferences(const std::u16string& path) {
  // Components with the separator that came before each.
  std::vector<std::pair<char16_t, std::u16string>> parts;
  size_t start = 0;
  char16_t separator = 0;
  // Runs one step past the last character, so that the final component is stored like those that
  // end at a separator.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && !IsSeparator(path[i])) continue;
    std::u16string component = path.substr(start, i - start);
    // The first component, such as a drive, is never removed: "C:\..\x" stays as it is. A ".."
    // that was kept is not removed by the next one either.
    if (component == u".." && parts.size() > 1 && parts.back().second != u"..") {
      parts.pop_back();
    } else if (!(component == u"." && !parts.empty())) {
      parts.emplace_back(separator, std::move(component));
    }
    separator = i < path.size() ? path[i] : 0;
    start = i + 1;
  }
  std::u16string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The first component has no separator before it. A path that starts with one has an empty
    // first component, so its leading separator still comes out here.
    if (i > 0) out.push_back(parts[i].first);
    out += parts[i].second;
  }
  return out;
}

// Returns false both when the name is not found and when the budget runs out. `out` is written
// only on success, and names are compared with regard to case.
bool FindFileRecursive(const std::u16string& folder, const std::u16string& name, std::u16string& out,
                       size_t entry_budget) {
  // Explicit stack, entries in listing order, folders entered where met.
  struct Level {
    std::u16string folder;
    std::vector<platform::DirEntry> entries;
    size_t next = 0;
  };
  if (!platform::DirectoryExists(folder)) return false;
  std::vector<Level> stack;
  stack.push_back({folder, platform::ListDirectory(folder), 0});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next >= level.entries.size()) {
      stack.pop_back();
      continue;
    }
    const platform::DirEntry entry = level.entries[level.next++];
    if (entry_budget == 0) return false;
    --entry_budget;
    const std::u16string path = level.folder + u"\\" + entry.name;
    if (entry.is_directory && entry.is_link) continue;  // may lead back up the tree
    if (!entry.is_directory) {
      if (entry.name == name) {
        out = path;
        return true;
      }
    } else if (stack.size() <= kMaxNesting) {
      // `level` refers into the stack and may dangle once this push moves the storage. That is why
      // `path` is built before it and each round fetches the top again.
      stack.push_back({path, platform::ListDirectory(path), 0});
    }
  }
  return false;
}

// An empty result means there is no source to read. For Chrome, places near the registered install
// folder are tried before the usual one, and at each place the default profile's file comes before
// a search through all of "User Data".
std::u16string GetBookmarkSourcePath(int browser) {
  if (browser == kBrowserInternetExplorer) {
    std::u16string favorites;
    return platform::GetKnownFolder(platform::KnownFolder::kFavorites, favorites) ? favorites : std::u16string();
  }
  if (browser != kBrowserChrome) return {};
  std::u16string local;
  if (!platform::GetKnownFolder(platform::KnownFolder::kLocalAppData, local)) return {};
  const std::u16string usual = local + u"\\Google\\Chrome\\Application";
  const std::u16string default_file = local + u"\\Google\\Chrome\\User Data\\Default\\" + kBookmarksFile;
  const std::u16string install = GetBrowserInstallPath(kBrowserChrome);
  std::u16string found;
  if (install != usual) {
    // An install folder "D:\Chrome\Application" leads to "D:\Chrome\User Data\Default\Bookmarks".
    const std::u16string beside = CollapseParentReferences(install + u"\\..\\User Data\\Default\\Bookmarks");
    // An empty install path also lands in this branch. The path built from it would start at the
    // root of the current drive, so both tries are left out then.
    if (!install.empty() && platform::FileExists(beside)) return beside;
    if (!install.empty() &&
        FindFileRecursive(CollapseParentReferences(install + u"\\..\\User Data"), kBookmarksFile, found)) {
      return found;
    }
    if (platform::FileExists(default_file)) return default_file;
    if (FindFileRecursive(CollapseParentReferences(usual + u"\\..\\User Data"), kBookmarksFile, found)) return found;
    // Here the usual path is returned even though no file was found there, so a caller must be
    // ready for the read to fail.
    return default_file;
  }
  if (platform::FileExists(default_file)) return default_file;
  if (FindFileRecursive(CollapseParentReferences(install + u"\\..\\User Data"), kBookmarksFile, found)) return found;
  return {};
}

// Chrome counts microseconds from 1601. "12644473600000000" is 12644473600 seconds, less the
// 11644473600 up to 1970, which gives 1000000000. The value 0 stands for every text that yields no
// usable time.
int64_t ChromeTimeToUnixSeconds(std::string_view text) {
  // The largest 64-bit number has 20 digits, so a longer text is refused at once; a text of 20
  // digits can still overflow and is checked digit by digit.
  if (text.empty() || text.size() > 20) return 0;
  uint64_t micros = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const uint64_t next = micros * 10 + static_cast<uint64_t>(c - '0');
    // After a wrap, next / 10 is at most a tenth of the 64-bit range while micros is above it or
    // the sum has restarted near zero, so the two differ.
    if (next / 10 != micros) return 0;  // overflow
    micros = next;
  }
  // Dividing first brings the value well within the signed range before the cast and the
  // subtraction.
  const int64_t seconds = static_cast<int64_t>(micros / 1000000) - kEpochDelta;
  return seconds > 0 ? seconds : 0;
}

std::unique_ptr<CBookmarkNode> BuildChromeTree(std::string_view json, const NodeIdAssigner& assign_id, int64_t now) {
  auto root = NewRoot();
  if (!platform::JsonNestingWithin(json, kMaxChromeJsonNesting)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"Chrome bookmarks nested deeper than %u levels: not imported\r\n", kMaxChromeJsonNesting);
    return root;
  }
  // Exceptions are switched off: malformed text gives a discarded value, which is not an object,
  // and the next line returns the bare root.
  const nlohmann::json doc = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (!doc.is_object()) return root;
  const auto roots = doc.find("roots");
  if (roots == doc.end() || !roots->is_object()) return root;
  // The bookmark bar comes first and is added even when empty; the other two top folders appear
  // only when they have children.
  if (const auto bar = roots->find("bookmark_bar"); bar != roots->end()) AddChromeNode(*root, *bar, assign_id, now, 1);
  for (const char* name : {"other", "synced"}) {
    const auto node = roots->find(name);
    if (node != roots->end() && HasChildren(*node)) AddChromeNode(*root, *node, assign_id, now, 1);
  }
  return root;
}

std::unique_ptr<CBookmarkNode> BuildFavoritesTree(const std::u16string& folder, const NodeIdAssigner& assign_id,
                                                  int64_t now, size_t entry_budget) {
  auto root = NewRoot();
  // The walk counts this copy down, so entry_budget keeps the figure for the message.
  size_t budget = entry_budget;
  ScanFavoritesFolder(folder, *root, assign_id, now, 1, budget);
  if (budget == 0) driver::Log(u"BuildFavoritesTree: more than %s entries below %s, the rest is left out\r\n",
                               text::FromAscii(std::to_string(entry_budget)), folder);
  return root;
}

std::u16string ReadInternetShortcut(std::string_view raw) {
  // The marker searched for below contains a bare line feed, so the line ends are converted before
  // the search.
  std::string content = Bookmarks::ToTextModeLineEnds(raw);
  // Text that is not valid UTF-8 is read in the system code page and converted, so everything
  // after this works on UTF-8.
  if (!Bookmarks::IsValidUtf8(content)) content = text::ToUtf8(text::FromSystemCodePage(content));
  constexpr std::string_view kMarker = "[InternetShortcut]\nURL=";
  std::string url;
  if (const size_t at = content.find(kMarker); at != std::string::npos) {
    const size_t start = at + kMarker.size();
    // When no line feed follows, find gives npos and the length becomes huge; substr cuts it at
    // the end of the text, so an address on the last line is taken whole.
    url = content.substr(start, content.find('\n', start) - start);
  } else {
    // Other writers put further keys before URL= or spell the names in
    // another case: the first URL= line of the section.
    bool in_section = false;
    size_t start = 0;
    while (start < content.size()) {
      size_t stop = content.find('\n', start);
      if (stop == std::string::npos) stop = content.size();
      std::string_view line(content.data() + start, stop - start);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
      if (!line.empty() && line.front() == '[') {
        // Each section header sets this anew, so a URL= line in a different section is ignored.
        in_section = StartsWithAsciiNoCase(line, "[InternetShortcut]");
      } else if (in_section && StartsWithAsciiNoCase(line, "URL=")) {
        url = std::string(line.substr(4));
        break;
      }
      // Steps over the line feed. After a last line without one, start passes the end of the text
      // and the loop stops.
      start = stop + 1;
    }
  }
  while (!url.empty() && (url.back() == '\r' || url.back() == ' ')) url.pop_back();
  return text::FromUtf8(url);
}

void AutoImportBookmarks() {
  const bool chrome = IsBrowserInstalled(kBrowserChrome);
  if (!chrome && !IsBrowserInstalled(kBrowserInternetExplorer)) return;
  // Nodes receive their ids while the tree is being built, before the store sees them.
  const NodeIdAssigner assign = [](CBookmarkNode& node) { Bookmarks::AssignNodeId(&node); };
  const int64_t now = platform::NowUnixSeconds();
  std::unique_ptr<CBookmarkNode> tree;
  if (chrome) {
    const std::u16string path = GetBookmarkSourcePath(kBrowserChrome);
    // Without a source the function leaves before the import, and the store is not touched.
    if (path.empty()) return;
    const auto bytes = platform::ReadRegularFile(path);
    // A file that cannot be read is treated as empty text: the tree is then a root without items,
    // and it still goes through the import below.
    tree = BuildChromeTree(bytes ? std::string_view(*bytes) : std::string_view(), assign, now);
    driver::Log(u"AutoImportBookmarks: Chrome bookmarks from %s\r\n", path);
  } else {
    const std::u16string folder = GetBookmarkSourcePath(kBrowserInternetExplorer);
    if (folder.empty()) return;
    tree = BuildFavoritesTree(folder, assign, now);
    driver::Log(u"AutoImportBookmarks: Internet Explorer favorites from %s\r\n", folder);
  }
  size_t refused = 0;
  // The tree stays owned here; the import gets a plain pointer. A failure is logged without
  // returning, so the refused items are still reported and the model is still released.
  if (!Bookmarks::ImportMigratedTree(0, tree.get(), &refused)) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"AutoImportBookmarks: the bookmark store did not take the import; not marked done\r\n");
  }
  if (refused > 0) {
    driver::LogAs(driver::kLevelFailure, driver::kLogTag,
                  u"AutoImportBookmarks: %d items left out by the bookmark model's limits\r\n",
                  static_cast<int>(refused));
  }
  // The store is closed before the process ends, with everything written.
  Bookmarks::ReleaseBookmarkModel();
}
