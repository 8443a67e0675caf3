#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/component.h"
#include "base/debug_log.h"
#include "converter/converters/directory_tree.h"
#include "converter/converters/flat_json.h"
#include "converter/converters/legacy_records.h"
#include "converter/converters/legacy_text_file.h"
#include "converter/converters/user_data_path.h"
#include "converter/driver/debug_switch.h"
#include "converter/driver/entry.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class ConverterFrameTest : public ::testing::Test {
 protected:
  std::u16string Root() const { return text::FromUtf8(env_.root()); }
  qvtest::TempEnvironment env_;
};

TEST_F(ConverterFrameTest, UserDataPathLiesBelowTheRoamingFolder) {
  const std::u16string appdata = env_.AppData();
  EXPECT_EQ(BuildUserDataPath(kHistoryDbTemplate, u"default"),
            appdata + u"\\Qovaro\\QovaroBrowser\\user_data\\default\\histroy\\history.db");
  // The empty user leaves two separators in a row; the file system reads them as one.
  const std::u16string empty_user = BuildUserDataPath(kAdBlockDbTemplate, u"");
  EXPECT_EQ(empty_user, appdata + u"\\Qovaro\\QovaroBrowser\\user_data\\\\ad_block\\ad_block.db");
  ASSERT_EQ(CreateDirectoryTree(FolderOfPath(empty_user)), 1);
  EXPECT_TRUE(platform::DirectoryExists(appdata + u"\\Qovaro\\QovaroBrowser\\user_data\\ad_block"));
  // A "%" in the user name is data, not format.
  EXPECT_EQ(BuildUserDataPath(kExtensionDbTemplate, u"a%sb%d"),
            appdata + u"\\Qovaro\\QovaroBrowser\\user_data\\a%sb%d\\extension\\extension.db");
}

TEST_F(ConverterFrameTest, DirectoryTreeCreatesMissingParentsAndLeavesExistingOnesAlone) {
  const std::u16string deep = Root() + u"\\a\\b\\c\\d";
  EXPECT_EQ(CreateDirectoryTree(deep), 1);
  EXPECT_TRUE(platform::DirectoryExists(deep));

  qvtest::WriteFile(env_.root() + "/a/b/keep.txt", "k");
  EXPECT_EQ(CreateDirectoryTree(Root() + u"\\a\\b"), 1);
  EXPECT_EQ(qvtest::ReadFile(env_.root() + "/a/b/keep.txt"), "k");

  EXPECT_EQ(CreateDirectoryTree(u""), 0);
  {
    // Too long for Windows: nothing is made, and the failure is logged.
    std::vector<std::string> log;
    driver::SetDebugLog(true);
    platform::SetDebugLogSinkForTesting(
        [&](int level, std::string_view, const std::u16string& line) { log.push_back(std::to_string(level) + text::ToUtf8(line)); });
    EXPECT_EQ(CreateDirectoryTree(Root() + u"\\" + std::u16string(300, u'x')), 0);
    platform::SetDebugLogSinkForTesting(nullptr);
    driver::SetDebugLog(false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], ::testing::StartsWith("3CreateDirectoryTree: the path is "));
    EXPECT_THAT(log[0], ::testing::HasSubstr(" characters long, longer than Windows allows: "));
  }
  // A creation was attempted but a file stands in the way: 1, and no folder.
  EXPECT_EQ(CreateDirectoryTree(Root() + u"\\a\\b\\keep.txt\\sub"), 1);
  EXPECT_FALSE(platform::DirectoryExists(Root() + u"\\a\\b\\keep.txt\\sub"));
}

TEST_F(ConverterFrameTest, LegacyTextFileIsReadWholeOrNotAtAll) {
  const std::string folder = env_.MakeFolder("legacy");
  const std::u16string base = text::FromUtf8(folder);
  qvtest::WriteFile(folder + "/utf8.json", "{\"p\":\"gr\xC3\xBC\xC3\x9F\"}");
  qvtest::WriteFile(folder + "/empty.json", "");
  qvtest::WriteFile(folder + "/zero.json", std::string("ab\0cd", 5));
  qvtest::WriteFile(folder + "/bom8.json", "\xEF\xBB\xBF{}");
  qvtest::WriteFile(folder + "/le.json", std::string("\xFF\xFE{\0\xFC\0}\0", 8));
  qvtest::WriteFile(folder + "/be.json", std::string("\xFE\xFF\0{\0\xFC\0}", 8));

  EXPECT_EQ(ReadLegacyTextFile(base + u"\\utf8.json"), u"{\"p\":\"gr\u00FC\u00DF\"}");
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\empty.json"), u"");
  // A zero byte damages what it is in, not the rest of the file.
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\zero.json"), std::u16string(u"ab\0cd", 5));
  // A byte-order mark decides the encoding and is dropped.
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\bom8.json"), u"{}");
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\le.json"), u"{\u00FC}");
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\be.json"), u"{\u00FC}");
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\le.json", LegacyTextEncoding::kSystemCodePage), u"{\u00FC}");
  EXPECT_EQ(ReadLegacyUtf8File(base + u"\\le.json"), "{\xC3\xBC}");
  EXPECT_EQ(ReadLegacyUtf8File(base + u"\\bom8.json"), "{}");
  EXPECT_EQ(ReadLegacyTextFile(base + u"\\missing.json"), std::nullopt);
  EXPECT_FALSE(platform::PathExists(base + u"\\missing.json"));  // not created
  EXPECT_EQ(ReadLegacyTextFile(base), std::nullopt);            // a folder
}

TEST(FlatJsonTest, ObjectsRunFromTheLastOpeningBraceToTheFirstClosingOne) {
  const struct {
    std::u16string in;
    std::vector<std::u16string> out;
  } cases[] = {
      {u"[{\"a\":1},{\"b\":2}]", {u"{\"a\":1}", u"{\"b\":2}"}},
      {u"{\"a\":1}\n{\"b\":\"x\"}\n", {u"{\"a\":1}", u"{\"b\":\"x\"}"}},
      {u"{\"outer\":{\"inner\":1}}", {u"{\"inner\":1}"}},
      {u"{{\"a\":1}", {u"{\"a\":1}"}},
      {u"} {\"a\":1}", {u"{\"a\":1}"}},
      {u"{\"unclosed\":1", {}},
      {u"no objects at all", {}},
      {u"", {}},
      {u"{}", {u"{}"}},
      // Braces inside strings are text.
      {u"{\"pattern\":\"a{b}c\"}{\"pattern\":\"}\"}", {u"{\"pattern\":\"a{b}c\"}", u"{\"pattern\":\"}\"}"}},
      {u"{\"p\":\"q\\\"}\"}", {u"{\"p\":\"q\\\"}\"}"}},
      // A stray quote between objects does not hide the ones after it.
      {u"\" {\"a\":1}", {u"{\"a\":1}"}},
      // Nor does one inside an object: a quote followed by what cannot
      // follow a string marks the object broken; it is split by its braces
      // alone and the next object is read afresh.
      {u"{\"p\":\"a\"}{\"p\":\"tw\"o.example\"}{\"p\":\"c\"}",
       {u"{\"p\":\"a\"}", u"{\"p\":\"tw\"o.example\"}", u"{\"p\":\"c\"}"}},
      {u"{\"p\":\"ab}, {\"p\":\"c\"}", {u"{\"p\":\"ab}", u"{\"p\":\"c\"}"}},
      {u"{\"p\":\"x{\"y\"}z\"} {\"p\":\"d\"}", {u"{\"y\"}", u"{\"p\":\"d\"}"}},
      {u"{\"p\":\"x\" {\"p\":\"c\"}", {u"{\"p\":\"c\"}"}},
      {u"{\"s\":[\"x\",\"y\"z\"]} {\"t\":[\"w\"]}", {u"{\"s\":[\"x\",\"y\"z\"]}", u"{\"t\":[\"w\"]}"}},
      // Blanks may stand between a string and what follows it.
      {u"{\"p\" :\t\"a}\"\n}", {u"{\"p\" :\t\"a}\"\n}"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SplitFlatJsonObjects(c.in), c.out) << text::ToUtf8(c.in);
    // The same objects when the text arrives in parts, cut anywhere (inside
    // a string, between a backslash and what it escapes).
    for (size_t part = 1; part <= c.in.size(); ++part) {
      std::vector<std::u16string> got;
      FlatJsonSplitter<char16_t> splitter([&](std::u16string_view piece) { got.emplace_back(piece); });
      for (size_t at = 0; at < c.in.size(); at += part) splitter.Feed(std::u16string_view(c.in).substr(at, part));
      EXPECT_EQ(got, c.out) << text::ToUtf8(c.in) << " in parts of " << part;
    }
  }
}

TEST_F(ConverterFrameTest, LegacyFileInPartsGivesTheWholeText) {
  const std::string folder = env_.MakeFolder("legacy");
  const std::u16string base = text::FromUtf8(folder);
  const std::string files[] = {
      "{\"p\":\"gr\xC3\xBC\xC3\x9F\"}",
      "",
      std::string("ab\0cd", 5),
      "\xEF\xBB\xBF{\"a\":1}",
      // UTF-16 with a pair of surrogates (U+1F600) that a part may cut, and
      // an odd byte at the end that is left out.
      std::string("\xFF\xFE{\0\xFC\0=\0\x3D\xD8\x00\xDE}\0!", 15),
      std::string("\xFE\xFF\0{\0\xFC\0=\xD8\x3D\xDE\x00\0}", 14),
  };
  for (const auto& content : files) {
    qvtest::WriteFile(folder + "/f.json", content);
    const auto whole = ReadLegacyUtf8File(base + u"\\f.json");
    ASSERT_TRUE(whole);
    for (size_t part = 4; part <= content.size() + 1; ++part) {
      std::string joined;
      EXPECT_TRUE(ForEachLegacyUtf8Part(base + u"\\f.json", part, [&](std::string_view piece) {
        EXPECT_LE(piece.size(), part * 2) << "parts stay bounded";
        joined += piece;
        return true;
      }));
      EXPECT_EQ(joined, *whole) << "parts of " << part;
    }
  }
  EXPECT_EQ(*ReadLegacyUtf8File(base + u"\\f.json"), "{\xC3\xBC=\xF0\x9F\x98\x80}");

  // Stopped early: the reading ends there and counts as done.
  qvtest::WriteFile(folder + "/f.json", std::string(100, 'x'));
  int calls = 0;
  EXPECT_TRUE(ForEachLegacyUtf8Part(base + u"\\f.json", 10, [&](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(ForEachLegacyUtf8Part(base + u"\\missing.json", 10, [](std::string_view) { return true; }));
  EXPECT_FALSE(ForEachLegacyUtf8Part(base, 10, [](std::string_view) { return true; }));  // a folder
}

TEST(LegacyRecordsTest, RecordsComeFromJsonObjectsOnly) {
  driver::RegisterComponents();
  const LegacyRecord record = RecordFromJson(u"{\"pattern\":\"a.example\",\"n\":5}");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetString(u"pattern"), u"a.example");
  EXPECT_EQ(record->GetInt64(u"n"), 5);
  EXPECT_FALSE(RecordFromJson(u"{\"pattern\":}"));
  EXPECT_FALSE(RecordFromJson(u"[1,2]"));

  base::Com::ClearService();
  EXPECT_FALSE(RecordFromJson(u"{}"));  // no registration: no record
}

}  // namespace
