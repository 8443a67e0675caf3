#include "legacy_profile_writer.h"

#include <nlohmann/json.hpp>

#include "dbaccess/db_sync_operator.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "platform/url.h"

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

bool WriteLegacyHistory(const std::u16string& folder, const std::vector<LegacyVisit>& visits,
                        bool with_input_history) {
  if (!platform::CreateDirectories(folder)) return false;
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(folder + u"\\history.db", std::string(), 0)) return false;
  bool ok = db->Execute(
                u"CREATE TABLE IF NOT EXISTS history(bsID TEXT, bsUrl TEXT, bsDomain TEXT, bsTitle TEXT, "
                u"nAccessTime INTEGER, nFavIconId INTEGER, nIsIndexed INTEGER, nDeleted INTEGER, nTransition INTEGER, "
                u"bsFaviconurl TEXT);") &&
            (!with_input_history ||
             db->Execute(u"CREATE TABLE IF NOT EXISTS inputhistory(bsInput TEXT, nCount INTEGER);")) &&
            db->BeginTransaction();
  for (const auto& v : visits) {
    if (!ok) break;
    auto b = db->CreateBinder(u"INSERT INTO history VALUES(?, ?, ?, ?, ?, 0, 1, 0, 0, ?);");
    b->BindString16(0, v.id);
    b->BindString16(1, v.url);
    b->BindString16(2, v.domain.empty() ? platform::Url(v.url).GetHost() : v.domain);
    b->BindString16(3, v.title);
    b->BindInt64(4, v.access_time);
    b->BindString16(5, v.favicon);
    ok = b->Execute();
  }
  ok = ok && db->Commit();
  db->Close();
  return ok;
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
  // Visits of the last days, one older than the 20 days the new browser takes
  // over, and one page visited twice on one day.
  const int64_t now = platform::NowUnixSeconds();
  constexpr int64_t kDay = 86400;
  ok = WriteLegacyHistory(layout.DefaultUserFolder(account),
                          {{u"1", u"https://news.example.com/", u"Example News", now - 2 * kDay, {}, {}},
                           {u"2", u"https://shop.example.org/cart", u"O'Brien's cart", now - 5 * kDay, {}, {}},
                           {u"3", u"https://news.example.com/", u"Example News", now - 2 * kDay - 60, {}, {}},
                           {u"4", u"https://old.example.net/", u"Forgotten page", now - 40 * kDay, {}, {}}}) &&
       ok;
  ok = WriteLegacyBookmarks(layout.DefaultUserFolder(account),
                            {{u"1", u"", u"News", u"", 1500000000},
                             {u"2", u"1", u"Example News", u"https://news.example.com/", 1500000100},
                             {u"3", u"1", u"O'Brien & Sons <shop>", u"https://shop.example.org/", 0},
                             {u"4", u"", u"Mail", u"https://mail.example.net/", 1500000200},
                             {u"5", u"", u"News", u"(null)", 1500000300},
                             {u"6", u"5", u"Weather", u"https://weather.example.com/", 1500000400}}) &&
       ok;
  ok = WriteChromiumProfile(layout.ProfileFolder(),
                            {u"kdbmhfkmnlmbkgbabkdealhhbfhlmmon", u"ejkiikneibegknkgimmihdpcbcedgmpo"}) &&
       ok;
  return ok;
}

}  // namespace legacyprofile
