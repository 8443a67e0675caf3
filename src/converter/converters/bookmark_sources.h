// Another browser's bookmarks as a detached bookmark tree: Chrome's
// "Bookmarks" file and Internet Explorer's Favorites folder, and where the
// machine keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"

// Browser ids of the detection table.
inline constexpr int kBrowserInternetExplorer = 1;
inline constexpr int kBrowserChrome = 7;

// The title of the container root of an imported tree (never stored).
inline constexpr char16_t kImportRootTitle[] = u"root title";

// True when the browser's App Paths key opens (Chrome also per user).
bool IsBrowserInstalled(int browser);
// Chrome: the "Path" value (machine, else user); Internet Explorer: the
// folder of its program file. Empty when unknown.
std::u16string GetBrowserInstallPath(int browser);
// Chrome: its "Bookmarks" file; Internet Explorer: the Favorites folder.
// Empty when there is none.
std::u16string GetBookmarkSourcePath(int browser);
// How many folder entries one import looks at, at most: the walks end there
// (an import runs on the main thread, outside the bound on worker threads).
inline constexpr size_t kImportEntryBudget = 100000;

// Depth-first search below `folder` for a file named exactly `name`; links
// and junctions to folders are not entered, and the search gives up after
// `entry_budget` entries.
bool FindFileRecursive(const std::u16string& folder, const std::u16string& name, std::u16string& out,
                       size_t entry_budget = kImportEntryBudget);
// `path` with every "<component>\\.." pair taken out.
std::u16string CollapseParentReferences(const std::u16string& path);

// Chrome's times: decimal microseconds since 1601-01-01 UTC. Seconds since
// 1970; 0 for a text that is no such time or lies before 1970.
int64_t ChromeTimeToUnixSeconds(std::string_view microseconds_since_1601);

// The tree of a Chrome "Bookmarks" file (UTF-8 JSON): the bookmark bar as a
// folder, "other" and "synced" as folders when they hold anything. A file
// that does not parse gives an empty root.
std::unique_ptr<Bookmarks::CBookmarkNode> BuildChromeTree(std::string_view json,
                                                          const Bookmarks::NodeIdAssigner& assign_id, int64_t now);

// The tree of a Favorites folder: subfolders as folders, ".url" shortcuts as
// bookmarks dated `now`. Links and junctions to folders are not entered; the
// walk ends after `entry_budget` entries, with what it found until then.
std::unique_ptr<Bookmarks::CBookmarkNode> BuildFavoritesTree(const std::u16string& folder,
                                                             const Bookmarks::NodeIdAssigner& assign_id, int64_t now,
                                                             size_t entry_budget = kImportEntryBudget);

// The address of an Internet Explorer shortcut file's content; empty when it
// names none.
std::u16string ReadInternetShortcut(std::string_view bytes);

// The action "auto_import_bookmark": Chrome's bookmarks, or else Internet
// Explorer's, merged into the default user's bookmark store.
void AutoImportBookmarks();
