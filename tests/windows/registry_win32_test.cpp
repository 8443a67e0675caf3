/*
 * Runs the registry wrapper against the live registry: typed values, enumeration, tree deletion
 * and the 32-bit view of machine keys. The fixture gives each test a path ending in a new GUID, so
 * tests do not meet and can run in any order. Results are checked through a second key object, by
 * enumeration, by full path or with raw Win32 calls. Keys must be made below that path, since the
 * teardown deletes nothing else.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "base/guid.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

using platform::RegAccess;
using platform::RegRoot;
using platform::RegType;

// Each test works below its own fresh key and deletes it at the end.
class RegistryWin32Test : public ::testing::Test {
 protected:
  // Runs after a failed ASSERT too, so a test cut short is still cleaned up. The results are
  // ignored because a test may have made nothing under one of the roots, and deleting a missing
  // key returns false.
  void TearDown() override {
    platform::DeleteRegistryKey(RegRoot::kCurrentUser, base_);
    platform::DeleteRegistryKey(RegRoot::kLocalMachine, base_);
  }
  std::u16string Key(std::u16string_view sub) const { return base_ + u"\\" + std::u16string(sub); }

  const std::u16string base_ = u"Software\\Qovaro\\BackendTest-" + base::NewCompactGuid();
};

// SetValue gets raw bytes here, so the text brings its own two-byte terminator: the eight
// characters of %TEMP%\x become 16 + 2 = 18 bytes.
std::string Utf16Z(std::u16string_view s) { return text::ToUtf16LeBytes(s) + std::string(2, '\0'); }

TEST_F(RegistryWin32Test, TypedValuesRoundTripAndNamesIgnoreCase) {
  auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, Key(u"Typed"));
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString(u"Name", u"v\u00e9rt\U0001F600"));
  ASSERT_TRUE(key->SetValue(u"Path", RegType::kExpandString, Utf16Z(u"%TEMP%\\x")));
  ASSERT_TRUE(key->SetDword(u"Count", 0xDEADBEEF));
  // The length is given because the literal starts with a zero byte; without it the string would
  // be empty.
  ASSERT_TRUE(key->SetValue(u"Blob", RegType::kBinary, std::string("\0\1\2\xff", 4)));
  ASSERT_TRUE(key->SetValue(u"Big", RegType::kQword, std::string("\1\0\0\0\0\0\0\0", 8)));
  ASSERT_TRUE(key->SetString(u"", u"default value"));

  auto again = platform::OpenRegistryKey(RegRoot::kCurrentUser, Key(u"TYPED"), RegAccess::kRead);
  ASSERT_TRUE(again);
  std::u16string s;
  EXPECT_TRUE(again->QueryString(u"NAME", s));
  EXPECT_EQ(s, u"v\u00e9rt\U0001F600");
  EXPECT_TRUE(again->QueryString(u"path", s));
  EXPECT_EQ(s, u"%TEMP%\\x");  // not expanded
  EXPECT_EQ(again->QueryValue(u"path")->type, RegType::kExpandString);
  EXPECT_TRUE(again->QueryString(u"", s));
  EXPECT_EQ(s, u"default value");
  EXPECT_EQ(again->QueryValue(u"blob")->data, std::string("\0\1\2\xff", 4));
  EXPECT_EQ(again->QueryValue(u"blob")->type, RegType::kBinary);
  EXPECT_FALSE(again->QueryValue(u"absent"));

  // The 32-bit read takes any type of at most four bytes and nothing longer.
  uint32_t n = 0;
  EXPECT_TRUE(again->QueryDwordRaw(u"count", n));
  EXPECT_EQ(n, 0xDEADBEEFu);
  EXPECT_TRUE(again->QueryDwordRaw(u"blob", n));
  // The bytes 00 01 02 ff are read little-endian, so the last one becomes the top byte.
  EXPECT_EQ(n, 0xFF020100u);
  EXPECT_FALSE(again->QueryDwordRaw(u"big", n));
  EXPECT_FALSE(again->QueryDwordRaw(u"name", n));
  // The two refused reads leave the output alone, so it still holds the blob's value.
  EXPECT_EQ(n, 0xFF020100u);

  // A key opened for reading refuses changes; one opened for writing takes them.
  EXPECT_FALSE(again->SetDword(u"Count", 1));
  EXPECT_FALSE(again->DeleteValue(u"Count"));
  auto writer = platform::OpenRegistryKey(RegRoot::kCurrentUser, Key(u"Typed"), RegAccess::kReadWrite);
  ASSERT_TRUE(writer);
  EXPECT_TRUE(writer->DeleteValue(u"COUNT"));
  EXPECT_FALSE(writer->DeleteValue(u"Count"));
  // This key was opened before the deletion and still sees it: an open key is a live handle, not a
  // snapshot.
  EXPECT_FALSE(again->QueryDwordRaw(u"count", n));
}

// Values come in the registry's own order (creation order on Windows, name
// order under Wine); sub-keys by name in both.
TEST_F(RegistryWin32Test, EnumerationFindsEveryValueAndSubKey) {
  auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, Key(u"Order"));
  ASSERT_TRUE(key);
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) ASSERT_TRUE(key->SetDword(name, 1));
  ASSERT_TRUE(key->SetDword(u"ALPHA", 2));  // replaces in place
  // A name and data longer than any before exercise the buffer sizing.
  const std::u16string long_name(300, u'n');
  ASSERT_TRUE(key->SetValue(long_name, RegType::kBinary, std::string(70000, 'x')));
  // Only direct children may be listed, so a\deeper must not show up. The capital C tests the
  // order: by plain character codes it would come before a and b.
  for (const char16_t* sub : {u"b", u"C", u"a", u"a\\deeper"}) {
    ASSERT_TRUE(platform::CreateRegistryKey(RegRoot::kCurrentUser, Key(u"Order\\") + sub));
  }

  std::map<std::u16string, platform::RegValue> values;
  for (auto& v : key->EnumValues()) values.emplace(v.name, std::move(v));
  // Three short names and the long one. Had ALPHA become a value of its own, this case-sensitive
  // map would hold five.
  ASSERT_EQ(values.size(), 4u);
  EXPECT_TRUE(values.count(u"zeta") && values.count(u"mid"));
  ASSERT_TRUE(values.count(u"Alpha"));  // the first spelling stays
  EXPECT_EQ(values[u"Alpha"].data, std::string("\2\0\0\0", 4));
  EXPECT_EQ(values[u"Alpha"].type, RegType::kDword);
  ASSERT_TRUE(values.count(long_name));
  EXPECT_EQ(values[long_name].data, std::string(70000, 'x'));
  EXPECT_EQ(key->EnumSubKeys(), (std::vector<std::u16string>{u"a", u"b", u"C"}));
}

TEST_F(RegistryWin32Test, DeletingAKeyTakesItsTreeAndFullPathsName) {
  ASSERT_TRUE(platform::CreateRegistryKey(RegRoot::kCurrentUser, Key(u"Tree\\x\\y")));
  auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, Key(u"Tree"));
  ASSERT_TRUE(key && key->SetString(u"Dir", u"C:\\Program Files\\Qovaro"));

  std::u16string s;
  EXPECT_TRUE(platform::QueryRegistryString(u"HKEY_CURRENT_USER\\" + Key(u"Tree"), u"dir", s));
  EXPECT_EQ(s, u"C:\\Program Files\\Qovaro");
  EXPECT_FALSE(platform::QueryRegistryString(u"HKEY_LOCAL_MACHINE\\" + Key(u"Tree"), u"dir", s));
  EXPECT_FALSE(platform::QueryRegistryString(u"HKEY_USERS\\" + Key(u"Tree"), u"dir", s));

  EXPECT_TRUE(platform::DeleteRegistryKey(RegRoot::kCurrentUser, Key(u"tree")));
  EXPECT_FALSE(platform::OpenRegistryKey(RegRoot::kCurrentUser, Key(u"Tree\\x"), RegAccess::kRead));
  EXPECT_FALSE(platform::OpenRegistryKey(RegRoot::kCurrentUser, Key(u"Tree"), RegAccess::kRead));
  EXPECT_FALSE(platform::DeleteRegistryKey(RegRoot::kCurrentUser, Key(u"Tree")));
  EXPECT_FALSE(platform::CreateRegistryKey(RegRoot::kCurrentUser, u"\\\\"));
}

// The programs see the registry as the 32-bit product does: machine-wide
// software keys live in the WOW6432Node branch of the 64-bit view.
TEST_F(RegistryWin32Test, MachineKeysUseTheThirtyTwoBitView) {
  // Writing below the machine root normally needs an elevated process; without those rights the
  // test stops at the next line.
  auto key = platform::CreateRegistryKey(RegRoot::kLocalMachine, base_);
  ASSERT_TRUE(key && key->SetDword(u"Marker", 7));

  // Skips the nine characters of "Software\", so that the WOW6432Node part can be put between it
  // and the rest of the path.
  const std::wstring native_path = L"Software\\WOW6432Node\\" + std::wstring(base_.begin() + 9, base_.end());
  HKEY raw = nullptr;
  // The flag selects the 64-bit view whatever the bitness of the test program. Without it a 32-bit
  // build would be redirected and the check would prove less.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, native_path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &raw),
            ERROR_SUCCESS);
  DWORD value = 0;
  DWORD size = sizeof value;
  EXPECT_EQ(RegQueryValueExW(raw, L"Marker", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
  RegCloseKey(raw);
}

}  // namespace
