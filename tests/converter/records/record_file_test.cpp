/*
 * Covers the path from an encrypted legacy record file to usable records. A file is read and
 * deciphered into text, the text is parsed as an XML document, and each element becomes a key with
 * a JSON record. The fixture writes such files into a temporary folder, with a test helper doing
 * the enciphering, and returns what the reader makes of them. Further tests look at where the key
 * comes from and at the autofill converter, which is built on the same reading steps.
 */
#include "converter/records/record_file.h"

#include <gtest/gtest.h>

#include <string>

#include "converter/converters/autofill_converter.h"
#include "converter/driver/entry.h"
#include "converter/records/mars_cipher.h"
#include "converter/records/record_key.h"
#include "legacy_profile_writer.h"
#include "platform/text.h"
#include "settings/setting_manager.h"
#include "support/temp_environment.h"

namespace {

using legacyprofile::EncipherRecordBytes;

class RecordFileTest : public ::testing::Test {
 protected:
  // Runs before every test body, so the components are registered by the time a test asks for the
  // setting manager or for JSON records.
  RecordFileTest() { driver::RegisterComponents(); }

  // Writes `bytes` as the file `name` of the test folder; its path.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    qvtest::WriteFile(folder_ + "/" + name, bytes);
    return text::FromUtf8(folder_ + "/" + name);
  }

  // The text the file `bytes` reads as.
  std::u16string ReadBack(const std::string& bytes) {
    // The marker text shows whether the reader really replaced the output: an empty file must give
    // empty text, not leave the marker in place.
    std::u16string out = u"untouched";
    EXPECT_TRUE(ReadEncryptedRecordFile(Write("records", bytes), out));
    return out;
  }

  // The keys and record texts of a document.
  static std::vector<std::pair<std::u16string, std::u16string>> Parse(std::u16string_view document, RecordChecks checks,
                                                                      bool* parsed = nullptr) {
    // Each record is reduced to its field v, which keeps the expected tables short. A record
    // without that field shows up as an empty string.
    LegacyRecordMap records;
    const bool ok = ParseRecordDocument(document, records, checks);
    if (parsed) *parsed = ok;
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (const auto& [key, record] : records) out.emplace_back(key, record->GetString(u"v"));
    return out;
  }

  qvtest::TempEnvironment env_;
  // Has to be declared after env_, because members are initialised in that order and this one
  // calls it.
  std::string folder_ = env_.MakeFolder("legacy");
};

TEST_F(RecordFileTest, WholeBlocksAreDecipheredAndAShortTailIsUsedAsStored) {
  // 40 bytes: two blocks deciphered, the last 8 bytes taken as they are.
  const std::string plain = "<r><i k=\"key\" v=\"{&quot;v&quot;:1}\"/>";
  ASSERT_EQ(plain.size(), 37u);
  // The first 32 of the 37 bytes are enciphered, the last 5 are stored in the clear, and 3 NULs
  // bring the file to 40. The text ends at the first NUL, so what is read back is the plain text
  // without the padding.
  const std::string file = EncipherRecordBytes(plain.substr(0, 32)) + plain.substr(32) + std::string(3, '\0');
  ASSERT_EQ(file.size(), 40u);
  EXPECT_EQ(ReadBack(file), text::FromUtf8(plain));

  // Shorter than a block: no deciphering at all.
  EXPECT_EQ(ReadBack("<r/>"), u"<r/>");
  // Empty: empty text, and a document that does not parse.
  EXPECT_EQ(ReadBack(""), u"");
  // Starts as true, so that the false expected below can only have come from the parser.
  bool parsed = true;
  EXPECT_TRUE(Parse(u"", RecordChecks::kNone, &parsed).empty());
  EXPECT_FALSE(parsed);
}

TEST_F(RecordFileTest, TextEndsAtTheFirstNulAndInvalidUtf8IsReplaced) {
  // C3 A9 is a valid pair and reads as U+00E9. FF can never occur in UTF-8, so it becomes one
  // replacement character and the rest of the text survives.
  std::string plain = "<r a=\"\xC3\xA9\xFF\"/>";
  // The text is 12 bytes long, so 4 NULs fill the first block. The garbage then starts a new
  // block, and the resize below cuts 41 bytes to 32 so that everything gets enciphered.
  plain += std::string(16 - plain.size() % 16, '\0');
  plain += "garbage after the padding";  // never reached
  plain.resize(plain.size() / 16 * 16);
  EXPECT_EQ(ReadBack(EncipherRecordBytes(plain)), u"<r a=\"\u00E9\uFFFD\"/>");
}

TEST_F(RecordFileTest, MissingFileAndUnusableKeysFail) {
  std::u16string out = u"untouched";
  EXPECT_FALSE(ReadEncryptedRecordFile(text::FromUtf8(folder_ + "/missing"), out));
  // The file is sound and holds two whole blocks, so the failures below are due to the key alone.
  const std::u16string path = Write("records", EncipherRecordBytes(std::string(32, 'x')));
  // The keys are empty, far too short, one character short at 35, and 36 characters long with one
  // that is not ASCII. Length alone is therefore not enough for a key to be accepted.
  for (std::u16string_view key :
       {u"", u"short", u"3D19B2E7-80F4-4A6C-9E21-5BD07C43A98", u"3D19B2E7-80F4-4A6C-9E21-5BD07C43A\u00E98F"}) {
    EXPECT_FALSE(ReadEncryptedRecordFile(path, key, out)) << text::ToUtf8(key);
  }
  EXPECT_EQ(out, u"untouched");

  // 20 bytes contain one whole block, which a usable key would change. The unchanged buffer and
  // the result 0 show that the key is checked before any byte is touched.
  std::string buffer(20, 'b');
  EXPECT_EQ(DecipherBuffer(reinterpret_cast<uint8_t*>(buffer.data()), buffer.size(), u"bad key"), 0);
  EXPECT_EQ(buffer, std::string(20, 'b'));
}

TEST_F(RecordFileTest, KeyComesFromTheSettingWhoseDefaultIsTheLegacyKey) {
  EXPECT_EQ(ConfiguredLegacyRecordKey(), kDefaultLegacyRecordKey);
  settings::ISetting* defaults = settings::GetSettingManager()->GetDefaultSetting();
  ASSERT_NE(defaults, nullptr);

  const std::string document = "<r><i k=\"a\" v=\"{}\"/></r>";
  // The document has 24 bytes, and 8 NULs fill it up to two whole blocks.
  const std::string plain = document + std::string(32 - document.size(), '\0');
  const std::u16string other_key = u"0123456789ABCDEF0123456789ABCDEF0123";
  const std::u16string path = Write("records", EncipherRecordBytes(plain, other_key));
  std::u16string out;
  // Reading with the wrong key still succeeds, because nothing in the format tells a wrong key
  // from a right one. Only the text that comes out is different.
  ASSERT_TRUE(ReadEncryptedRecordFile(path, out));
  EXPECT_NE(out, text::FromUtf8(document));

  ASSERT_TRUE(defaults->SetString(kLegacyRecordKeySetting, other_key.data(), static_cast<uint32_t>(other_key.size())));
  EXPECT_EQ(ConfiguredLegacyRecordKey(), other_key);
  ASSERT_TRUE(ReadEncryptedRecordFile(path, out));
  EXPECT_EQ(out, text::FromUtf8(document));
  // The settings object outlives this test, so the default key is put back for tests that run
  // later in the same process.
  const std::u16string original = kDefaultLegacyRecordKey;
  ASSERT_TRUE(defaults->SetString(kLegacyRecordKeySetting, original.data(), static_cast<uint32_t>(original.size())));
}

TEST_F(RecordFileTest, DocumentsGiveTheirRecordsInOrder) {
  using Records = std::vector<std::pair<std::u16string, std::u16string>>;
  // Each document has two expected results, one with every record kept and one with unusable
  // records dropped. They differ only in the row with the empty key, the empty text and the text
  // that is not JSON, where the strict list is empty.
  const struct {
    const char* name;
    std::u16string document;
    Records lenient;  // every record kept
    Records strict;   // unusable records left out
  } cases[] = {
      {"first attribute is the key, last the text; later duplicates win",
       u"<root><a k=\"x\" mid=\"ignored\" t='{\"v\":\"1\"}'/><b k=\"y\" t='{\"v\":\"2\"}'/>"
       u"<c k=\"x\" t='{\"v\":\"3\"}'/></root>",
       {{u"x", u"3"}, {u"y", u"2"}},
       {{u"x", u"3"}, {u"y", u"2"}}},
      {"one attribute is both key and text",
       u"<root><a only='{\"v\":\"solo\"}'/></root>",
       {{u"{\"v\":\"solo\"}", u"solo"}},
       {{u"{\"v\":\"solo\"}", u"solo"}}},
      {"character references arrive decoded",
       u"<root><a k=\"a&amp;b&#x41;&#66;&lt;\" t=\"{&quot;v&quot;:&quot;&apos;&amp;&quot;}\"/></root>",
       {{u"a&bAB<", u"'&"}},
       {{u"a&bAB<", u"'&"}}},
      {"byte-order mark, declaration, comments, doctype and text are passed over",
       u"\uFEFF<?xml version=\"1.0\"?><!DOCTYPE root><!-- c --><root>text<!-- c --><?pi x?>"
       u"<noattr/><a k=\"k\" t='{\"v\":\"1\"}'/></root>",
       {{u"k", u"1"}},
       {{u"k", u"1"}}},
      {"empty keys, empty texts and non-JSON texts only without checks",
       u"<root><a k=\"\" t='{\"v\":\"1\"}'/><b k=\"e\" t=\"\"/><c k=\"n\" t=\"not json\"/></root>",
       {{u"", u"1"}, {u"e", u""}, {u"n", u""}},
       {}},
      {"no element at all", u"<!-- nothing -->", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool parsed = false;
    EXPECT_EQ(Parse(c.document, RecordChecks::kNone, &parsed), c.lenient);
    EXPECT_TRUE(parsed);
    // Dropping records does not count as a parse failure: the result stays true even when nothing
    // is left.
    EXPECT_EQ(Parse(c.document, RecordChecks::kSkipUnusable, &parsed), c.strict);
    EXPECT_TRUE(parsed);
  }
  // These documents are broken as XML or have text outside any element. They must fail as a whole,
  // so records read before the error are not handed out either.
  for (std::u16string_view bad : {u"<root><a k='1'></root>", u"not xml at all <", u"<a k=\"1\" t=\"{}\"/><",
                                  u"stray text", u"<!-- c -->text", u"\uFFFD\x01"}) {
    bool parsed = true;
    EXPECT_TRUE(Parse(bad, RecordChecks::kNone, &parsed).empty()) << text::ToUtf8(bad);
    EXPECT_FALSE(parsed) << text::ToUtf8(bad);
  }
}

TEST_F(RecordFileTest, AutoFillReadsItsStoreUnlessTheEditionMarkerIsThere) {
  const std::u16string source = text::FromUtf8(folder_);
  ASSERT_TRUE(legacyprofile::WriteAutoFill(source, {{u"q", u"{\"value\":\"weather\"}"}, {u"city", u"{}"}}));
  CAutoFillConverter converter;
  // The result 1 means that a store was found, and 0 that there was nothing to take over; the
  // number of records has no part in it.
  EXPECT_EQ(converter.parse(source, u"default"), 1);
  ASSERT_EQ(converter.records().size(), 2u);
  EXPECT_EQ(converter.records().at(u"q")->GetString(u"value"), u"weather");
  EXPECT_EQ(converter.convert(source, u"default"), 1);

  // An empty store still counts as found.
  qvtest::WriteFile(folder_ + "/autofill_v2", "");
  // A new converter is used for each state of the folder, so records from an earlier parse cannot
  // hide a mistake.
  CAutoFillConverter empty;
  EXPECT_EQ(empty.parse(source, u"default"), 1);
  EXPECT_TRUE(empty.records().empty());

  // The marker file is empty and a store with a valid record lies next to it. The mere presence of
  // the marker makes parse return 0 and leave the records empty.
  qvtest::WriteFile(folder_ + "/autofill_solvane", "");
  ASSERT_TRUE(legacyprofile::WriteAutoFill(source, {{u"q", u"{}"}}));
  CAutoFillConverter marked;
  EXPECT_EQ(marked.parse(source, u"default"), 0);
  EXPECT_TRUE(marked.records().empty());

  CAutoFillConverter missing;
  EXPECT_EQ(missing.parse(text::FromUtf8(env_.MakeFolder("nothing")), u"default"), 0);
}

}  // namespace
