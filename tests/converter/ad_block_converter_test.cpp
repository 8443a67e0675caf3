#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/component.h"
#include "converter/converters/converter_base.h"
#include "converter/driver/entry.h"
#include "converter_db_util.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AdBlockConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    driver::RegisterComponents();
    source_ = text::FromUtf8(env_.MakeFolder("legacy/UserData/610062006300"));
  }
  void TearDown() override { base::Com::ClearService(); }

  std::u16string Target(const std::u16string& user) const {
    return env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\" + user + u"\\ad_block\\ad_block.db";
  }
  void WriteLegacy(const std::string& content) {
    ASSERT_TRUE(platform::WriteWholeFile(source_ + u"\\adblock.json", content));
  }
  // parse, then convert when parse found something (as the worker does);
  // -1 when parse found nothing.
  int Run(const std::u16string& user) {
    auto converter = CreateConverter(u"adblock");
    if (!converter) return -2;
    if (converter->parse(source_, user) == 0) return -1;
    return converter->convert(source_, user);
  }
  std::optional<std::vector<Row>> Items(const std::u16string& user) {
    return ReadRows(Target(user), u"SELECT Item, Type FROM SpecialItem ORDER BY rowid;", 2);
  }
  std::optional<std::vector<Row>> Rules(const std::u16string& user) {
    return ReadRows(Target(user), u"SELECT Pattern FROM FilterRule;", 1);
  }
  // An earlier conversion's rows and a filter rule the new one must reset.
  void SeedTarget(const std::u16string& user) {
    ASSERT_TRUE(platform::CreateDirectories(Target(user).substr(0, Target(user).rfind(u'\\'))));
    ASSERT_TRUE(convtest::ExecuteOn(
        Target(user),
        u"DROP TABLE IF EXISTS SpecialItem; DROP TABLE IF EXISTS FilterRule;"
        u"CREATE TABLE SpecialItem (Item NVARCHAR(100) UNIQUE NOT NULL PRIMARY KEY, Type INTEGER NOT NULL);"
        u"CREATE TABLE FilterRule (Pattern NVARCHAR(100) UNIQUE NOT NULL);"
        u"INSERT INTO SpecialItem VALUES ('old.example', 2); INSERT INTO FilterRule VALUES ('||old^');"));
  }

  qvtest::TempEnvironment env_;
  std::u16string source_;
};

TEST_F(AdBlockConverterTest, EachEntryWithAPatternBecomesOneRow) {
  const struct {
    std::string legacy;
    std::vector<Row> rows;
  } cases[] = {
      // A repeated pattern gives one row.
      {R"([{"pattern":"a.example"},{"pattern":"b.example"},{"pattern":"a.example"}])",
       {{u"a.example", u"1"}, {u"b.example", u"1"}}},
      // No pattern, a piece that is no JSON object, or an entry holding an
      // object (only the inner one is seen): left out.
      {"{\"pattern\":\"kept.example\"}\n{\"enable\":true}\n{\"pattern\": }\n{\"pattern\":\"nested.example\",\"x\":{\"y\":1}}",
       {{u"kept.example", u"1"}}},
      // Values are data, never SQL.
      {R"({"pattern":"o'brien.example'); DROP TABLE SpecialItem;--"} {"pattern":"gr\u00fc\u00df.example"})",
       {{u"o'brien.example'); DROP TABLE SpecialItem;--", u"1"}, {u"gr\u00FC\u00DF.example", u"1"}}},
      // Braces inside a pattern are part of it.
      {R"({"pattern":"a{b}.example"} {"pattern":"}x{"})", {{u"a{b}.example", u"1"}, {u"}x{", u"1"}}},
      // A pattern that is not a text is no entry ("null" would become an
      // exception for a site).
      {R"({"pattern":null} {"pattern":42} {"pattern":["x"]} {"pattern":true} {"pattern":"t.example"})",
       {{u"t.example", u"1"}}},
      // A zero byte spoils its own entry only.
      {std::string("{\"pattern\":\"z") + '\0' + "\"} {\"pattern\":\"after.example\"}", {{u"after.example", u"1"}}},
      // Brackets nested far beyond any stack around a flat entry.
      {std::string(100000, '[') + "{\"pattern\":\"deep.example\"}", {{u"deep.example", u"1"}}},
      // UTF-16 with its byte-order mark.
      {std::string("\xFF\xFE", 2) + text::ToUtf16LeBytes(u"[{\"pattern\":\"w\u00FC.example\"}]"),
       {{u"w\u00FC.example", u"1"}}},
      // An empty file still resets the tables.
      {"", {}},
      {" \r\n", {}},
  };
  for (const auto& c : cases) {
    SeedTarget(u"abc");
    WriteLegacy(c.legacy);
    EXPECT_EQ(Run(u"abc"), 1) << c.legacy;
    EXPECT_EQ(Items(u"abc"), c.rows) << c.legacy;
    EXPECT_THAT(Rules(u"abc").value_or(std::vector<Row>{{u"error"}}), IsEmpty()) << c.legacy;
  }
}

TEST_F(AdBlockConverterTest, ADamagedEntryLosesOnlyItselfAndIsCounted) {
  // 200 entries, the second with a stray quote, the 100th without its
  // closing quote: the other 198 are written, the two counted as skipped.
  std::string legacy = "[";
  for (int i = 0; i < 200; ++i) {
    const std::string n = std::to_string(i);
    if (i == 1) {
      legacy += R"({"pattern":"tw"o.example"},)";
    } else if (i == 99) {
      legacy += R"({"pattern":"open}, )";
    } else {
      legacy += R"({"pattern":"e)" + n + R"(.example"},)";
    }
  }
  legacy.back() = ']';
  WriteLegacy(legacy);
  auto converter = CreateConverter(u"adblock");
  ASSERT_NE(converter->parse(source_, u"abc"), 0);
  ASSERT_EQ(converter->convert(source_, u"abc"), 1);
  EXPECT_EQ(ReadRows(Target(u"abc"), u"SELECT count(*), min(rowid) FROM SpecialItem;", 2),
            (std::vector<Row>{{u"198", u"1"}}));
  EXPECT_EQ(ReadRows(Target(u"abc"), u"SELECT Item FROM SpecialItem WHERE rowid IN (2, 98, 198) ORDER BY rowid;", 1),
            (std::vector<Row>{{u"e2.example"}, {u"e98.example"}, {u"e199.example"}}));
  const auto counts = converter->counts();
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->read, 200);
  EXPECT_EQ(counts->written, 198);
  EXPECT_EQ(counts->skipped, 2);
  EXPECT_EQ(counts->failed, 0);
}

TEST_F(AdBlockConverterTest, TextWithoutOneEntryLeavesTheTargetAlone) {
  const std::string damaged[] = {
      "[not json at all",
      R"([{"enable":true},{"pattern":null}])",
      // A value nested far beyond any stack.
      "{\"pattern\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
  };
  for (const auto& legacy : damaged) {
    SeedTarget(u"abc");
    WriteLegacy(legacy);
    EXPECT_EQ(Run(u"abc"), -1) << legacy.substr(0, 40);
    EXPECT_THAT(Items(u"abc").value(), ElementsAre(Row{u"old.example", u"2"})) << legacy.substr(0, 40);
    EXPECT_THAT(Rules(u"abc").value(), ElementsAre(Row{u"||old^"})) << legacy.substr(0, 40);
  }
}

TEST_F(AdBlockConverterTest, WithoutALegacyFileTheTargetIsNotTouched) {
  SeedTarget(u"abc");
  EXPECT_EQ(Run(u"abc"), -1);
  EXPECT_THAT(Items(u"abc").value(), ElementsAre(Row{u"old.example", u"2"}));
  EXPECT_THAT(Rules(u"abc").value(), ElementsAre(Row{u"||old^"}));
}

TEST_F(AdBlockConverterTest, TargetsLieInTheUsersFolder) {
  WriteLegacy(R"({"pattern":"x.example"})");
  ASSERT_EQ(Run(u""), 1);
  ASSERT_EQ(Run(u"default"), 1);
  const std::u16string base = env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data";
  EXPECT_TRUE(platform::FileExists(base + u"\\ad_block\\ad_block.db"));
  EXPECT_TRUE(platform::FileExists(base + u"\\default\\ad_block\\ad_block.db"));
  // A path beyond the platform's limit: no folder, nothing written.
  EXPECT_EQ(Run(std::u16string(250, u'u')), 0);
}

TEST_F(AdBlockConverterTest, AnUnopenableTargetStaysAsItWas) {
  WriteLegacy(R"({"pattern":"x.example"})");
  ASSERT_TRUE(platform::CreateDirectories(Target(u"abc").substr(0, Target(u"abc").rfind(u'\\'))));
  const std::string garbage(4096, '\x5a');
  ASSERT_TRUE(platform::WriteWholeFile(Target(u"abc"), garbage));
  EXPECT_EQ(Run(u"abc"), 1);
  EXPECT_EQ(platform::ReadWholeFile(Target(u"abc")), garbage);
}

TEST(ConverterFactoryTest, TypeNamesMatchWithoutRegardToCase) {
  const struct {
    std::u16string type;
    bool built;
  } cases[] = {
      {u"adblock", true},      {u"ADBLOCK", true},   {u"esq", true},       {u"EsQ", true},
      {u"history", true},      {u"browserpref", true},  {u"download", true}, {u"unknown", false},
      {u"", false},            {u"adblock ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(CreateConverter(c.type) != nullptr, c.built) << text::ToUtf8(c.type);
  auto lower = CreateConverter(u"adblock");
  auto upper = CreateConverter(u"AdBlock");
  EXPECT_EQ(typeid(*lower), typeid(*upper));
}

}  // namespace
