// Writes the previous browser generation's files the way it left them, for
// tests and the demo. Each legacy format the migration tool reads gets a
// writer here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace legacyprofile {

// The legacy browser's folders below a roaming application-data folder.
class LegacyLayout {
 public:
  explicit LegacyLayout(std::u16string appdata) : appdata_(std::move(appdata)) {}

  std::u16string SystemFolder() const { return appdata_ + u"\\qovaro\\browser\\SysData"; }
  std::u16string ExtensionDataFolder() const { return SystemFolder() + u"\\ExtApp"; }
  std::u16string UserDataFolder() const { return appdata_ + u"\\qovaro\\browser\\UserData"; }
  std::u16string ProfileFolder() const { return appdata_ + u"\\qovaro\\browser\\profile"; }
  // The folder of the default (not signed-in) user of the Windows account.
  std::u16string DefaultUserFolder(std::u16string_view account) const;
  // The folder of a signed-in user.
  std::u16string SignedInUserFolder(std::u16string_view user) const;

 private:
  std::u16string appdata_;
};

// The hexadecimal form (upper case) of a name's UTF-16LE bytes, as the legacy
// browser names user folders.
std::u16string EncodeUserFolderName(std::u16string_view name);

// "adblock.json": one object per entry, each with its "pattern".
bool WriteAdBlockJson(const std::u16string& folder, const std::vector<std::u16string>& patterns);
// "pluginbarseq.json": the plug-in bar's button identifiers in order.
bool WritePluginBarSequence(const std::u16string& folder, const std::vector<std::u16string>& ids);
// One visit of the legacy "history.db".
struct LegacyVisit {
  std::u16string id;
  std::u16string url;
  std::u16string title;
  int64_t access_time = 0;  // seconds since 1970
  std::u16string domain;    // empty: the address's host
  std::u16string favicon;
};
// "history.db": the plain legacy database with its "history" table and,
// unless told otherwise, its "inputhistory" table.
bool WriteLegacyHistory(const std::u16string& folder, const std::vector<LegacyVisit>& visits,
                        bool with_input_history = true);
// A legacy history as a real one looks: `count` visits in the order they
// happened, spread evenly over the `span_seconds` before `now`, with ids "1"
// to `count`; addresses on about a thousand hosts (a few of them visited
// often, most rarely), pages visited again and again, titles of varied
// length. Every address holds "/" + `tag` + "/" so that sets can be told
// apart. The same seed gives the same history.
struct GeneratedHistory {
  int64_t count = 0;
  int64_t now = 0;
  int64_t span_seconds = 0;
  uint32_t seed = 1;
  std::string tag = "v";
};
bool WriteGeneratedHistory(const std::u16string& folder, const GeneratedHistory& spec);

// The embedded Chromium profile: one folder per extension under "Extensions",
// their "Local Storage" files and the "pref" file.
bool WriteChromiumProfile(const std::u16string& profile_folder, const std::vector<std::u16string>& extension_ids);

// Enciphered record files ("autofill_v2", "AutoLogin_v2", "Download_v2").
// The key text defaults to the legacy browser's own.
struct RecordEntry {
  std::u16string key;
  std::u16string text;  // one JSON object
};
// The record document: a root element with one child per entry, the key as
// its first attribute and the text as its last.
std::string RecordDocument(const std::vector<RecordEntry>& entries);
// `plain` with its whole 16-byte blocks MARS-enciphered (ECB); a shorter tail
// stays as it is. Empty when the key text is not a usable key.
std::string EncipherRecordBytes(std::string_view plain, std::u16string_view key_text = {});
// The document enciphered, NUL-padded to whole blocks as the legacy browser
// left its files.
bool WriteEncryptedRecordFile(const std::u16string& path, const std::vector<RecordEntry>& entries,
                              std::u16string_view key_text = {});

// "autofill_v2": form entries the legacy browser remembered.
bool WriteAutoFill(const std::u16string& folder, const std::vector<RecordEntry>& entries);

// One record of "AutoLogin_v2": a saved login, or a site the user refused.
struct LegacyLogin {
  std::u16string key;
  bool refused = false;
  std::u16string action_url;
  std::u16string origin_url;
  std::u16string form_info;  // "id|name"
  std::u16string action_type = u"post";
  std::u16string user_info;  // "id|name"
  std::u16string user_value;
  std::u16string password_info;  // "id|name"
  std::u16string password_value;
  int64_t create_time = 0;
};
std::u16string LoginRecordText(const LegacyLogin& login);
bool WriteAutoLogin(const std::u16string& folder, const std::vector<LegacyLogin>& logins);
// `count` generated logins over count/4 sites, every tenth a refused site;
// `suffix` follows each login's number in its key, user and password.
std::vector<LegacyLogin> GenerateLogins(int64_t count, const std::string& suffix = "");

// One download: its record of "Download_v2" and its entry in the account's
// XML file.
struct LegacyDownload {
  std::u16string id;
  std::u16string file_path;
  std::u16string file_name;
  std::u16string referer;  // "Referer: <address>", optionally with a "Cookie: ..." line
  int64_t down_size = 0;
  int64_t total_size = 0;
  int64_t add_time = 0;
  int64_t done_time = 0;
  int64_t last_start_time = 0;
  int64_t state = 0;
  std::u16string srvfile;   // the download's address
  std::u16string postdata;  // the request body of a form post
};
std::u16string DownloadRecordText(const LegacyDownload& download);
// "Download_v2" and "<account>.xml" in the legacy system folder.
bool WriteDownloads(const std::u16string& system_folder, const std::u16string& account,
                    const std::vector<LegacyDownload>& downloads);
// One item of the legacy "bookmark_v2": a folder when `url` is empty.
struct LegacyBookmark {
  std::u16string id;
  std::u16string parent_id;  // empty for a top-level item
  std::u16string name;
  std::u16string url;
  int64_t add_time = 0;  // seconds since 1970; 0 for none
};
// "bookmark_v2": the XML tree the legacy browser kept, each item's sub-items
// inside its "children" element. Items are given parents first.
bool WriteLegacyBookmarks(const std::u16string& folder, const std::vector<LegacyBookmark>& items);
// `count` items as a user collects them: folders of up to 40 bookmarks, some
// nested, addresses spread over many hosts.
std::vector<LegacyBookmark> GenerateLegacyBookmarks(size_t count);
// One tab that was open in the legacy browser: a value of the registry key
// "CurrentTabs_V2" under the current user.
struct LegacyTab {
  std::u16string value_name;
  int64_t tab_index = 0;
  std::u16string url;
  std::u16string title;
  int64_t access_time = 0;  // seconds since 1970
};
// Replaces the open tabs with `tabs`.
bool WriteCurrentTabs(const std::vector<LegacyTab>& tabs);
// One top-sites tile of a legacy user.
struct LegacyTile {
  std::u16string title;
  std::u16string url;
  std::u16string thumbnail;
};
// Replaces the tiles of the user whose legacy folder is named `folder_name`
// (the registry key "Topsites_V3" of that name), keeping their order.
bool WriteTopSites(const std::u16string& folder_name, const std::vector<LegacyTile>& tiles);

// One record of a legacy preference file.
struct LegacyPreference {
  std::u16string name;
  std::u16string value;
  int32_t kind = 1;
};
// The record text of a preference: its fields as hexadecimal digits.
std::u16string EncodePreferenceRecord(const LegacyPreference& preference, bool upper = true);
// A preference file ("browserpref_v2", "userpref_v2") at `path`, its records
// in the given order.
bool WritePreferenceFile(const std::u16string& path, const std::vector<LegacyPreference>& preferences);
// Replaces the values of the legacy account key "LoginInfo" with texts.
bool WriteLoginInfo(const std::vector<std::pair<std::u16string, std::u16string>>& values);

// The session cookie of the sample's signed-in account (tests check that it
// reaches the settings and no log line).
inline constexpr char16_t kSampleSessionCookie[] = u"qvuss-7f3a9c1e5b2d4068";

// A small complete sample: system data, the user-data folder itself, the
// default user of `account` and one signed-in user "alice", and the Chromium
// profile.
bool WriteSampleProfile(const std::u16string& appdata, const std::u16string& account);

}  // namespace legacyprofile
