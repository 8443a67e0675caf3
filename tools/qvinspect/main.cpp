// qvinspect: shows what the new browser will find in a user store.
//
//   qvinspect [--root=FOLDER] [--limit=N]
//
// FOLDER defaults to the current user's store ("Qovaro\QovaroBrowser" below
// roaming application data). Opens nothing for writing.
#include <iostream>
#include <string>
#include <string_view>

#include "inspector.h"
#include "platform/data_manager.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::cerr << "usage: qvinspect [--root=FOLDER] [--limit=N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::u16string root;
  inspect::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--root=")) {
      root = text::FromUtf8(arg.substr(7));
    } else if (arg.starts_with("--limit=")) {
      int64_t n = 0;
      if (!text::ParseInt64(text::FromUtf8(arg.substr(8)), n) || n < 0 || n > 1000000) return Usage();
      options.list_limit = static_cast<int>(n);
    } else {
      return Usage();
    }
  }
  if (root.empty() && !platform::GetUserStorePath(root)) {
    std::cerr << "qvinspect: the user store folder cannot be found\n";
    return 1;
  }
  inspect::Inspector inspector(std::cout, options);
  if (!inspector.InspectRoot(root)) {
    std::cerr << "qvinspect: not a folder: " << text::ToUtf8(root) << "\n";
    return 1;
  }
  return 0;
}
