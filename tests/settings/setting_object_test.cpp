// Setting objects: typed access, persistence, companion flags, observers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/md5.h"
#include "platform/file_system.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "settings.pb.h"
#include "settings/default_settings.h"
#include "settings/predefine_setting.h"
#include "settings/setting_base.h"
#include "settings/setting_file.h"
#include "settings_test_util.h"

namespace {

using settings::CPredefineSetting;
using settings::CSettingBase;
using settings::ISetting;
using settings::SettingValue;
using settings::ValueMap;
using settings_test::ReadValues;

// Each test gets its own empty folder. Open builds a new object over that folder on each call, so
// opening the same name again reads what an earlier object saved, as a restart would.
class SettingObjectTest : public ::testing::Test {
 protected:
  // The default arguments give a plain object on custom_setting.db, the file that file_ names;
  // tests of companion flags pass CPredefineSetting and user_setting.db instead.
  template <typename T = CSettingBase>
  std::shared_ptr<T> Open(const char16_t* name = u"custom_setting.db") {
    auto object = std::make_shared<T>();
    object->Open(folder_.path().c_str(), name);
    return object;
  }

  // Must stay declared before file_, whose initialiser calls it: members are initialised in
  // declaration order.
  settings_test::SettingsFolder folder_;
  const std::u16string file_ = folder_.File(u"custom_setting.db");
};

// Sets one value of each type, with texts and keys beyond the Basic
// Multilingual Plane.
void SetOneOfEach(ISetting& s) {
  // A failing ASSERT in this helper ends only the helper, not the test that called it.
  ASSERT_TRUE(s.SetBool(u"b1", true));
  ASSERT_TRUE(s.SetDouble(u"d", -2.25));
  ASSERT_TRUE(s.SetInt32(u"i32", -1));
  // Below the int32 minimum of -2147483648, so a value cut to 32 bits on its way would not read
  // back equal.
  ASSERT_TRUE(s.SetInt64(u"i64", -3000000000LL));
  // The last argument does not limit the text: with 0 the whole string is still stored, as the
  // tests that read it back show.
  ASSERT_TRUE(s.SetString(u"s", u"x\U0001F600", 0));
  // Above the int32 maximum of 2147483647, so passing through a signed 32-bit type would show as a
  // negative number.
  ASSERT_TRUE(s.SetUInt32(u"u32", 4000000000u));
  ASSERT_TRUE(s.SetUInt64(u"u64", std::numeric_limits<uint64_t>::max()));
  ASSERT_TRUE(s.SetInt32(u"\U0001F600k", 7));
}

// Compares presence as well as value for each payload field. An unset field reads as its default,
// so comparing values alone would miss a stray field written as 0, false or an empty text.
void ExpectSameElement(const settings::Value& got, const settings::Value& want) {
  // Keys are raw UTF-16LE bytes in the message; they are turned into UTF-8 so that a failure names
  // a readable key.
  SCOPED_TRACE(text::ToUtf8(text::FromUtf16LeBytes(want.key())));
  EXPECT_EQ(got.key(), want.key());
  EXPECT_EQ(got.type(), want.type());
  EXPECT_FALSE(got.has_extra());
  EXPECT_EQ(got.has_bool_value(), want.has_bool_value());
  EXPECT_EQ(got.bool_value(), want.bool_value());
  EXPECT_EQ(got.has_string_value(), want.has_string_value());
  EXPECT_EQ(got.string_value(), want.string_value());
  EXPECT_EQ(got.has_double_value(), want.has_double_value());
  EXPECT_EQ(got.double_value(), want.double_value());
  EXPECT_EQ(got.has_int32_value(), want.has_int32_value());
  EXPECT_EQ(got.int32_value(), want.int32_value());
  EXPECT_EQ(got.has_uint32_value(), want.has_uint32_value());
  EXPECT_EQ(got.uint32_value(), want.uint32_value());
  EXPECT_EQ(got.has_int64_value(), want.has_int64_value());
  EXPECT_EQ(got.int64_value(), want.int64_value());
  EXPECT_EQ(got.has_uint64_value(), want.has_uint64_value());
  EXPECT_EQ(got.uint64_value(), want.uint64_value());
}

// Checks the file format without the store's own decoder, so an encoder and a decoder that share
// the same mistake cannot hide it from this test.
TEST_F(SettingObjectTest, WrittenFileReadsBackWithTheGeneratedParser) {
  // The temporary object is gone after this statement; the test relies on each set having saved
  // the file before it returned.
  SetOneOfEach(*Open());

  const std::string file = qvtest::ReadFile(folder_.NativeFile("custom_setting.db"));
  // The first 16 bytes are the MD5 digest and the rest is the message. Checking the size first
  // also keeps substr(16) from throwing on a shorter file.
  ASSERT_GT(file.size(), 16u);
  const std::string payload = file.substr(16);
  const base::Md5::Digest digest = base::Md5::Of(payload);
  EXPECT_EQ(file.substr(0, 16), std::string(reinterpret_cast<const char*>(digest.data()), 16));

  settings::SettingProtobuf message;
  ASSERT_TRUE(message.ParseFromString(payload));

  using V = settings::Value;
  // Fills in only key and type; the caller then sets the single payload field that belongs to that
  // type.
  auto element = [](const std::string& utf16le_key, V::SettingType type) {
    V v;
    v.set_key(utf16le_key);
    v.set_type(type);
    return v;
  };
  std::vector<V> want;
  // The literal is split because "\01" would be read as one octal escape instead of a NUL followed
  // by the digit 1. The explicit length is needed because the bytes contain NULs, at which the
  // string would otherwise end.
  want.push_back(element(std::string("b\0" "1\0", 4), V::TYPE_BOOL));
  want.back().set_bool_value(true);
  want.push_back(element(std::string("d\0", 2), V::TYPE_DOUBLE));
  want.back().set_double_value(-2.25);
  want.push_back(element(std::string("i\0" "3\0" "2\0", 6), V::TYPE_INT32));
  want.back().set_int32_value(-1);
  want.push_back(element(std::string("i\0" "6\0" "4\0", 6), V::TYPE_INT64));
  want.back().set_int64_value(-3000000000LL);
  want.push_back(element(std::string("s\0", 2), V::TYPE_STRING));
  // U+1F600 is the surrogate pair D83D DE00, stored low byte first as 3D D8 00 DE. With the two
  // bytes of "x" that makes 6.
  want.back().set_string_value(std::string("x\0\x3D\xD8\x00\xDE", 6));
  want.push_back(element(std::string("u\0" "3\0" "2\0", 6), V::TYPE_UINT32));
  want.back().set_uint32_value(4000000000u);
  want.push_back(element(std::string("u\0" "6\0" "4\0", 6), V::TYPE_UINT64));
  want.back().set_uint64_value(std::numeric_limits<uint64_t>::max());
  // The surrogate pair of U+1F600 sorts after every ASCII key.
  want.push_back(element(std::string("\x3D\xD8\x00\xDEk\0", 6), V::TYPE_INT32));
  want.back().set_int32_value(7);

  // The elements must also come in key order, since they are compared by index. Stopping on a
  // wrong count keeps the index inside the message.
  ASSERT_EQ(message.values_size(), static_cast<int>(want.size()));
  for (size_t i = 0; i < want.size(); ++i) ExpectSameElement(message.values(static_cast<int>(i)), want[i]);
}

TEST_F(SettingObjectTest, ValuesSurviveReopening) {
  SetOneOfEach(*Open());
  // A second object on the same file, so the values below can only have come from disk.
  auto s = Open();

  bool b = false;
  double d = 0;
  int32_t i32 = 0, emoji = 0;
  int64_t i64 = 0;
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  std::u16string str;
  // The getter stands left of && so that it has filled the variable before the variable is tested.
  EXPECT_TRUE(s->GetBool(u"b1", &b) && b);
  EXPECT_TRUE(s->GetDouble(u"d", &d) && d == -2.25);
  EXPECT_TRUE(s->GetInt32(u"i32", &i32) && i32 == -1);
  EXPECT_TRUE(s->GetInt64(u"i64", &i64) && i64 == -3000000000LL);
  EXPECT_TRUE(settings::ReadString(*s, u"s", str) && str == u"x\U0001F600");
  EXPECT_TRUE(s->GetUInt32(u"u32", &u32) && u32 == 4000000000u);
  EXPECT_TRUE(s->GetUInt64(u"u64", &u64) && u64 == std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(s->GetInt32(u"\U0001F600k", &emoji) && emoji == 7);
  // These numbers are the object's public type codes: 7 for uint64, 2 for string, and 0 for a key
  // that is not there.
  EXPECT_EQ(s->GetValueType(u"u64"), 7);
  EXPECT_EQ(s->GetValueType(u"s"), 2);
  EXPECT_EQ(s->GetValueType(u"absent"), 0);
}

TEST_F(SettingObjectTest, GettersAnswerOnlyForTheirOwnType) {
  auto s = Open();
  ASSERT_TRUE(s->SetInt32(u"k", 3));
  ASSERT_TRUE(s->SetBool(u"k", true));  // replaces value and type
  EXPECT_EQ(s->GetValueType(u"k"), 1);

  // The values start at 42 so that a getter which fails but still writes to its output is caught.
  int32_t i32 = 42;
  uint32_t u32 = 42;
  int64_t i64 = 42;
  EXPECT_FALSE(s->GetInt32(u"k", &i32));
  EXPECT_FALSE(s->GetUInt32(u"k", &u32));
  EXPECT_FALSE(s->GetInt64(u"k", &i64));
  EXPECT_FALSE(s->GetInt32(u"missing", &i32));
  EXPECT_EQ(i32, 42);  // untouched
  EXPECT_EQ(u32, 42u);
  EXPECT_EQ(i64, 42);

  EXPECT_EQ(ReadValues(file_), (ValueMap{{u"k", SettingValue::Bool(true)}}));
}

// Covers the protocol callers depend on: ask with a null buffer to learn the length, then call
// again with enough room.
TEST_F(SettingObjectTest, GetStringCopiesOnlyIntoALargeEnoughBuffer) {
  auto s = Open();
  // The length passed is 99 but the stored text ends at its terminator, so the cases below expect
  // a length of 5.
  ASSERT_TRUE(s->SetString(u"t", u"abcde", 99));
  ASSERT_TRUE(s->SetInt32(u"n", 1));
  struct Case {
    const char16_t* key;
    bool with_buffer;
    uint32_t capacity;
    bool ok;
    uint32_t length_after;
    std::u16string buffer_after;
  } cases[] = {
      {u"t", true, 5, true, 5, u"abcdeXX"},  // exact fit, no terminator written
      {u"t", true, 7, true, 5, u"abcdeXX"},
      {u"t", true, 4, false, 5, u"XXXXXXX"},
      {u"t", false, 0, false, 5, u"XXXXXXX"},  // length only
      {u"n", true, 7, false, 7, u"XXXXXXX"},   // not a string: nothing reported
      {u"missing", true, 7, false, 7, u"XXXXXXX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << text::ToUtf8(c.key) << " capacity " << c.capacity);
    // Rebuilt for each case, and as long as the largest capacity used, so any unit that was not
    // written still shows as X.
    std::u16string buffer = u"XXXXXXX";
    // The length goes in as capacity and comes out as text length. With capacity 4 the call fails
    // and copies nothing, but reports 5, the size to retry with.
    uint32_t length = c.capacity;
    EXPECT_EQ(s->GetString(c.key, c.with_buffer ? buffer.data() : nullptr, &length), c.ok);
    EXPECT_EQ(length, c.length_after);
    EXPECT_EQ(buffer, c.buffer_after);
  }
  char16_t buffer[8];
  // Without a length there is no known capacity, so the call is refused even though a buffer is
  // given.
  EXPECT_FALSE(s->GetString(u"t", buffer, nullptr));
}

TEST_F(SettingObjectTest, NullArgumentsAreRefusedAndChangeNothing) {
  // A predefined object is used because it accepts the flag calls for valid keys, so a refusal
  // here is due to the null argument alone.
  auto s = Open<CPredefineSetting>(u"user_setting.db");
  // The file state to compare with at the end; the check that it is not empty keeps that
  // comparison meaningful.
  const ValueMap before = ReadValues(folder_.File(u"user_setting.db"));
  ASSERT_FALSE(before.empty());

  bool b;
  double d;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  uint32_t length = 10;
  char16_t buffer[10];
  EXPECT_FALSE(s->SetBool(nullptr, true));
  EXPECT_FALSE(s->SetString(nullptr, u"x", 1));
  EXPECT_FALSE(s->SetString(u"k", nullptr, 0));
  EXPECT_FALSE(s->SetDouble(nullptr, 1));
  EXPECT_FALSE(s->SetInt32(nullptr, 1));
  EXPECT_FALSE(s->SetUInt32(nullptr, 1));
  EXPECT_FALSE(s->SetInt64(nullptr, 1));
  EXPECT_FALSE(s->SetUInt64(nullptr, 1));
  EXPECT_FALSE(s->SetEFlag(nullptr, true));
  EXPECT_FALSE(s->GetBool(nullptr, &b));
  EXPECT_FALSE(s->GetBool(u"pd.check_default", nullptr));
  EXPECT_FALSE(s->GetString(nullptr, buffer, &length));
  EXPECT_FALSE(s->GetDouble(nullptr, &d));
  EXPECT_FALSE(s->GetInt32(nullptr, &i32));
  EXPECT_FALSE(s->GetInt32(u"pd.adblock_level", nullptr));
  EXPECT_FALSE(s->GetUInt32(nullptr, &u32));
  EXPECT_FALSE(s->GetInt64(nullptr, &i64));
  EXPECT_FALSE(s->GetUInt64(nullptr, &u64));
  EXPECT_FALSE(s->GetEFlag(nullptr, &b));
  EXPECT_FALSE(s->GetEFlag(u"pd.check_default", nullptr));
  EXPECT_FALSE(s->GetModifiedFlag(nullptr, &b));
  EXPECT_EQ(s->GetValueType(nullptr), 0);
  // These calls return nothing; the test only requires that they come back without crashing.
  s->AddObserver(nullptr, nullptr);
  s->AddObserver(u"k", nullptr);
  s->RemoveObserver(nullptr, nullptr);

  // A refused string set must not leave its ".m" flag behind either.
  EXPECT_EQ(s->GetValueType(u"k.m"), 0);
  EXPECT_EQ(ReadValues(folder_.File(u"user_setting.db")), before);
}

TEST_F(SettingObjectTest, SettingAnEqualValueDoesNotRewriteTheFile) {
  auto s = Open();
  ASSERT_TRUE(s->SetInt32(u"k", 7));
  ASSERT_TRUE(s->SetString(u"t", u"v", 1));
  // With the file gone, any save would create it again, which makes an unneeded write visible.
  ASSERT_TRUE(platform::DeleteFile(file_));

  EXPECT_TRUE(s->SetInt32(u"k", 7));
  EXPECT_TRUE(s->SetString(u"t", u"v", 1));
  EXPECT_FALSE(platform::FileExists(file_));

  // A real change saves the whole map: "t" is back in the file although it was not set to a new
  // value after the deletion.
  EXPECT_TRUE(s->SetInt32(u"k", 8));
  EXPECT_EQ(ReadValues(file_), (ValueMap{{u"k", SettingValue::Int32(8)}, {u"t", SettingValue::String(u"v")}}));
}

TEST_F(SettingObjectTest, CorruptFileStartsEmptyAndIsReplacedByTheNextSet) {
  ASSERT_TRUE(Open()->SetInt32(u"old", 1));
  std::string bytes = qvtest::ReadFile(folder_.NativeFile("custom_setting.db"));
  // Flips one bit of the last payload byte, so the size stays the same but the digest at the front
  // no longer matches.
  bytes.back() = static_cast<char>(bytes.back() ^ 0x04);
  qvtest::WriteFile(folder_.NativeFile("custom_setting.db"), bytes);

  auto s = Open();
  EXPECT_EQ(s->GetValueType(u"old"), 0);
  // The new file holds only "new": nothing from the rejected file is merged back in.
  ASSERT_TRUE(s->SetInt32(u"new", 2));
  EXPECT_EQ(ReadValues(file_), (ValueMap{{u"new", SettingValue::Int32(2)}}));
}

TEST_F(SettingObjectTest, PlainObjectsHaveNoCompanionFlags) {
  auto s = Open();
  // Stores by hand the very key that a predefined object would use as a flag. For a plain object
  // it is an ordinary value, so GetEFlag still refuses.
  ASSERT_TRUE(s->SetBool(u"k.e", true));
  ASSERT_TRUE(s->SetInt32(u"k", 1));
  bool flag = false;
  EXPECT_FALSE(s->GetEFlag(u"k", &flag));
  EXPECT_FALSE(s->SetEFlag(u"k", true));
  EXPECT_FALSE(s->GetModifiedFlag(u"k", &flag));
  EXPECT_FALSE(flag);
  EXPECT_EQ(s->GetValueType(u"k.m"), 0);
}

// The default table as the browser defines it.
ValueMap ExpectedDefaults() {
  // With the four integers and the one string below, these 23 make 28 defaults. The download
  // folder is the 29th; it depends on the environment, so the test that needs it adds it.
  const std::pair<const char16_t*, bool> bools[] = {
      {u"pd.show_search_bar", true},        {u"pd.check_default", true},
      {u"pd.download_auto_save", false},    {u"pd.privacy_dnt", true},
      {u"pd.privacy_joinx", true},          {u"pd.privacy_check_cert", true},
      {u"pd.save_form_prompt", true},       {u"pd.mouse_gesture", true},
      {u"pd.clear_browsing_history", true}, {u"pd.clear_download_history", true},
      {u"pd.clear_cache", true},            {u"pd.clear_autocomplete", false},
      {u"pd.clear_cookies", false},         {u"pd.clear_form_data", false},
      {u"pd.quit_check_download", true},    {u"pd.sensitive_word_check", true},
      {u"pd.quit_clear_browser_data", false}, {u"pd.enable_msg_center", true},
      {u"pd.enable_smooth_scroll", true},   {u"pd.enable_auto_page", false},
      {u"pd.clear_recent_closed", true},    {u"pd.quit_check_tabs", true},
      {u"pd.show_instant_search", true},
  };
  const std::pair<const char16_t*, int32_t> ints[] = {
      {u"pd.download_tool", 0}, {u"pd.adblock_level", 1}, {u"pd.cleartime_range", 0}, {u"pd.click_url_behavior", 0}};
  ValueMap m;
  for (const auto& [key, v] : bools) m.emplace(key, SettingValue::Bool(v));
  for (const auto& [key, v] : ints) m.emplace(key, SettingValue::Int32(v));
  m.emplace(u"pd.legacy_record_key", SettingValue::String(u"3D19B2E7-80F4-4A6C-9E21-5BD07C43A98F"));
  return m;
}

TEST_F(SettingObjectTest, FreshPredefinedStoreHoldsEveryDefaultWithItsFlags) {
  auto s = Open<CPredefineSetting>(u"user_setting.db");
  std::u16string downloads;
  // The expected folder is asked of the platform at run time, because it lies inside the test's
  // own environment and has no fixed path.
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kDownloads, downloads));

  ValueMap want = ExpectedDefaults();
  want.emplace(u"pd.download_save_path", SettingValue::String(downloads));
  ValueMap with_flags;
  // A fresh default starts with ".e" true and ".m" false, so pd.adblock_level becomes three
  // entries and the 29 defaults become 87.
  for (const auto& [key, value] : want) {
    with_flags.emplace(key, value);
    with_flags.emplace(key + u".e", SettingValue::Bool(true));
    with_flags.emplace(key + u".m", SettingValue::Bool(false));
  }
  ASSERT_EQ(with_flags.size(), 87u);
  EXPECT_EQ(ReadValues(folder_.File(u"user_setting.db")), with_flags);

  bool flag = false;
  EXPECT_TRUE(s->GetEFlag(u"pd.adblock_level", &flag) && flag);
  // The flag is still true from the line above, so this passes only if the call really writes
  // false.
  EXPECT_TRUE(s->GetModifiedFlag(u"pd.adblock_level", &flag) && !flag);
}

TEST_F(SettingObjectTest, PredefinedStoreKeepsValuesItsFileHolds) {
  // Present keys keep their value and type, and gain no flags.
  qvtest::WriteFile(folder_.NativeFile("user_setting.db"),
                    settings::EncodeSettingFile({{u"pd.adblock_level", SettingValue::Int32(2)},
                                                 {u"pd.download_tool", SettingValue::String(u"x")},
                                                 {u"pd.download_save_path", SettingValue::String(u"D:\\dl")}}));
  // Opening installs only the defaults whose keys the file lacks; the three written above must
  // come through unchanged.
  auto s = Open<CPredefineSetting>(u"user_setting.db");

  int32_t level = 0;
  EXPECT_TRUE(s->GetInt32(u"pd.adblock_level", &level));
  EXPECT_EQ(level, 2);
  // The default for this key is an integer, but the file's string wins, so code that reads a
  // default key can still meet another type.
  EXPECT_EQ(s->GetValueType(u"pd.download_tool"), 2);
  std::u16string path;
  EXPECT_TRUE(settings::ReadString(*s, u"pd.download_save_path", path));
  EXPECT_EQ(path, u"D:\\dl");
  for (const char16_t* key : {u"pd.adblock_level.e", u"pd.adblock_level.m", u"pd.download_save_path.e"}) {
    EXPECT_EQ(s->GetValueType(key), 0) << text::ToUtf8(key);
  }
  // The others are installed and the file saved.
  const ValueMap on_disk = ReadValues(folder_.File(u"user_setting.db"));
  // 29 defaults less the 3 present leave 26, each installed with two flags: 3 + 78 = 81 entries.
  EXPECT_EQ(on_disk.size(), 3u + 3u * 26u);
  EXPECT_EQ(on_disk.at(u"pd.check_default.e"), SettingValue::Bool(true));
}

TEST_F(SettingObjectTest, PredefinedSetsMarkTheKeyModified) {
  {
    // The inner scope ends this object before the file is opened again, so the flags checked below
    // come from disk and not from memory.
    auto s = Open<CPredefineSetting>(u"user_setting.db");
    ASSERT_TRUE(s->SetInt32(u"pd.adblock_level", 2));
    ASSERT_TRUE(s->SetInt32(u"pd.search_engine", 5));  // no default
    // Setting an ".e" flag is not a change by the user: it must not create an ".m" flag of its
    // own, which the check for ".e.m" below confirms.
    ASSERT_TRUE(s->SetEFlag(u"pd.search_engine", true));
  }
  auto s = Open<CPredefineSetting>(u"user_setting.db");
  bool flag = false;
  EXPECT_TRUE(s->GetModifiedFlag(u"pd.adblock_level", &flag) && flag);
  // Marking the key modified leaves the ".e" flag it was installed with alone.
  EXPECT_TRUE(s->GetEFlag(u"pd.adblock_level", &flag) && flag);
  const ValueMap on_disk = ReadValues(folder_.File(u"user_setting.db"));
  EXPECT_EQ(on_disk.at(u"pd.adblock_level"), SettingValue::Int32(2));
  EXPECT_EQ(on_disk.at(u"pd.adblock_level.m"), SettingValue::Bool(true));
  EXPECT_EQ(on_disk.at(u"pd.search_engine"), SettingValue::Int32(5));
  EXPECT_EQ(on_disk.at(u"pd.search_engine.m"), SettingValue::Bool(true));
  EXPECT_EQ(on_disk.at(u"pd.search_engine.e"), SettingValue::Bool(true));
  EXPECT_FALSE(on_disk.contains(u"pd.search_engine.e.m"));
  // Untouched defaults stay unmodified.
  EXPECT_EQ(on_disk.at(u"pd.check_default.m"), SettingValue::Bool(false));
}

// --- observers ---------------------------------------------------------------

class RecordingObserver : public settings::ISettingObserver {
 public:
  // Keeps each call in order of arrival. The setting pointer is only stored and compared, so the
  // recorder does not keep the object alive.
  void OnSettingChanged(ISetting* setting, const std::u16string& key) override {
    calls.emplace_back(setting, key);
  }
  std::vector<std::pair<ISetting*, std::u16string>> calls;
};

TEST_F(SettingObjectTest, ObserversHearChangesOfTheirKeyOncePerEntry) {
  auto s = Open();
  RecordingObserver twice, other;
  // Registering the same observer twice is not merged: it makes two entries, and each one gets its
  // own call.
  s->AddObserver(u"a", &twice);
  s->AddObserver(u"a", &twice);
  s->AddObserver(u"b", &other);

  ASSERT_TRUE(s->SetInt32(u"a", 1));
  ASSERT_TRUE(s->SetInt32(u"a", 1));  // no change, no call
  ASSERT_TRUE(s->SetInt32(u"c", 1));
  using Calls = std::vector<std::pair<ISetting*, std::u16string>>;
  // Of the three sets above only the first changes "a", and it reaches both entries, which gives
  // two calls.
  EXPECT_EQ(twice.calls, (Calls{{s.get(), u"a"}, {s.get(), u"a"}}));
  EXPECT_TRUE(other.calls.empty());

  s->RemoveObserver(u"a", &twice);  // removes both entries
  s->RemoveObserver(u"b", &twice);  // not listed there: nothing happens
  ASSERT_TRUE(s->SetInt32(u"a", 2));
  ASSERT_TRUE(s->SetInt32(u"b", 2));
  EXPECT_EQ(twice.calls.size(), 2u);
  EXPECT_EQ(other.calls, (Calls{{s.get(), u"b"}}));
}

TEST_F(SettingObjectTest, ObserversMayCallBackIntoTheObject) {
  // Delivery must hold no lock: the observer reads, sets and changes the
  // observer registry from inside its call.
  auto s = Open<CPredefineSetting>(u"user_setting.db");
  std::vector<std::u16string> seen;
  RecordingObserver echo_observer;
  s->AddObserver(u"echo", &echo_observer);
  // Runs inside SetInt32 on the same object. If that call held a lock while delivering, the calls
  // made here would deadlock.
  settings::SettingObserverFunction observer([&](ISetting* setting, const std::u16string& key) {
    int32_t v = 0;
    // A mismatched type leaves v at 0, which is what happens when the key is the bool flag.
    setting->GetInt32(key.c_str(), &v);
    seen.push_back(key + u"=" + text::FromAscii(std::to_string(v)));
    setting->AddObserver(u"elsewhere", &echo_observer);
    setting->RemoveObserver(u"elsewhere", &echo_observer);
    // A nested set with its own delivery to echo_observer. Its key is not one this observer
    // listens to, so the recursion ends after one level.
    setting->SetInt32(u"echo", v);
  });
  // Listening to both the value and its ".m" flag lets the test see the order in which a single
  // set reports them.
  s->AddObserver(u"pd.adblock_level", &observer);
  s->AddObserver(u"pd.adblock_level.m", &observer);

  ASSERT_TRUE(s->SetInt32(u"pd.adblock_level", 3));
  // The flag changes first (a bool, so 0 is read); each observer sees the
  // value already stored.
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"pd.adblock_level.m=0", u"pd.adblock_level=3"}));
  ASSERT_EQ(echo_observer.calls.size(), 2u);  // "echo" went to 0, then to 3
  int32_t echo = 0;
  EXPECT_TRUE(s->GetInt32(u"echo", &echo));
  EXPECT_EQ(echo, 3);
}

}  // namespace
