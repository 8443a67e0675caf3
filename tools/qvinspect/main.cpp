// qvinspect: shows what the new browser will find in a user store.
//
//   qvinspect [--root=FOLDER] [--limit=N]
//   qvinspect [--root=FOLDER] --export-bookmarks=FILE [--user=ID]
//   qvinspect --legacy [--root=APPDATA] [--json]
//   qvinspect --reconcile [--json]
//
// The second form writes the bookmarks of the default user (or of the
// signed-in user ID) as a Netscape bookmark file that browsers import.
// FOLDER defaults to the current user's store ("Qovaro\QovaroBrowser" below
// roaming application data). Opens nothing for writing.
//
// --legacy shows the previous generation's profile below the roaming
// application-data folder APPDATA (default: the current user's) as the
// converters read it. --reconcile sets it beside the stores the conversions
// wrote in this environment; its exit code is 0 when every type adds up, 1
// when one does not, 2 when a store cannot be read.
#include <iostream>
#include <string>
#include <string_view>

#include "base/data_manager.h"
#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"
#include "inspector.h"
#include "legacy_report.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::cerr << "usage: qvinspect [--root=FOLDER] [--limit=N]\n"
               "       qvinspect [--root=FOLDER] --export-bookmarks=FILE [--user=ID]\n"
               "       qvinspect --legacy [--root=APPDATA] [--json]\n"
               "       qvinspect --reconcile [--json]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string root;
  inspect::Options options;
  std::u16string export_file;
  std::u16string user = u"default";
  bool legacy = false, reconcile = false, json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--root=")) {
      root = text::FromUtf8(arg.substr(7));
    } else if (arg.starts_with("--limit=")) {
      int64_t n = 0;
      if (!text::ParseInt64(text::FromUtf8(arg.substr(8)), n) || n < 0 || n > 1000000) return Usage();
      options.list_limit = static_cast<int>(n);
    } else if (arg == "--legacy") {
      legacy = true;
    } else if (arg == "--reconcile") {
      reconcile = true;
    } else if (arg == "--json") {
      json = true;
    } else if (arg.starts_with("--export-bookmarks=")) {
      export_file = text::FromUtf8(arg.substr(19));
    } else if (arg.starts_with("--user=")) {
      int64_t id = 0;
      user = text::FromUtf8(arg.substr(7));
      if (!text::ParseInt64(user, id) || id < 0) return Usage();
      if (id == 0) user = u"default";
    } else {
      return Usage();
    }
  }
  if ((legacy && reconcile) || (json && !legacy && !reconcile) || ((legacy || reconcile) && !export_file.empty()) ||
      (reconcile && !root.empty())) {
    return Usage();
  }
  if (legacy || reconcile) {
    std::u16string appdata = root;
    if (appdata.empty() && !platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata)) {
      std::cerr << "qvinspect: the roaming application-data folder cannot be found\n";
      return 2;
    }
    if (legacy) {
      const inspect::LegacyReport report = inspect::ReadLegacyProfile(appdata);
      if (json)
        std::cout << inspect::LegacyReportJson(report) << "\n";
      else
        inspect::PrintLegacyReport(std::cout, report);
      return 0;
    }
    const inspect::Reconciliation result = inspect::Reconcile(appdata);
    if (json)
      std::cout << inspect::ReconciliationJson(result) << "\n";
    else
      inspect::PrintReconciliation(std::cout, result);
    return result.exit_code();
  }
  if (root.empty() && !base::GetUserStorePath(root)) {
    std::cerr << "qvinspect: the user store folder cannot be found\n";
    return 1;
  }
  if (!export_file.empty()) {
    const std::u16string store = root + u"\\user_data\\" + user + u"\\bookmark\\bookmark.db";
    if (!platform::FileExists(store)) {
      std::cerr << "qvinspect: no bookmark store: " << text::ToUtf8(store) << "\n";
      return 1;
    }
    auto tree = inspect::ReadBookmarkStore(store, root, nullptr);
    if (!tree) {
      std::cerr << "qvinspect: the bookmark store cannot be read: " << text::ToUtf8(store) << "\n";
      return 1;
    }
    if (!platform::WriteFileAtomic(export_file, Bookmarks::WriteBookmarkHtml(*tree))) {
      std::cerr << "qvinspect: cannot write " << text::ToUtf8(export_file) << "\n";
      return 1;
    }
    return 0;
  }
  inspect::Inspector inspector(std::cout, options);
  if (!inspector.InspectRoot(root)) {
    std::cerr << "qvinspect: not a folder: " << text::ToUtf8(root) << "\n";
    return 1;
  }
  return 0;
}
