// legacyprofile: writes legacy browser data for tests and the demo.
//
//   legacyprofile sample [APPDATA]          the sample profile (default: the
//                                           emulated environment's roaming
//                                           application data)
//   legacyprofile adblock FOLDER COUNT [PREFIX]   "adblock.json" with COUNT
//                                                 entries PREFIX<i>.example
//   legacyprofile esq FOLDER COUNT [PREFIX]       "pluginbarseq.json" with
//                                                 COUNT identifiers PREFIX<i>
//   legacyprofile autologin FOLDER COUNT    "AutoLogin_v2" with COUNT saved logins
//                                           on COUNT / 4 sites (every tenth
//                                           record a refused site)
//   legacyprofile downloads FOLDER COUNT    "Download_v2" and the account's XML
//                                           file with COUNT downloads
//   legacyprofile bookmark FOLDER COUNT     "bookmark_v2" with COUNT items
//   legacyprofile userfolder NAME           a signed-in user's folder name
//   legacyprofile history FOLDER COUNT DAYS [SEED] [TAG]
//                                           "history.db" with COUNT visits over
//                                           the last DAYS days, ~1000 hosts
#include <iostream>
#include <string>
#include <vector>

#include "legacy_profile_writer.h"
#include "platform/clock.h"
#include "platform/shell_folders.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::cerr << "usage: legacyprofile sample [APPDATA] | adblock FOLDER COUNT [PREFIX] | esq FOLDER COUNT [PREFIX] | "
               "autologin FOLDER COUNT | downloads FOLDER COUNT | bookmark FOLDER COUNT | userfolder NAME | "
               "history FOLDER COUNT DAYS [SEED] [TAG]\n";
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
  if (command == "history" && args.size() >= 4) {
    legacyprofile::GeneratedHistory spec;
    int64_t days = 0, seed = 1;
    if (!text::ParseInt64(text::FromUtf8(args[2]), spec.count) || !text::ParseInt64(text::FromUtf8(args[3]), days) ||
        (args.size() > 4 && !text::ParseInt64(text::FromUtf8(args[4]), seed))) {
      return Usage();
    }
    spec.now = platform::NowUnixSeconds();
    spec.span_seconds = days * 86400;
    spec.seed = static_cast<uint32_t>(seed);
    if (args.size() > 5) spec.tag = args[5];
    return legacyprofile::WriteGeneratedHistory(text::FromUtf8(args[1]), spec) ? 0 : 1;
  }
  if ((command == "autologin" || command == "downloads") && args.size() == 3) {
    const std::u16string folder = text::FromUtf8(args[1]);
    int64_t count = 0;
    if (!text::ParseInt64(text::FromUtf8(args[2]), count) || count < 0) return Usage();
    if (command == "autologin") {
      const auto logins = legacyprofile::GenerateLogins(count);
      return legacyprofile::WriteAutoLogin(folder, logins) ? 0 : 1;
    }
    std::vector<legacyprofile::LegacyDownload> downloads;
    for (int64_t i = 0; i < count; ++i) {
      const std::u16string n = text::FromUtf8(std::to_string(i));
      legacyprofile::LegacyDownload d;
      d.id = u"{download-" + n + u"}";
      d.file_path = u"C:\\Downloads";
      d.file_name = u"file" + n + u".bin";
      d.referer = u"Referer: https://host" + text::FromUtf8(std::to_string(i % 500)) + u".example/page";
      d.down_size = i % 3 == 0 ? i : 2 * i;
      d.total_size = 2 * i;
      d.add_time = 1500000000 + i;
      d.last_start_time = d.add_time + 1;
      d.srvfile = u"https://host" + text::FromUtf8(std::to_string(i % 500)) + u".example/file" + n;
      downloads.push_back(std::move(d));
    }
    return legacyprofile::WriteDownloads(folder, platform::GetCurrentUserName(), downloads) ? 0 : 1;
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
