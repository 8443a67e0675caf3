#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "converter/converters/converter_base.h"
#include "converter_db_util.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;

class ExtensionSequenceConverterTest : public ::testing::Test {
 protected:
  void SetUp() override { source_ = text::FromUtf8(env_.MakeFolder("legacy/SysData/ExtApp")); }

  std::u16string Target() const {
    return env_.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\default\\extension\\extension.db";
  }
  int Run() {
    auto converter = CreateConverter(u"esq");
    if (!converter) return -2;
    if (converter->parse(source_, u"default") == 0) return -1;
    return converter->convert(source_, u"default");
  }
  std::optional<std::vector<Row>> Rows() {
    return ReadRows(Target(), u"SELECT extid, extindex, extarea FROM extensionindex ORDER BY extindex;", 3);
  }

  qvtest::TempEnvironment env_;
  std::u16string source_;
};

TEST_F(ExtensionSequenceConverterTest, ButtonsKeepTheirOrderWithoutTheBuiltInOnes) {
  const struct {
    std::string legacy;
    std::vector<Row> rows;
  } cases[] = {
      // Seven buttons, one built in: six rows, the sixth in the overflow area.
      {R"({"seq":["e0","e1","Chirpo","e2","e3","e4","e5"]})",
       {{u"e0", u"0", u"0"}, {u"e1", u"1", u"0"}, {u"e2", u"2", u"0"}, {u"e3", u"3", u"0"}, {u"e4", u"4", u"0"},
        {u"e5", u"5", u"1"}}},
      // Two objects number on; one without an array adds nothing.
      {R"({"a":["x","Threadly"]} {"note":"none"} {"b":["y","Hushkey","Clipcam","z"]})",
       {{u"x", u"0", u"0"}, {u"y", u"1", u"0"}, {u"z", u"2", u"0"}}},
      // A repeated identifier keeps its first place; its second still counts.
      {R"({"s":["p","q","p","r"]})", {{u"p", u"0", u"0"}, {u"q", u"1", u"0"}, {u"r", u"3", u"0"}}},
      // Empty items drop out; the comparison with built-in buttons is exact.
      {R"({"s":[,"chirpo",,"k'1"]})", {{u"chirpo", u"0", u"0"}, {u"k'1", u"1", u"0"}}},
      // Blanks around identifiers are no part of them.
      {"{\"s\":[\"a\", \"b\",\n\t\"Chirpo\" , \" c \"]}", {{u"a", u"0", u"0"}, {u"b", u"1", u"0"}, {u"c", u"2", u"0"}}},
      {R"({"s":[]})", {}},
      // A stray quote spoils its own object only.
      {R"({"a":["x","y"z"]} {"b":["w"]})", {{u"x", u"0", u"0"}, {u"yz", u"1", u"0"}, {u"w", u"2", u"0"}}},
      {"", {}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::WriteWholeFile(source_ + u"\\pluginbarseq.json", c.legacy));
    EXPECT_EQ(Run(), 1) << c.legacy;
    EXPECT_EQ(Rows(), c.rows) << c.legacy;  // each run replaces the one before
  }
}

TEST_F(ExtensionSequenceConverterTest, TextWithoutAnArrayLeavesTheTargetAlone) {
  ASSERT_TRUE(platform::WriteWholeFile(source_ + u"\\pluginbarseq.json", R"({"s":["keep"]})"));
  ASSERT_EQ(Run(), 1);
  for (const std::string legacy : {"{\"broken\":[\"a\"", "garbage", "{\"s\":\"no array\"}"}) {
    ASSERT_TRUE(platform::WriteWholeFile(source_ + u"\\pluginbarseq.json", legacy));
    EXPECT_EQ(Run(), -1) << legacy;
    EXPECT_EQ(Rows(), (std::vector<Row>{{u"keep", u"0", u"0"}})) << legacy;
  }
}

TEST_F(ExtensionSequenceConverterTest, NoLegacyFileLeavesTheTargetAlone) {
  ASSERT_TRUE(platform::CreateDirectories(Target().substr(0, Target().rfind(u'\\'))));
  ASSERT_TRUE(convtest::ExecuteOn(Target(),
                                  u"CREATE TABLE extensionindex (extid TEXT NOT NULL, extindex INTEGER, extarea "
                                  u"INTEGER, PRIMARY KEY(extid)); INSERT INTO extensionindex VALUES ('keep', 0, 0);"));
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(Rows(), (std::vector<Row>{{u"keep", u"0", u"0"}}));
}

}  // namespace
