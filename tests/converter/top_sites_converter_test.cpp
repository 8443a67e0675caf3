/*
 * Runs the top-sites converter from end to end: tiles kept as JSON values under a registry key go
 * in, and one JSON row in an SQLite database comes out. A test seeds the key with SetTiles, calls
 * Run to parse and convert, and reads the row back with StoredTiles. Run also leaves the
 * converter's counts in a fixture field, which the next Run overwrites. The driver's components
 * are registered before each test, and the logging and service state is reset after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/component.h"
#include "base/debug_log.h"
#include "converter/converters/converter_base.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/entry.h"
#include "converter_db_util.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One tile of the stored list: title, url, img, source ("" for a default tile).
using Tile = std::vector<std::string>;

// Default tiles in address order, as the browser's new-tab page has them.
const Tile kNews = {"网易新闻", "https://news.163.com/", "/res/img/top/368.png", ""};
const Tile kQzone = {"QQ空间", "https://qzone.qq.com/", "/res/img/top/349.png", ""};
// Third in address order, so it shows up only when a user's own tile has displaced one of the two
// before it.
const Tile kSearch = {"Qovaro", "https://search.qovaro.com/", "/res/img/top/365.png", ""};

class TopSitesConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::RegisterComponents();
    // The folder name is the user name as hexadecimal UTF-16 bytes, low byte first: 6100 is "a",
    // 6200 is "b" and 6300 is "c". The tests pass the decoded "abc" separately as the user.
    source_ = text::FromUtf8(env_.MakeFolder("legacy/UserData/610062006300"));
  }
  // The sink and the log switch outlive the fixture. A test's sink may capture its local variables
  // by reference, so it has to be removed before another test logs anything.
  void TearDown() override {
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
    base::Com::ClearService();
  }

  // The target path uses the decoded user name, unlike the registry key, which uses the
  // hexadecimal one.
  std::u16string Target() const {
    return env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\abc\\blank_tab\\new_tab.db";
  }
  // Replaces the user's tiles with `values` (name, data), in this order.
  void SetTiles(const std::vector<std::pair<std::u16string, std::u16string>>& values,
                const std::u16string& folder = u"610062006300") {
    const std::u16string path = u"Software\\Qovaro\\QovaroBrowser\\UserData\\" + folder + u"\\Topsites_V3";
    // Deleting the key first keeps tiles of an earlier case from mixing with the new ones. With an
    // empty list the key still exists afterwards, just without values.
    platform::DeleteRegistryKey(platform::RegRoot::kCurrentUser, path);
    auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, path);
    ASSERT_TRUE(key);
    for (const auto& [name, data] : values) ASSERT_TRUE(key->SetString(name, data));
  }
  // Builds one registry value in the form the converter reads. Passing an address replaces only
  // the URL; title and thumbnail still follow from the number.
  static std::pair<std::u16string, std::u16string> Legacy(int i, const std::string& url = "") {
    const std::string n = std::to_string(i);
    const nlohmann::json tile = {{"Title", "L" + n},
                                 {"URL", url.empty() ? "https://l" + n + ".example/" : url},
                                 {"ThumbnailURL", "thumbs\\l" + n + ".png"}};
    return {text::FromAscii("tile" + n), text::FromUtf8(tile.dump())};
  }
  // The expected result for Legacy(i) with its default address, so the two have to change
  // together. The backslash in the thumbnail path has become a slash, and the source is "r65",
  // which sets the tile apart from a default one.
  static Tile LegacyTile(int i) {
    const std::string n = std::to_string(i);
    return {"L" + n, "https://l" + n + ".example/", "thumbs/l" + n + ".png", "r65"};
  }
  // Answers -2 if no converter could be created and -1 if parse returned 0, in which case convert
  // is not called. Otherwise the result is that of convert.
  int Run(const std::u16string& source, const std::u16string& user = u"abc") {
    auto converter = CreateConverter(u"topsites");
    if (!converter) return -2;
    const int parsed = converter->parse(source, user);
    const int result = parsed == 0 ? -1 : converter->convert(source, user);
    // Missing counts become -1, a value that no expected count can equal.
    counts_ = converter->counts().value_or(ConversionCounts{-1, -1, -1, -1});
    return result;
  }
  int Run() { return Run(source_); }
  // The stored list, parsed; "<none>" as the only tile when there is none.
  std::vector<Tile> StoredTiles(const std::u16string& target) {
    const auto rows = ReadRows(target, u"SELECT value FROM thumbnails WHERE key = 'user.newtab3';", 1);
    if (!rows || rows->size() != 1) return {{"<none>"}};
    // The last argument turns exceptions off, so bad JSON comes back as a discarded value and is
    // reported as "<invalid>" instead of ending the test.
    const auto list = nlohmann::json::parse(text::ToUtf8(rows->front()[0]), nullptr, false);
    if (list.is_discarded() || list.value("se", "") != "qovaro") return {{"<invalid>"}};
    std::vector<Tile> tiles;
    for (const auto& t : list["speedDial"]) {
      // A missing title, address or image shows as "?" and so differs from an empty one. A missing
      // source and an empty source read alike, as both mark a default tile.
      tiles.push_back({t.value("title", "?"), t.value("url", "?"), t.value("img", "?"), t.value("source", "")});
    }
    return tiles;
  }
  std::vector<Tile> StoredTiles() { return StoredTiles(Target()); }

  qvtest::TempEnvironment env_;
  std::u16string source_;
  ConversionCounts counts_;  // of the last Run
};

// One default tile leads the list, and the second follows after at most four of the user's tiles.
// Three tiles therefore give default, 1-3, default, while nine give default, 1-4, default, 5-8.
// Eight of the user's tiles is the limit.
TEST_F(TopSitesConverterTest, LegacyTilesAreMixedWithTwoDefaultTiles) {
  const struct {
    const char* name;
    std::vector<std::pair<std::u16string, std::u16string>> legacy;
    std::vector<Tile> tiles;
    int64_t skipped = 0;  // of the user's tiles
  } cases[] = {
      {"three tiles", {Legacy(1), Legacy(2), Legacy(3)}, {kNews, LegacyTile(1), LegacyTile(2), LegacyTile(3), kQzone}},
      {"nine tiles: the ninth is dropped",
       {Legacy(1), Legacy(2), Legacy(3), Legacy(4), Legacy(5), Legacy(6), Legacy(7), Legacy(8), Legacy(9)},
       {kNews, LegacyTile(1), LegacyTile(2), LegacyTile(3), LegacyTile(4), kQzone, LegacyTile(5), LegacyTile(6),
        LegacyTile(7), LegacyTile(8)},
       1},
      // The user's own tile of a default site (with or without its trailing
      // "/") takes that default tile out; the next one in address order
      // stands in.
      {"a default site among the user's",
       {Legacy(1, "https://news.163.com"), Legacy(2)},
       {kQzone, {"L1", "https://news.163.com", "thumbs/l1.png", "r65"}, LegacyTile(2), kSearch}},
      {"malformed and empty tiles are left out",
       {{u"broken", u"{\"Title\":\"x\",\"URL\":"}, {u"empty", u""}, Legacy(1)},
       {kNews, LegacyTile(1), kQzone},
       2},
  };
  for (const auto& c : cases) {
    // The database is kept between the cases, so each run also has to replace the list of the one
    // before.
    SetTiles(c.legacy);
    EXPECT_EQ(Run(), 1) << c.name;
    EXPECT_EQ(StoredTiles(), c.tiles) << c.name;
    // Counts concern the user's tiles only. In the last case 3 are read, 2 are skipped and 1 is
    // written, although the stored list has three entries with the default tiles.
    EXPECT_EQ(counts_.read, static_cast<int64_t>(c.legacy.size())) << c.name;
    EXPECT_EQ(counts_.skipped, c.skipped) << c.name;
    EXPECT_EQ(counts_.written, counts_.read - c.skipped) << c.name;
  }
}

TEST_F(TopSitesConverterTest, TextsOfAnyKindStayValidJson) {
  // Quotes and backslashes need escaping in JSON, and the percent signs would be altered if the
  // text were ever used as a format string.
  const std::string title = "Say \"hi\" \\ 100%s\ttab \xe4\xbd\xa0\xe5\xa5\xbd";
  const nlohmann::json odd = {{"Title", title}, {"URL", "https://q.example/?a=\"b\"&c=%d"}};  // no thumbnail
  // A title of 9000 characters would be cut by a fixed-size buffer of ordinary length.
  nlohmann::json big = {{"Title", std::string(9000, 'b')}, {"URL", "https://big.example/"}, {"ThumbnailURL", "t"}};
  SetTiles({{u"odd", text::FromUtf8(odd.dump())}, {u"big", text::FromUtf8(big.dump())}});
  ASSERT_EQ(Run(), 1);
  EXPECT_EQ(StoredTiles(), (std::vector<Tile>{kNews,
                                              {title, "https://q.example/?a=\"b\"&c=%d", "", "r65"},
                                              {std::string(9000, 'b'), "https://big.example/", "t", "r65"},
                                              kQzone}));
}

TEST_F(TopSitesConverterTest, TheSpeedDialRowIsReplacedAndOtherRowsStay) {
  // Here the test creates the database itself, so the folder has to exist before the converter
  // runs.
  ASSERT_TRUE(platform::CreateDirectories(Target().substr(0, Target().rfind(u'\\'))));
  const struct {
    const char* name;
    std::u16string seed;
  } cases[] = {
      {"row present",
       u"INSERT INTO thumbnails VALUES ('user.newtab3', 'old list', 99); INSERT INTO thumbnails VALUES ('other', 'x', "
       u"5);"},
      {"table without the row", u"INSERT INTO thumbnails VALUES ('other', 'x', 5);"},
  };
  SetTiles({Legacy(1)});
  for (const auto& c : cases) {
    // Dropping the table first gives each case the same start, without the list written by the
    // previous one.
    ASSERT_TRUE(convtest::ExecuteOn(Target(),
                                    u"DROP TABLE IF EXISTS thumbnails; CREATE TABLE thumbnails (key LONGVARCHAR "
                                    u"PRIMARY KEY, value LONGVARCHAR, expired_time INTEGER);" +
                                        c.seed));
    EXPECT_EQ(Run(), 1) << c.name;
    EXPECT_EQ(StoredTiles(), (std::vector<Tile>{kNews, LegacyTile(1), kQzone})) << c.name;
    // The unrelated row must keep its value and its expiry time, so the converter may neither
    // empty nor recreate the table.
    EXPECT_EQ(ReadRows(Target(), u"SELECT key, value, expired_time FROM thumbnails WHERE key <> 'user.newtab3';", 3),
              (std::vector<Row>{{u"other", u"x", u"5"}}))
        << c.name;
  }
}

TEST_F(TopSitesConverterTest, TheKeyIsNamedByTheFolderAsOnDisk) {
  // The user-data folder itself reads the key named "UserData"; a user folder
  // reads the key of its hexadecimal name, not of the decoded user.
  const std::u16string user_data = text::FromUtf8(env_.MakeFolder("legacy/UserData"));
  SetTiles({Legacy(7)}, u"UserData");
  SetTiles({}, u"abc");
  ASSERT_EQ(Run(user_data, u""), 1);
  // With an empty user the path has no user level, and the database lies directly below user_data.
  EXPECT_EQ(StoredTiles(env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\blank_tab\\new_tab.db"),
            (std::vector<Tile>{kNews, LegacyTile(7), kQzone}));

  // No tiles: nothing written at all, and a missing key is created empty.
  SetTiles({});
  // This -1 means that parse found nothing and convert was not called, so not even the default
  // tiles are stored.
  EXPECT_EQ(Run(), -1);
  platform::DeleteRegistryKey(platform::RegRoot::kCurrentUser,
                              u"Software\\Qovaro\\QovaroBrowser\\UserData\\610062006300\\Topsites_V3");
  EXPECT_EQ(Run(), -1);
  // Only the key's existence is checked: parsing has to leave it in place after it was deleted
  // above.
  EXPECT_TRUE(platform::OpenRegistryKey(platform::RegRoot::kCurrentUser,
                                        u"Software\\Qovaro\\QovaroBrowser\\UserData\\610062006300\\Topsites_V3",
                                        platform::RegAccess::kRead));
  EXPECT_FALSE(platform::PathExists(Target()));
}

TEST_F(TopSitesConverterTest, LogLinesCarryTheirTagAndLevel) {
  std::vector<std::pair<int, std::u16string>> lines;
  driver::SetDebugLog(true);
  platform::SetDebugLogSinkForTesting([&](int level, std::string_view tag, const std::u16string& line) {
    EXPECT_EQ(tag, "QVConvert\\myConvertTool\\TopSitesConverter");
    lines.emplace_back(level, line);
  });
  // The title looks like a format string and must reach the log unchanged.
  nlohmann::json tile = {{"Title", "100%d %s"}, {"URL", "https://p.example/"}, {"ThumbnailURL", "t.png"}};
  SetTiles({{u"p", text::FromUtf8(tile.dump())}});
  ASSERT_EQ(Run(), 1);
  std::vector<int> write_target_levels;
  bool list_logged = false;
  bool exist_logged = false;
  for (const auto& [level, line] : lines) {
    const std::string l = text::ToUtf8(line);
    if (l.find("WriteTarget()") != std::string::npos) write_target_levels.push_back(level);
    // A match overwrites the flag, so the last matching line decides whether the level was right.
    if (l.find("{\"title\":\"100%d %s\"") != std::string::npos) list_logged = level == 2;
    if (l.find("thumbnails exist:1") != std::string::npos) exist_logged = level == 2;
  }
  // The matcher checks number and order as well as level: exactly three lines, all at level 3.
  EXPECT_THAT(write_target_levels, ElementsAre(3, 3, 3));  // open, create table, insert
  EXPECT_TRUE(list_logged);
  EXPECT_TRUE(exist_logged);
  // parse runs before convert, so its line has to come first.
  EXPECT_THAT(text::ToUtf8(lines.front().second), HasSubstr("CTopSitesConverter::parse("));
}

}  // namespace
