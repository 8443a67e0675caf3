/*
 * Checks the reading of legacy preferences layer by layer: the hexadecimal digits of one record,
 * the XML document that holds the records, the file that holds the document, and finally the
 * number and folder-list texts. Sound records come from the profile writer, while U32 and Utf16
 * piece together broken ones. The layers differ in strictness: a record cut short still yields the
 * fields before the cut, but bad digits reject the record and bad XML rejects the document.
 */
#include "converter/converters/preference_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "converter/converters/user_preference_converter.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using legacyprofile::EncodePreferenceRecord;
using ::testing::ElementsAre;

// Hexadecimal digits of little-endian 32-bit numbers and raw UTF-16LE texts,
// for records that no well-behaved writer makes.
std::u16string U32(uint32_t v) {
  // The lowest byte goes first: 4 becomes the bytes 04 00 00 00 and the digits "04000000".
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return text::BytesToHex16(bytes);
}
std::u16string Utf16(std::u16string_view s) { return text::BytesToHex16(text::ToUtf16LeBytes(s)); }

// A record is the kind, the name's length, the name, the value's length and the value. Lengths
// count bytes, not characters, which is why U32(4) stands before "ab". A length that runs past the
// end leaves its own field and what follows empty, and a kind cut short reads as 0, yet the record
// still decodes.
TEST(PreferenceRecordTest, FieldsAreReadAsFarAsTheBytesGo) {
  const struct {
    const char* name;
    std::u16string record;
    // When false, the columns after it are not compared.
    bool decodes;
    int32_t kind;
    std::u16string entry_name;
    std::u16string value;
  } cases[] = {
      {"upper-case digits", EncodePreferenceRecord({u"homePage", u"https://h\u00e9.example/", 7}, true), true, 7,
       u"homePage", u"https://h\u00e9.example/"},
      {"lower-case digits", EncodePreferenceRecord({u"homePage", u"https://h\u00e9.example/", 7}, false), true, 7,
       u"homePage", u"https://h\u00e9.example/"},
      {"negative kind, empty value", EncodePreferenceRecord({u"x", u"", -2}), true, -2, u"x", u""},
      {"value length past the end", U32(1) + U32(4) + Utf16(u"ab") + U32(100) + Utf16(u"short"), true, 1, u"ab", u""},
      {"name length past the end", U32(1) + U32(0xFFFFFFFF) + Utf16(u"ab") + U32(2) + Utf16(u"v"), true, 1, u"", u""},
      {"kind only", U32(9), true, 9, u"", u""},
      {"cut inside the kind", u"0102", true, 0, u"", u""},
      {"odd number of digits", EncodePreferenceRecord({u"a", u"b"}) + u"0", false, 0, u"", u""},
      {"not a hexadecimal digit", u"0g" + EncodePreferenceRecord({u"a", u"b"}), false, 0, u"", u""},
  };
  for (const auto& c : cases) {
    const auto entry = DecodePreferenceRecord(c.record);
    ASSERT_EQ(entry.has_value(), c.decodes) << c.name;
    if (!entry) continue;
    EXPECT_EQ(entry->kind, c.kind) << c.name;
    EXPECT_EQ(entry->name, c.entry_name) << c.name;
    EXPECT_EQ(entry->value, c.value) << c.name;
  }
}

// Of the five records just one adds an entry. The name comes from inside the record, not from k,
// so the first two are both "b" and the earlier one stays. The third has an empty k, the fourth
// has digits that are not hexadecimal, and the fifth is named "a", which the map already holds.
// Skipping them does not make the document fail.
TEST(PreferenceDocumentTest, RecordsBecomeEntriesAndTheFirstOfANameWins) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n<Prefs>\n"
      "  <I k=\"a\" d=\"" +
      text::ToUtf8(EncodePreferenceRecord({u"b", u"first"})) +
      "\"/>\n"
      "  <!-- a comment is no record -->\n"
      "  <I k=\"a\" d=\"" +
      text::ToUtf8(EncodePreferenceRecord({u"b", u"second"})) +
      "\"/>\n"
      "  <I k=\"\" d=\"" +
      text::ToUtf8(EncodePreferenceRecord({u"emptykey", u"x"})) +
      "\"/>\n"
      "  <I k=\"c\" d=\"zz\"/>\n"
      "  <I k=\"d\" x=\"ignored\" d=\"" +
      text::ToUtf8(EncodePreferenceRecord({u"a", u"1", 3})) + "\"/>\n</Prefs>";
  PreferenceMap map;
  map.emplace(u"a", PreferenceEntry{u"a", 0, u"already there"});
  ASSERT_TRUE(ParsePreferenceDocument(doc, map));
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(u"a").value, u"already there");
  EXPECT_EQ(map.at(u"b").value, u"first");

  // Not XML: nothing added. Empty: parses, adds nothing.
  PreferenceMap other;
  // The sound record stands before the unclosed element, so the check also shows that a failed
  // parse leaves no entries from the part already passed.
  EXPECT_FALSE(ParsePreferenceDocument(
      "<Prefs><I k=\"a\" d=\"" + text::ToUtf8(EncodePreferenceRecord({u"z", u"1"})) + "\"/><unclosed></Prefs>", other));
  EXPECT_TRUE(other.empty());
  EXPECT_TRUE(ParsePreferenceDocument("", other));
  EXPECT_TRUE(ParsePreferenceDocument("  \r\n", other));
  EXPECT_TRUE(other.empty());
}

// Text outside an element makes the input no document, even after an XML declaration. A comment or
// a declaration alone is accepted and adds no entries.
TEST(PreferenceDocumentTest, TextThatIsNoXmlIsNoDocument) {
  const struct {
    std::string bytes;
    bool document;
  } cases[] = {
      {"abc", false},
      {std::string("\x8f\x13\xe2\x01\x7f\xc3\x28\xfe", 8), false},
      {"  text after blanks  ", false},
      {"<?xml version=\"1.0\"?>stray", false},
      {"<!-- only a comment -->", true},
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n", true},
      {"<Prefs/>", true},
  };
  for (const auto& c : cases) {
    PreferenceMap map;
    EXPECT_EQ(ParsePreferenceDocument(c.bytes, map), c.document) << c.bytes;
    EXPECT_TRUE(map.empty());
  }
}

TEST(PreferenceDocumentTest, AFileEndsAtItsFirstZeroByte) {
  qvtest::TempEnvironment env;
  const std::u16string path = text::FromUtf8(env.MakeFolder("prefs")) + u"\\browserpref_v2";
  // The explicit length, 4 + 1 + 7 = 12, is needed to get the zero byte and the text after it into
  // the file; a plain literal would end at the zero.
  ASSERT_TRUE(platform::WriteWholeFile(path, std::string("<P/>\0garbage", 12)));
  EXPECT_EQ(ReadPlainFile(path), "<P/>");
  ASSERT_TRUE(platform::WriteWholeFile(path, std::string("\0<P>", 4)));
  EXPECT_EQ(ReadPlainFile(path), "");
  // No file has this name, and that gives nullopt, unlike the empty string for a file that starts
  // with a zero byte.
  EXPECT_EQ(ReadPlainFile(path + u"x"), std::nullopt);
}

TEST(LegacyNumberTest, DecimalTextIsReadAsTheRuntimeReadsIt) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  // Leading blanks and one sign are accepted, then digits up to the first other character: "0x10"
  // stops at the x and gives 0. Numbers out of range stop at the nearest limit instead of wrapping
  // round.
  const struct {
    std::u16string text;
    int32_t value;
  } cases[] = {
      {u"42", 42},
      {u" \t\n+42abc", 42},
      {u"-5", -5},
      {u"2147483647", kMax},
      {u"2147483648", kMax},
      {u"99999999999999999999", kMax},
      {u"-2147483648", kMin},
      {u"-2147483649", kMin},
      {u"abc", 0},
      {u"", 0},
      {u"- 5", 0},
      {u"0x10", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LegacyDecimalToInt32(c.text), c.value) << text::ToUtf8(c.text);
}

TEST(DirectoryListTest, NamesLoseTheirEscapes) {
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(u"[\"C:\\\\Users\\\\a b\",\"D:\\\\x\\y\",\"E:\\\\\"]"),
              ElementsAre(u"C:\\Users\\a b", u"D:\\xy", u"E:\\"));
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(u"[]"), ElementsAre());
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(u""), ElementsAre());
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(u"[\""), ElementsAre());
  // An opening quote at the very end gives no name, but a closed empty pair gives one empty name,
  // even without the closing bracket.
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(u"[\"\""), ElementsAre(u""));
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(u"[\"a\\\""), ElementsAre(u"a"));
}

TEST(DirectoryListTest, OnlyTheNamesKeptAreRead) {
  // 600,000 names (7 MB): the five kept are read, the rest of the text is
  // never looked at.
  std::u16string list = u"[";
  // The first name goes in without a comma, the others with one before them.
  for (int i = 0; i < 600000; ++i) list += (i ? u",\"D:\\\\d" : u"\"D:\\\\d") + text::FromAscii(std::to_string(i)) + u"\"";
  list += u"]";
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(list, 5),
              ElementsAre(u"D:\\d0", u"D:\\d1", u"D:\\d2", u"D:\\d3", u"D:\\d4"));
  const std::u16string seven = u"[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\"]";
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(seven, 5), ElementsAre(u"a", u"b", u"c", u"d", u"e"));
  // A limit of 0 means no names at all, not a list without limit.
  EXPECT_THAT(CUserPreferenceConverter::ParseDirectoryList(seven, 0), ElementsAre());
  EXPECT_EQ(CUserPreferenceConverter::ParseDirectoryList(seven).size(), 7u);
}

}  // namespace
