// legacyprofile: writes legacy browser data for tests and the demo.
//
//   legacyprofile sample [APPDATA]          the sample profile (default: the
//                                           emulated environment's roaming
//                                           application data)
//   legacyprofile adblock FOLDER COUNT [PREFIX]   "adblock.json" with COUNT
//                                                 entries PREFIX<i>.example
//   legacyprofile esq FOLDER COUNT [PREFIX]       "pluginbarseq.json" with
//                                                 COUNT identifiers PREFIX<i>
//   legacyprofile bookmark FOLDER COUNT     "bookmark_v2" with COUNT items
//   legacyprofile userfolder NAME           a signed-in user's folder name
#include <iostream>
#include <string>
#include <vector>

#include "legacy_profile_writer.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::cerr << "usage: legacyprofile sample [APPDATA] | adblock FOLDER COUNT [PREFIX] | esq FOLDER COUNT [PREFIX] | "
               "bookmark FOLDER COUNT | "
               "userfolder NAME\n";
  return 2;
}

std::vector<std::u16string> Numbered(const std::string& count_text, const std::string& prefix,
                                     const std::string& suffix) {
  int64_t count = 0;
  std::vector<std::u16string> out;
  if (!text::ParseInt64(text::FromUtf8(count_text), count) || count < 0) return out;
  out.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) out.push_back(text::FromUtf8(prefix + std::to_string(i) + suffix));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (command == "sample") {
    std::u16string appdata;
    if (args.size() > 1) appdata = text::FromUtf8(args[1]);
    else if (!platform::GetKnownFolder(platform::KnownFolder::kRoamingAppData, appdata)) return 1;
    if (!legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName())) return 1;
    std::cout << text::ToUtf8(appdata) << "\n";
    return 0;
  }
  if ((command == "adblock" || command == "esq") && args.size() >= 3) {
    const std::u16string folder = text::FromUtf8(args[1]);
    const std::string prefix = args.size() > 3 ? args[3] : (command == "adblock" ? "ads" : "ext");
    const bool ok = command == "adblock"
                        ? legacyprofile::WriteAdBlockJson(folder, Numbered(args[2], prefix, ".example"))
                        : legacyprofile::WritePluginBarSequence(folder, Numbered(args[2], prefix, ""));
    return ok ? 0 : 1;
  }
  if (command == "bookmark" && args.size() == 3) {
    int64_t count = 0;
    if (!text::ParseInt64(text::FromUtf8(args[2]), count) || count < 0) return Usage();
    return legacyprofile::WriteLegacyBookmarks(text::FromUtf8(args[1]),
                                               legacyprofile::GenerateLegacyBookmarks(static_cast<size_t>(count)))
               ? 0
               : 1;
  }
  if (command == "userfolder" && args.size() == 2) {
    std::cout << text::ToUtf8(legacyprofile::EncodeUserFolderName(text::FromUtf8(args[1]))) << "\n";
    return 0;
  }
  return Usage();
}
