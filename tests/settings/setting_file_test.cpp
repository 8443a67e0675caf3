// The settings file format, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/md5.h"
#include "settings/setting_file.h"
#include "settings_test_util.h"

namespace {

using settings::DecodeSettingFile;
using settings::EncodeSettingFile;
using settings::SettingValue;
using settings::ValueMap;
using settings_test::WithDigest;

std::string Bytes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out.push_back(static_cast<char>(b));
  return out;
}

// One length-delimited field: tag, length, content (content shorter than 128).
std::string Field(int tag, const std::string& content) {
  return Bytes({tag, static_cast<int>(content.size())}) + content;
}

// The payload of a file whose only key is "k", from its value field's bytes.
std::string PayloadOfK(int type, const std::string& value_field) {
  return Field(0x0A, Field(0x0A, Bytes({'k', 0})) + Bytes({0x10, type}) + value_field);
}

TEST(SettingFileTest, EachTypeIsWrittenAsItsOneField) {
  struct Case {
    const char* name;
    SettingValue value;
    int type;
    std::string field;
  } cases[] = {
      // Field 4, varint; a false value is still written.
      {"bool true", SettingValue::Bool(true), 1, Bytes({0x20, 0x01})},
      {"bool false", SettingValue::Bool(false), 1, Bytes({0x20, 0x00})},
      // Field 5: UTF-16LE, no terminator.
      {"string", SettingValue::String(u"\u00e9z"), 2, Field(0x2A, Bytes({0xE9, 0x00, 'z', 0x00}))},
      {"empty string", SettingValue::String(u""), 2, Bytes({0x2A, 0x00})},
      // Field 6, little-endian 64-bit.
      {"double", SettingValue::Double(1.5), 3, Bytes({0x31, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
      // Field 7, zigzag: -1 is 1, INT32_MIN is 2^32-1.
      {"int32 -1", SettingValue::Int32(-1), 4, Bytes({0x38, 0x01})},
      {"int32 1", SettingValue::Int32(1), 4, Bytes({0x38, 0x02})},
      {"int32 0", SettingValue::Int32(0), 4, Bytes({0x38, 0x00})},
      {"int32 min", SettingValue::Int32(std::numeric_limits<int32_t>::min()), 4,
       Bytes({0x38, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      // Field 8, plain varint.
      {"uint32 max", SettingValue::UInt32(0xFFFFFFFFu), 5, Bytes({0x40, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F})},
      // Field 9, zigzag 64-bit.
      {"int64 -2", SettingValue::Int64(-2), 6, Bytes({0x48, 0x03})},
      {"int64 min", SettingValue::Int64(std::numeric_limits<int64_t>::min()), 6,
       Bytes({0x48, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
      // Field 10, plain varint.
      {"uint64 max", SettingValue::UInt64(std::numeric_limits<uint64_t>::max()), 7,
       Bytes({0x50, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ValueMap values{{u"k", c.value}};
    const std::string file = EncodeSettingFile(values);
    EXPECT_EQ(file, WithDigest(PayloadOfK(c.type, c.field)));

    ValueMap back;
    ASSERT_TRUE(DecodeSettingFile(file, back));
    EXPECT_EQ(back, values);
  }
}

TEST(SettingFileTest, KeysAreWrittenInCodeUnitOrderAsUtf16) {
  // U+1F600 is the surrogate pair D83D DE00, which sorts below U+FFFF.
  const ValueMap values{{u"\uFFFF", SettingValue::Bool(true)},
                        {u"\U0001F600", SettingValue::Bool(true)},
                        {u"b", SettingValue::Bool(true)},
                        {u"a", SettingValue::Bool(true)}};
  auto element = [](const std::string& key_bytes) {
    return Field(0x0A, Field(0x0A, key_bytes) + Bytes({0x10, 0x01, 0x20, 0x01}));
  };
  const std::string payload = element(Bytes({'a', 0})) + element(Bytes({'b', 0})) +
                              element(Bytes({0x3D, 0xD8, 0x00, 0xDE})) + element(Bytes({0xFF, 0xFF}));
  const std::string file = EncodeSettingFile(values);
  EXPECT_EQ(file, WithDigest(payload));

  ValueMap back;
  ASSERT_TRUE(DecodeSettingFile(file, back));
  EXPECT_EQ(back, values);
}

TEST(SettingFileTest, UnreadableFilesGiveNoValues) {
  const std::string good = EncodeSettingFile({{u"a", SettingValue::Int32(5)}, {u"b", SettingValue::String(u"x")}});
  std::string payload_bit = good;
  payload_bit.back() = static_cast<char>(payload_bit.back() ^ 0x01);
  std::string digest_bit = good;
  digest_bit[3] = static_cast<char>(digest_bit[3] ^ 0x80);

  const std::string key_a = Field(0x0A, Bytes({'a', 0}));
  struct Case {
    const char* name;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"digest only, even a matching one", WithDigest("")},
      {"one flipped payload bit", payload_bit},
      {"one flipped digest bit", digest_bit},
      {"cut short", good.substr(0, good.size() - 1)},
      {"not a message", WithDigest(Bytes({0x0A, 0x7F, 0x01}))},
      {"element without type", WithDigest(Field(0x0A, key_a + Bytes({0x38, 0x02})))},
      {"element without key", WithDigest(Field(0x0A, Bytes({0x10, 0x04, 0x38, 0x02})))},
      {"type code out of range", WithDigest(Field(0x0A, key_a + Bytes({0x10, 0x08, 0x38, 0x02})))},
      // One bad element spoils the whole file.
      {"good element, then a bad one",
       WithDigest(Field(0x0A, key_a + Bytes({0x10, 0x04, 0x38, 0x02})) + Field(0x0A, key_a))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ValueMap values;
    EXPECT_FALSE(DecodeSettingFile(c.file, values));
    EXPECT_TRUE(values.empty());
  }
}

TEST(SettingFileTest, ReaderToleratesWhatTheFormatAllows) {
  const std::string key_a = Field(0x0A, Bytes({'a', 0}));
  const std::string payload =
      // Type 0 adds nothing.
      Field(0x0A, Field(0x0A, Bytes({'z', 0})) + Bytes({0x10, 0x00})) +
      // A repeated key takes the later value, whatever its type.
      Field(0x0A, key_a + Bytes({0x10, 0x04, 0x38, 0x02})) +
      Field(0x0A, key_a + Bytes({0x10, 0x01, 0x20, 0x01})) +
      // An odd trailing key byte is dropped; "extra" is ignored; the value
      // field of another type is ignored; a missing value field reads as 0.
      Field(0x0A, Field(0x0A, Bytes({'b', 0, 'c'})) + Bytes({0x10, 0x04}) + Field(0x1A, "xyz") +
                      Bytes({0x40, 0x05})) +
      // Fields in another order than the writer's.
      Field(0x0A, Bytes({0x10, 0x07, 0x50, 0x09}) + Field(0x0A, Bytes({'d', 0})));
  ValueMap values;
  ASSERT_TRUE(DecodeSettingFile(WithDigest(payload), values));
  const ValueMap expected{{u"a", SettingValue::Bool(true)},
                          {u"b", SettingValue::Int32(0)},
                          {u"d", SettingValue::UInt64(9)}};
  EXPECT_EQ(values, expected);
}

TEST(SettingFileTest, MissingFileGivesNoValues) {
  settings_test::SettingsFolder folder;
  ValueMap values;
  EXPECT_FALSE(settings::LoadStore(folder.File(u"absent.db"), values));
  EXPECT_TRUE(values.empty());
}

}  // namespace
