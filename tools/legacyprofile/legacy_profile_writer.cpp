#include "legacy_profile_writer.h"

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/text.h"

namespace legacyprofile {
namespace {

constexpr char16_t kDefaultUserPrefix[] = u"0A73B7929C9546628F097CEEACA6E079";

bool WriteText(const std::u16string& folder, const std::u16string& name, const std::string& content) {
  return platform::CreateDirectories(folder) && platform::WriteWholeFile(folder + u"\\" + name, content);
}

}  // namespace

std::u16string LegacyLayout::DefaultUserFolder(std::u16string_view account) const {
  return UserDataFolder() + u"\\" + kDefaultUserPrefix + EncodeUserFolderName(account);
}

std::u16string LegacyLayout::SignedInUserFolder(std::u16string_view user) const {
  return UserDataFolder() + u"\\" + EncodeUserFolderName(user);
}

std::u16string EncodeUserFolderName(std::u16string_view name) {
  return text::BytesToHex16(text::ToUtf16LeBytes(name), /*upper=*/true);
}

bool WriteAdBlockJson(const std::u16string& folder, const std::vector<std::u16string>& patterns) {
  // The legacy browser wrote one compact object per line.
  std::string out;
  for (size_t i = 0; i < patterns.size(); ++i) {
    nlohmann::json entry = {{"pattern", text::ToUtf8(patterns[i])}, {"enable", true}, {"time", 1400000000 + i}};
    out += entry.dump() + "\n";
  }
  return WriteText(folder, u"adblock.json", out);
}

bool WritePluginBarSequence(const std::u16string& folder, const std::vector<std::u16string>& ids) {
  nlohmann::json seq = nlohmann::json::array();
  for (const auto& id : ids) seq.push_back(text::ToUtf8(id));
  return WriteText(folder, u"pluginbarseq.json", nlohmann::json{{"seq", seq}}.dump());
}

bool WriteChromiumProfile(const std::u16string& profile_folder, const std::vector<std::u16string>& extension_ids) {
  nlohmann::json pref = {{"extensions", {{"settings", nlohmann::json::object()}}}};
  for (const auto& id : extension_ids) {
    const std::string id8 = text::ToUtf8(id);
    const std::u16string version_folder = profile_folder + u"\\Extensions\\" + id + u"\\1.0_0";
    nlohmann::json manifest = {{"name", "Sample " + id8}, {"version", "1.0"}, {"manifest_version", 2}};
    if (!WriteText(version_folder, u"manifest.json", manifest.dump(2))) return false;
    if (!WriteText(profile_folder + u"\\Local Storage", u"chrome-extension_" + id + u"_0.localstorage",
                   "local storage of " + id8)) {
      return false;
    }
    pref["extensions"]["settings"][id8] = {{"state", 1}, {"path", id8 + "\\1.0_0"}};
  }
  return WriteText(profile_folder, u"pref", pref.dump(2));
}

bool WriteSampleProfile(const std::u16string& appdata, const std::u16string& account) {
  const LegacyLayout layout(appdata);
  bool ok = platform::CreateDirectories(layout.SystemFolder());
  ok = WritePluginBarSequence(layout.ExtensionDataFolder(),
                              {u"Threadly", u"kdbmhfkmnlmbkgbabkdealhhbfhlmmon", u"Chirpo",
                               u"ejkiikneibegknkgimmihdpcbcedgmpo", u"nkbihfbeogaeaoehlefnkodbefgpgknn",
                               u"Clipcam", u"gighmmpiobklfepjocnamgkkbiglidom", u"Hushkey",
                               u"cjpalhdlnbpafiamejdnhcphjbkeiagm", u"aapbdbdomjkkjkaonfhkkikfgjllcleb"}) &&
       ok;
  ok = WriteAdBlockJson(layout.UserDataFolder(), {u"ads.example.com", u"tracker.example.net"}) && ok;
  ok = WriteAdBlockJson(layout.DefaultUserFolder(account),
                        {u"popup.example.org", u"banner.example.com", u"popup.example.org"}) &&
       ok;
  ok = WriteAdBlockJson(layout.SignedInUserFolder(u"alice"),
                        {u"news.example.com/ads/*", u"||cdn.example.com^$third-party", u"o'brien.example.com"}) &&
       ok;
  ok = WriteChromiumProfile(layout.ProfileFolder(),
                            {u"kdbmhfkmnlmbkgbabkdealhhbfhlmmon", u"ejkiikneibegknkgimmihdpcbcedgmpo"}) &&
       ok;
  return ok;
}

}  // namespace legacyprofile
