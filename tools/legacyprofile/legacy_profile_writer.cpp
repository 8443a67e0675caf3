/*
 * Produces a legacy browser profile: JSON and XML files, a history database, enciphered record
 * files and registry values under the current user. WriteSampleProfile calls the single writers in
 * turn, while the generator functions supply bulk data. Logins, downloads and form entries take
 * one path: a text per entry, gathered by RecordDocument into one XML document, padded, enciphered
 * by EncipherRecordBytes and written as a file. LegacyLayout and EncodeUserFolderName decide which
 * folder or registry key belongs to which user. Writers report failure as false and leave in place
 * what they had already written.
 */
#include "legacy_profile_writer.h"

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <cmath>
#include <random>

#include <sstream>

#include "base/url.h"
#include "converter/records/mars_cipher.h"
#include "converter/records/record_key.h"
#include "dbaccess/db_sync_operator.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace legacyprofile {
namespace {

// Stands before the encoded account name both in the default user's folder and in the registry key
// of that user's top sites; the two have to agree.
constexpr char16_t kDefaultUserPrefix[] = u"0A73B7929C9546628F097CEEACA6E079";

// Makes the folder first, so callers may name one that does not exist yet; if that fails, nothing
// is written.
bool WriteText(const std::u16string& folder, const std::u16string& name, const std::string& content) {
  return platform::CreateDirectories(folder) && platform::WriteWholeFile(folder + u"\\" + name, content);
}

// Raw format adds no indentation or line breaks between the nodes. pugixml puts an XML declaration
// in front by itself, since the documents built here have none.
std::string SaveXml(const pugi::xml_document& document) {
  std::ostringstream out;
  document.save(out, "", pugi::format_raw, pugi::encoding_utf8);
  return out.str();
}

// Sets just what LoginRecordText writes for a refused site, plus the key that WriteAutoLogin
// stores beside it; the other fields keep their defaults.
LegacyLogin RefusedSite(std::u16string key, std::u16string action_url, int64_t create_time) {
  LegacyLogin login;
  login.key = std::move(key);
  login.refused = true;
  login.action_url = std::move(action_url);
  login.create_time = create_time;
  return login;
}

// Replaces the values of the key `path` under the current user with texts.
bool WriteRegistryTexts(const std::u16string& path,
                        const std::vector<std::pair<std::u16string, std::u16string>>& values) {
  // Clears values of an earlier run that the new list no longer names. The result is ignored
  // because the key may not exist yet; whether the key can be used is decided by the creation
  // below.
  platform::DeleteRegistryKey(platform::RegRoot::kCurrentUser, path);
  auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, path);
  if (!key) return false;
  for (const auto& [name, value] : values) {
    // Stops at the first value that fails; the ones before it remain in the key.
    if (!key->SetString(name, value)) return false;
  }
  return true;
}

}  // namespace

// Differs from SignedInUserFolder by the prefix alone, so the same name used as an account and as
// a signed-in user leads to two separate folders.
std::u16string LegacyLayout::DefaultUserFolder(std::u16string_view account) const {
  return UserDataFolder() + u"\\" + kDefaultUserPrefix + EncodeUserFolderName(account);
}

std::u16string LegacyLayout::SignedInUserFolder(std::u16string_view user) const {
  return UserDataFolder() + u"\\" + EncodeUserFolderName(user);
}

// Turns each UTF-16 code unit into four hex digits, low byte first, so that any character can be
// part of a folder name. "1001" becomes "3100300030003100".
std::u16string EncodeUserFolderName(std::u16string_view name) {
  return text::BytesToHex16(text::ToUtf16LeBytes(name), /*upper=*/true);
}

bool WriteAdBlockJson(const std::u16string& folder, const std::vector<std::u16string>& patterns) {
  // The legacy browser wrote one compact object per line.
  std::string out;
  for (size_t i = 0; i < patterns.size(); ++i) {
    // The index makes the times rise by one second per pattern, so the third gets 1400000002.
    // Repeated patterns are kept as entries of their own.
    nlohmann::json entry = {{"pattern", text::ToUtf8(patterns[i])}, {"enable", true}, {"time", 1400000000 + i}};
    out += entry.dump() + "\n";
  }
  return WriteText(folder, u"adblock.json", out);
}

bool WritePluginBarSequence(const std::u16string& folder, const std::vector<std::u16string>& ids) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  nlohmann::json seq = nlohmann::json::array();
  for (const auto& id : ids) seq.push_back(text::ToUtf8(id));
  // The inner pair starts with a string, so the library reads the braces as an object with the
  // member "seq" and not as nested arrays.
  return WriteText(folder, u"pluginbarseq.json", nlohmann::json{{"seq", seq}}.dump());
}

// Adds to a history.db that is already there: the tables are created only if missing, so a second
// call for the same folder appends its visits. The inputhistory table, if asked for, is left
// without rows. An empty visit list still gives a valid database with its tables.
bool WriteLegacyHistory(const std::u16string& folder, const std::vector<LegacyVisit>& visits,
                        bool with_input_history) {
  if (!platform::CreateDirectories(folder)) return false;
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(folder + u"\\history.db", std::string(), 0)) return false;
  // The steps are chained so that the transaction begins only once the tables exist; a failure in
  // any of them skips the inserts and the commit below.
  bool ok = db->Execute(
                u"CREATE TABLE IF NOT EXISTS history(bsID TEXT, bsUrl TEXT, bsDomain TEXT, bsTitle TEXT, "
                u"nAccessTime INTEGER, nFavIconId INTEGER, nIsIndexed INTEGER, nDeleted INTEGER, nTransition INTEGER, "
                u"bsFaviconurl TEXT);") &&
            (!with_input_history ||
             db->Execute(u"CREATE TABLE IF NOT EXISTS inputhistory(bsInput TEXT, nCount INTEGER);")) &&
            db->BeginTransaction();
  for (const auto& v : visits) {
    if (!ok) break;
    // The ten values follow the column order of the table. The constants fill nFavIconId with 0,
    // nIsIndexed with 1, and nDeleted and nTransition with 0; the bind indexes count only the
    // question marks, from zero.
    auto b = db->CreateBinder(u"INSERT INTO history VALUES(?, ?, ?, ?, ?, 0, 1, 0, 0, ?);");
    b->BindString16(0, v.id);
    b->BindString16(1, v.url);
    b->BindString16(2, v.domain.empty() ? base::Url(v.url).GetHost() : v.domain);
    b->BindString16(3, v.title);
    b->BindInt64(4, v.access_time);
    b->BindString16(5, v.favicon);
    ok = b->Execute();
  }
  // Commits only if all inserts worked; the database is closed in either case.
  ok = ok && db->Commit();
  db->Close();
  return ok;
}

// Fills a new history.db with spec.count visits whose hosts and pages are drawn at random by
// weight. A page's URL and title follow from its host and page numbers and the tag, so repeated
// draws give repeated visits to the same page with different ids. A count of zero leaves empty
// tables.
bool WriteGeneratedHistory(const std::u16string& folder, const GeneratedHistory& spec) {
  if (!platform::CreateDirectories(folder)) return false;
  const std::u16string path = folder + u"\\history.db";
  // Starts from nothing: the CREATE TABLE statements below have no IF NOT EXISTS and would fail on
  // an existing file, and old rows would add to the count.
  platform::DeleteFile(path);
  auto db = vuzurur::CreateDBSyncOperator();
  if (!db->Open(path, std::string(), 0)) return false;
  bool ok = db->Execute(
                u"CREATE TABLE history(bsID TEXT, bsUrl TEXT, bsDomain TEXT, bsTitle TEXT, nAccessTime INTEGER, "
                u"nFavIconId INTEGER, nIsIndexed INTEGER, nDeleted INTEGER, nTransition INTEGER, bsFaviconurl TEXT);"
                u"CREATE TABLE inputhistory(bsInput TEXT, nCount INTEGER);") &&
            db->BeginTransaction();
  // The same seed repeats the same rows with the same standard library. The generator's sequence
  // is fixed by the C++ standard, but how the distributions use it is not.
  std::mt19937 random(spec.seed);
  // Host popularity falls off as 1/rank (about a thousand hosts), pages
  // within a host likewise (a few hundred each).
  constexpr int kHosts = 1000;
  constexpr int kPagesPerHost = 400;
  std::vector<double> host_weights(kHosts), page_weights(kPagesPerHost);
  for (int i = 0; i < kHosts; ++i) host_weights[i] = 1.0 / (i + 1);
  // Divides by the square root of the rank, so pages fall off more gently than hosts: the
  // hundredth page weighs 0.1, the hundredth host 0.01. The distributions scale the weights
  // themselves, so they need not add up to 1.
  for (int i = 0; i < kPagesPerHost; ++i) page_weights[i] = 1.0 / std::sqrt(i + 1.0);
  std::discrete_distribution<int> host_of(host_weights.begin(), host_weights.end());
  std::discrete_distribution<int> page_of(page_weights.begin(), page_weights.end());
  static const char* const kSections[] = {"news", "article", "watch", "questions", "wiki", "product", "search", "blog"};
  static const char* const kWords[] = {"Weather", "today", "review", "how", "to", "best", "new", "price", "guide",
                                       "Stra\u00dfe", "caf\u00e9", "\u65b0\u95fb", "update", "official", "home"};
  // Testing ok here ends the loop after the first insert that fails.
  for (int64_t i = 0; ok && i < spec.count; ++i) {
    const int host = host_of(random);
    const int page = page_of(random);
    const std::string host_name = "www.site" + std::to_string(host) + (host % 3 == 0 ? ".example.com" : ".example.org");
    const std::string url = "https://" + host_name + "/" + spec.tag + "/" + kSections[(host + page) % 8] + "/" +
                            std::to_string(page) + (page % 4 == 0 ? "?ref=home&id=" + std::to_string(page * 7) : "");
    std::string title;
    // Gives 2 to 10 words. For host 3 and page 4, 93 + 68 = 161 leaves 8 when divided by 9, so the
    // title has 10 words.
    const int words = 2 + static_cast<int>((host * 31 + page * 17) % 9);
    // Steps of 5 through 15 words come back to the start after three, so longer titles repeat the
    // same three words. Host 3 and page 4 use the words 0, 5 and 10 in turn.
    for (int w = 0; w < words; ++w) title += std::string(w ? " " : "") + kWords[(host + page * 3 + w * 5) % 15];
    // Spreads the visits evenly from the start of the span up to now. With a span of 100 seconds
    // and 5 visits they lie 100, 75, 50, 25 and 0 seconds back. A single visit gets the start of
    // the span, which also avoids dividing by zero. Multiplying before dividing keeps the steps
    // from being rounded away.
    const int64_t time = spec.now - spec.span_seconds + (spec.count > 1 ? spec.span_seconds * i / (spec.count - 1) : 0);
    auto b = db->CreateBinder(u"INSERT INTO history VALUES(?, ?, ?, ?, ?, 0, 1, 0, 0, ?);");
    b->BindString(0, std::to_string(i + 1));
    b->BindString(1, url);
    b->BindString(2, host_name);
    b->BindString(3, title);
    b->BindInt64(4, time);
    b->BindString(5, "https://" + host_name + "/favicon.ico");
    ok = b->Execute();
  }
  ok = ok && db->Commit();
  db->Close();
  return ok;
}

// Stores each tab as one registry value, named by value_name and holding a JSON text. The whole
// set is replaced, so an empty list leaves the key without values.
bool WriteCurrentTabs(const std::vector<LegacyTab>& tabs) {
  std::vector<std::pair<std::u16string, std::u16string>> values;
  for (const auto& tab : tabs) {
    const nlohmann::json data = {{"TabIndex", tab.tab_index},
                                 {"url", text::ToUtf8(tab.url)},
                                 {"Title", text::ToUtf8(tab.title)},
                                 {"accesstime", tab.access_time}};
    values.emplace_back(tab.value_name, text::FromUtf8(data.dump()));
  }
  return WriteRegistryTexts(u"Software\\Qovaro\\QovaroBrowser\\SysData\\CurrentTabs_V2", values);
}

// Here folder_name is the user's encoded name alone, not a path, because it becomes one level of
// the registry key. The tiles' order survives in the value names site0, site1 and so on.
bool WriteTopSites(const std::u16string& folder_name, const std::vector<LegacyTile>& tiles) {
  std::vector<std::pair<std::u16string, std::u16string>> values;
  for (size_t i = 0; i < tiles.size(); ++i) {
    const nlohmann::json data = {{"Title", text::ToUtf8(tiles[i].title)},
                                 {"URL", text::ToUtf8(tiles[i].url)},
                                 {"ThumbnailURL", text::ToUtf8(tiles[i].thumbnail)}};
    values.emplace_back(u"site" + text::FromAscii(std::to_string(i)), text::FromUtf8(data.dump()));
  }
  return WriteRegistryTexts(u"Software\\Qovaro\\QovaroBrowser\\UserData\\" + folder_name + u"\\Topsites_V3", values);
}

// Lays out one record as the kind, then the name and the value, each as a length followed by
// UTF-16 text, and returns the whole as hex digits. The lengths count bytes, not characters: the
// name "tabMethod" has length 18 and the value "0" has length 2. That record is 4 + 4 + 18 + 4 + 2
// = 32 bytes, or 64 digits.
std::u16string EncodePreferenceRecord(const LegacyPreference& preference, bool upper) {
  std::string bytes;
  auto put_u32 = [&bytes](uint32_t v) {
    // Writes the low byte first whatever the machine's own order; 18 becomes 12 00 00 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  put_u32(static_cast<uint32_t>(preference.kind));
  for (const auto* text : {&preference.name, &preference.value}) {
    // The loop variable is also called text, but a name before "::" is looked up only among
    // namespaces and types, so the call still reaches the namespace.
    const std::string utf16 = text::ToUtf16LeBytes(*text);
    put_u32(static_cast<uint32_t>(utf16.size()));
    bytes += utf16;
  }
  return text::BytesToHex16(bytes, upper);
}

bool WritePreferenceFile(const std::u16string& path, const std::vector<LegacyPreference>& preferences) {
  // The legacy browser kept the name in plain beside the record.
  std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Preferences>\r\n";
  for (const auto& p : preferences) {
    std::string escaped;
    for (const char c : text::ToUtf8(p.name)) {
      // These three are enough inside a double-quoted attribute; ">" and the apostrophe may stand
      // there as they are. The data attribute needs no escaping, being hex digits only.
      switch (c) {
        case '&':
          escaped += "&amp;";
          break;
        case '<':
          escaped += "&lt;";
          break;
        case '"':
          escaped += "&quot;";
          break;
        default:
          escaped += c;
      }
    }
    xml += "  <Item name=\"" + escaped + "\" data=\"" + text::ToUtf8(EncodePreferenceRecord(p)) + "\"/>\r\n";
  }
  xml += "</Preferences>\r\n";
  const size_t slash = path.find_last_of(u"\\/");
  // A bare file name has no folder to create and is written relative to the current directory.
  if (slash != std::u16string::npos && !platform::CreateDirectories(path.substr(0, slash))) return false;
  return platform::WriteWholeFile(path, xml);
}

// Replaces the whole key, so a name missing from values is gone afterwards, even if an earlier
// call had set it.
bool WriteLoginInfo(const std::vector<std::pair<std::u16string, std::u16string>>& values) {
  return WriteRegistryTexts(u"Software\\Qovaro\\QovaroBrowser\\LoginInfo", values);
}

// Writes three things per extension that are tied together by its id: a manifest in its version
// folder, a local storage file and an entry in the settings of "pref". The "pref" file comes last,
// so after a failure part way it has not been written for the new set.
bool WriteChromiumProfile(const std::u16string& profile_folder, const std::vector<std::u16string>& extension_ids) {
  // The explicit empty object keeps "settings" an object in the file even when there are no
  // extensions.
  nlohmann::json pref = {{"extensions", {{"settings", nlohmann::json::object()}}}};
  for (const auto& id : extension_ids) {
    const std::string id8 = text::ToUtf8(id);
    const std::u16string version_folder = profile_folder + u"\\Extensions\\" + id + u"\\1.0_0";
    nlohmann::json manifest = {{"name", "Sample " + id8}, {"version", "1.0"}, {"manifest_version", 2}};
    if (!WriteText(version_folder, u"manifest.json", manifest.dump(2))) return false;
    // The content is a short marker text with the id in it, so a copied file can be matched to its
    // extension.
    if (!WriteText(profile_folder + u"\\Local Storage", u"chrome-extension_" + id + u"_0.localstorage",
                   "local storage of " + id8)) {
      return false;
    }
    // The path is relative to the Extensions folder and must name the same version folder as
    // above, "1.0_0".
    pref["extensions"]["settings"][id8] = {{"state", 1}, {"path", id8 + "\\1.0_0"}};
  }
  return WriteText(profile_folder, u"pref", pref.dump(2));
}

// Wraps the entries in a single document, in the order given and with repeated keys kept. pugixml
// copies the attribute texts, so the temporary strings may end with the statement, and it escapes
// the quotes of the JSON texts when saving.
std::string RecordDocument(const std::vector<RecordEntry>& entries) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("Records");
  for (const auto& entry : entries) {
    pugi::xml_node item = root.append_child("Item");
    item.append_attribute("key") = text::ToUtf8(entry.key).c_str();
    item.append_attribute("value") = text::ToUtf8(entry.text).c_str();
  }
  return SaveXml(document);
}

// An empty key_text selects the default key. The result is empty if no key bytes or no key
// schedule can be made from the text. No padding is done here: WriteEncryptedRecordFile first
// brings the text to a whole number of blocks.
std::string EncipherRecordBytes(std::string_view plain, std::u16string_view key_text) {
  const std::optional<std::string> key =
      LegacyRecordKeyBytes(key_text.empty() ? std::u16string_view(kDefaultLegacyRecordKey) : key_text);
  const std::optional<mars::KeySchedule> schedule = key ? mars::KeySchedule::Create(*key) : std::nullopt;
  if (!schedule) return {};
  // The cipher works in place, so it is given a copy and the caller's text stays as it was.
  std::string bytes(plain);
  schedule->EncryptEcb(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
  return bytes;
}

bool WriteEncryptedRecordFile(const std::u16string& path, const std::vector<RecordEntry>& entries,
                              std::u16string_view key_text) {
  std::string plain = RecordDocument(entries);
  // Rounds the size up to a multiple of the block size and fills with zero bytes; with blocks of
  // 16 bytes, 100 becomes 112 and 112 stays. The file does not record the original length, so the
  // zeros remain after the XML when it is deciphered.
  plain.resize((plain.size() + mars::kBlockSize - 1) / mars::kBlockSize * mars::kBlockSize, '\0');
  const std::string bytes = EncipherRecordBytes(plain, key_text);
  const size_t slash = path.find_last_of(u"\\/");
  // The document has at least its root node, so empty bytes can only mean that the key did not
  // work; in that case neither folder nor file is touched.
  return !bytes.empty() && (slash == std::u16string::npos || platform::CreateDirectories(path.substr(0, slash))) &&
         platform::WriteWholeFile(path, bytes);
}

// The entry texts go in as they are, so the caller supplies finished JSON, as WriteSampleProfile
// does.
bool WriteAutoFill(const std::u16string& folder, const std::vector<RecordEntry>& entries) {
  return WriteEncryptedRecordFile(folder + u"\\autofill_v2", entries);
}

std::u16string LoginRecordText(const LegacyLogin& login) {
  nlohmann::json record = {{"BlackListedByUser", login.refused ? "1" : "0"},
                           {"ActionUrl", text::ToUtf8(login.action_url)},
                           {"CreateTime", login.create_time}};
  if (!login.refused) {
    record.update({{"ID", text::ToUtf8(login.key)},
                   {"Domain", text::ToUtf8(base::Url(login.origin_url).GetHost())},
                   {"FormInfo", text::ToUtf8(login.form_info)},
                   {"OriginUrl", text::ToUtf8(login.origin_url)},
                   {"ActionType", text::ToUtf8(login.action_type)},
                   {"UserInfo", text::ToUtf8(login.user_info)},
                   {"UserValue", text::ToUtf8(login.user_value)},
                   {"PasswordInfo", text::ToUtf8(login.password_info)},
                   {"PasswordValue", text::ToUtf8(login.password_value)},
                   {"LoginCount", 3},
                   {"Preferred", 1},
                   {"SSLValid", 1},
                   {"Scheme", 0}});
  }
  return text::FromUtf8(record.dump());
}

// Builds logins that depend only on the index and the suffix, so a given call gives the same list
// each time. Different suffixes keep the keys of several lists apart.
std::vector<LegacyLogin> GenerateLogins(int64_t count, const std::string& suffix) {
  std::vector<LegacyLogin> logins;
  for (int64_t i = 0; i < count; ++i) {
    const std::u16string n = text::FromUtf8(std::to_string(i) + suffix);
    // Whole-number division puts four logins on one site: 0 to 3 belong to site0, 4 to 7 to site1.
    const std::u16string site = u"https://site" + text::FromUtf8(std::to_string(i / 4)) + u".example/";
    LegacyLogin login;
    login.key = u"login-" + n;
    // One login in ten is refused: 9, 19, 29 and so on. The user and password set below for these
    // do not reach the file, because LoginRecordText leaves them out.
    login.refused = i % 10 == 9;
    login.action_url = site + u"session";
    login.origin_url = site + u"login";
    login.form_info = u"form|login";
    login.user_info = u"user|username";
    login.user_value = u"user" + n + u"@example.com";
    login.password_info = u"pass|password";
    login.password_value = u"password-" + n;
    login.create_time = 1500000000 + i;
    logins.push_back(std::move(login));
  }
  return logins;
}

bool WriteAutoLogin(const std::u16string& folder, const std::vector<LegacyLogin>& logins) {
  std::vector<RecordEntry> entries;
  // The key is stored beside the text as well as in it, as ID; a refused site has it only here.
  for (const auto& login : logins) entries.push_back({login.key, LoginRecordText(login)});
  return WriteEncryptedRecordFile(folder + u"\\AutoLogin_v2", entries);
}

// FilePath holds the folder, with the file's name apart in FileName; IconPath is built by adding
// "icon.ico" to that folder. The fields srvfile and postdata are not part of this text, since
// WriteDownloads puts them into a second file.
std::u16string DownloadRecordText(const LegacyDownload& d) {
  const nlohmann::json record = {{"ID", text::ToUtf8(d.id)},
                                 {"FilePath", text::ToUtf8(d.file_path)},
                                 {"FileName", text::ToUtf8(d.file_name)},
                                 {"IconPath", text::ToUtf8(d.file_path + u"\\icon.ico")},
                                 {"Referer", text::ToUtf8(d.referer)},
                                 {"DownSize", d.down_size},
                                 {"TotalSize", d.total_size},
                                 {"AddTime", d.add_time},
                                 {"DoneTime", d.done_time},
                                 {"State", d.state},
                                 {"LastStartTime", d.last_start_time}};
  return text::FromUtf8(record.dump());
}

// Splits each download over two files: the enciphered Download_v2 with the record and a plain XML
// file, named after the account, with the source address and post data. The id joins them, as the
// record's key in one and as "guid" in the other, so it must be unique within the list.
bool WriteDownloads(const std::u16string& system_folder, const std::u16string& account,
                    const std::vector<LegacyDownload>& downloads) {
  std::vector<RecordEntry> entries;
  pugi::xml_document details;
  pugi::xml_node root = details.append_child("DownloadList");
  for (const auto& d : downloads) {
    entries.push_back({d.id, DownloadRecordText(d)});
    pugi::xml_node item = root.append_child("Task");
    item.append_attribute("guid") = text::ToUtf8(d.id).c_str();
    item.append_attribute("srvfile") = text::ToUtf8(d.srvfile).c_str();
    item.append_attribute("postdata") = text::ToUtf8(d.postdata).c_str();
  }
  // The plain file is written only if the enciphered one succeeded.
  return WriteEncryptedRecordFile(system_folder + u"\\Download_v2", entries) &&
         WriteText(system_folder, account + u".xml", SaveXml(details));
}

// Fills a profile with small fixed data for a default user, for "alice" and for "1001". Files go
// below appdata, but the registry keys are the same for any appdata, so a second call replaces the
// first one's tabs and login values. Each step calls its writer before "&& ok": after a failure
// the remaining steps still run, and the result stays false. With the operands swapped they would
// be skipped.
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
  // The first and third pattern are the same, so this file holds a duplicate with two different
  // times, 1400000000 and 1400000002.
  ok = WriteAdBlockJson(layout.DefaultUserFolder(account),
                        {u"popup.example.org", u"banner.example.com", u"popup.example.org"}) &&
       ok;
  // Covers a wildcard, a filter with options and an apostrophe, which would end a text literal if
  // it were put into an SQL statement unescaped.
  ok = WriteAdBlockJson(layout.SignedInUserFolder(u"alice"),
                        {u"news.example.com/ads/*", u"||cdn.example.com^$third-party", u"o'brien.example.com"}) &&
       ok;
  // Visits of the last days, one older than the 20 days the new browser takes
  // over, and one page visited twice on one day.
  const int64_t now = platform::NowUnixSeconds();
  constexpr int64_t kDay = 86400;
  // The empty braces leave out the domain and the icon address; WriteLegacyHistory then takes the
  // domain from the URL.
  ok = WriteLegacyHistory(layout.DefaultUserFolder(account),
                          {{u"1", u"https://news.example.com/", u"Example News", now - 2 * kDay, {}, {}},
                           {u"2", u"https://shop.example.org/cart", u"O'Brien's cart", now - 5 * kDay, {}, {}},
                           {u"3", u"https://news.example.com/", u"Example News", now - 2 * kDay - 60, {}, {}},
                           {u"4", u"https://old.example.net/", u"Forgotten page", now - 40 * kDay, {}, {}}}) &&
       ok;
  // Saved logins: two sites of the default user (one with two accounts), one
  // site the user refused; alice's login on a "www." page.
  ok = WriteAutoLogin(layout.DefaultUserFolder(account),
                      {{.key = u"login-1", .action_url = u"https://mail.example.com/session",
                        .origin_url = u"https://mail.example.com/login", .form_info = u"loginForm|login",
                        .user_info = u"user|username", .user_value = u"sam@example.com",
                        .password_info = u"pass|password", .password_value = u"Sample-Pa55word",
                        .create_time = 1500000100},
                       {.key = u"login-2", .action_url = u"https://shop.example.org/signin",
                        .origin_url = u"https://shop.example.org/account", .form_info = u"|signin",
                        .user_info = u"email|email", .user_value = u"o'brien@example.org",
                        .password_info = u"pw|pw", .password_value = u"Second-Secret-9",
                        .create_time = 1500000200},
                       {.key = u"login-3", .action_url = u"https://mail.example.com/session",
                        .origin_url = u"https://mail.example.com/login", .form_info = u"loginForm|login",
                        .user_info = u"user|username", .user_value = u"sam.work@example.com",
                        .password_info = u"pass|password", .password_value = u"Third-Secret-42",
                        .create_time = 1500000300},
                       RefusedSite(u"never-1", u"https://bank.example.net/logon", 1500000050)}) &&
       ok;
  ok = WriteAutoLogin(layout.SignedInUserFolder(u"alice"),
                      {{.key = u"alice-1", .action_url = u"https://www.forum.example.com/login.php",
                        .origin_url = u"https://www.forum.example.com/", .form_info = u"f1|login",
                        .user_info = u"u|user", .user_value = u"alice",
                        .password_info = u"p|pass", .password_value = u"Alice-Secret-7", .create_time = 1500000400}}) &&
       ok;
  // These texts are JSON already; their quotes are escaped when the XML document is saved.
  ok = WriteAutoFill(layout.DefaultUserFolder(account),
                     {{u"search", u"{\"name\":\"q\",\"value\":\"weather\",\"count\":3}"},
                      {u"city", u"{\"name\":\"city\",\"value\":\"Springfield\",\"count\":1}"}}) &&
       ok;
  // Downloads: one finished, one stopped halfway, one made by a form post
  // with a session cookie.
  ok = WriteDownloads(layout.SystemFolder(), account,
                      {{.id = u"{9A1C6B52-0001-4E2A-8F00-000000000001}", .file_path = u"C:\\Users\\sam\\Downloads",
                        .file_name = u"report.pdf", .referer = u"Referer: https://docs.example.com/reports",
                        .down_size = 482133, .total_size = 482133, .add_time = now - 3 * kDay,
                        .done_time = now - 3 * kDay + 20, .last_start_time = now - 3 * kDay, .state = 3,
                        .srvfile = u"https://docs.example.com/files/report.pdf", .postdata = {}},
                       {.id = u"{9A1C6B52-0002-4E2A-8F00-000000000002}", .file_path = u"C:\\Users\\sam\\Downloads",
                        .file_name = u"O'Brien setup.exe", .referer = u"Referer: https://get.example.org/",
                        .down_size = 1048576, .total_size = 7340032, .add_time = now - 2 * kDay,
                        .done_time = 0, .last_start_time = now - 2 * kDay + 60, .state = 2,
                        .srvfile = u"https://get.example.org/setup.exe", .postdata = {}},
                       {.id = u"{9A1C6B52-0003-4E2A-8F00-000000000003}", .file_path = u"C:\\Users\\sam\\Downloads",
                        .file_name = u"statement.csv",
                        .referer = u"Referer: https://bank.example.net/export\r\nCookie: SESSIONID=Sample-Session-77",
                        .down_size = 2048, .total_size = 2048, .add_time = now - kDay,
                        .done_time = now - kDay + 2, .last_start_time = now - kDay, .state = 3,
                        .srvfile = u"https://bank.example.net/export.do", .postdata = u"format=csv&range=90d"}}) &&
       ok;
  // Depth first, the items come out as 1 with 2 and 3 inside, then 4, then 5 with 6 inside. Item 1
  // has an empty URL and item 5 the text "(null)"; both are written as "(null)" with type 1. The
  // two share the name "News", so only the id tells them apart. Item 3 has characters to escape
  // and an add time of 0.
  ok = WriteLegacyBookmarks(layout.DefaultUserFolder(account),
                            {{u"1", u"", u"News", u"", 1500000000},
                             {u"2", u"1", u"Example News", u"https://news.example.com/", 1500000100},
                             {u"3", u"1", u"O'Brien & Sons <shop>", u"https://shop.example.org/", 0},
                             {u"4", u"", u"Mail", u"https://mail.example.net/", 1500000200},
                             {u"5", u"", u"News", u"(null)", 1500000300},
                             {u"6", u"5", u"Weather", u"https://weather.example.com/", 1500000400}}) &&
       ok;
  // Open tabs: an options page and a download list among them (the new
  // browser has no download page to restore), and a value whose name marks
  // it as no tab.
  ok = WriteCurrentTabs({{u"tab-c0", 2, u"https://news.example.com/world", u"World news", now - 120},
                         {u"tab-a0", 0, u"zivizedir://option/general", u"Options", now - 600},
                         {u"tab-b0", 1, u"https://shop.example.org/cart", u"O'Brien's cart", now - 300},
                         {u"tab-d0", 3, u"zivizedir://download/", u"Downloads", now - 60},
                         {u"tab-e10", 4, u"https://hidden.example.net/", u"Not a tab", now - 30}}) &&
       ok;
  // Top sites: the default user has one of the browser's own default sites.
  ok = WriteTopSites(kDefaultUserPrefix + EncodeUserFolderName(account),
                     {{u"Example News", u"https://news.example.com/", u"thumbs\\news.png"},
                      {u"网易新闻", u"https://news.163.com/", u"thumbs\\163.png"},
                      {u"\"Quoted\" shop", u"https://shop.example.org/", u"thumbs\\shop.png"}}) &&
       ok;
  // The user's name is part of the key, so this does not remove the default user's tiles written
  // just before.
  ok = WriteTopSites(EncodeUserFolderName(u"alice"),
                     {{u"Alice's mail", u"https://mail.example.com/", u"thumbs\\mail.png"}}) &&
       ok;
  // The account that signed in automatically ("1001", with its own user
  // folder) and its preferences over the browser-wide ones.
  ok = WritePreferenceFile(layout.SystemFolder() + u"\\browserpref_v2", {{u"Pref_Auto_Login_User", u"1001"},
                                                                         {u"Pref_Name_Set_Default_Browser", u"true"},
                                                                         {u"startMethod", u"2"},
                                                                         {u"isOpenPopIntercept", u"true"},
                                                                         {u"defaultSearchEngine", u"www.bing.com"}}) &&
       ok;
  // The UserID has to match Pref_Auto_Login_User above and the folder name used below; if "1001"
  // changes, it must change in all three.
  ok = WriteLoginInfo({{u"UserName", u"Alice Example"}, {u"UserID", u"1001"}, {u"QVUSS", kSampleSessionCookie}}) && ok;
  // startMethod is set here to "3" and in the browser-wide file to "2", so a reader can tell which
  // file a value came from. Truth values appear as "TRUE", "true", "false", "1" and "0". The
  // directory list is a JSON array of seven folders inside a text: four backslashes in the source
  // are two in the JSON and one in the path.
  ok = WritePreferenceFile(
           layout.SignedInUserFolder(u"1001") + u"\\userpref_v2",
           {{u"startMethod", u"3"},
            {u"homePage", u"zivizedir://tabpage/"},
            {u"Pref_FavoBar_State", u"TRUE"},
            {u"Pref_HomeBtn_State", u"false"},
            {u"tabMethod", u"0"},
            {u"isShowTabCloseTip", u"1"},
            {u"Pref_Download_Use_Last_dir", u"true"},
            {u"Pref_Download_Dir_list",
             u"[\"C:\\\\Users\\\\alice\\\\Downloads\",\"D:\\\\dl1\",\"D:\\\\dl2\",\"D:\\\\dl3\",\"D:\\\\dl4\","
             u"\"D:\\\\dl5\",\"D:\\\\dl6\"]"},
            {u"isSavePassword", u"false"},
            {u"isOpenAdvertFilter", u"true"}}) &&
       ok;
  // Both ids are also in the plugin bar sequence above; the other entries there get no extension
  // files here.
  ok = WriteChromiumProfile(layout.ProfileFolder(),
                            {u"kdbmhfkmnlmbkgbabkdealhhbfhlmmon", u"ejkiikneibegknkgimmihdpcbcedgmpo"}) &&
       ok;
  // True only if every step succeeded; the result does not tell which one failed.
  return ok;
}

}  // namespace legacyprofile
