/*
 * Exercises a registry whose current-user root lives in a JSON file under the test environment's
 * folder. The tests mostly write through one key handle and read through another opened later, so
 * results have to pass through the shared store. Others write, replace or remove the file
 * directly, to check how damage is reported and when cached contents are dropped. The fixture
 * gives each test its own environment, so keys do not carry over.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/registry.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using platform::RegAccess;
using platform::RegRoot;
using platform::RegType;

class RegistryTest : public ::testing::Test {
 protected:
  qvtest::TempEnvironment env_;
};

TEST_F(RegistryTest, TypedValuesRoundTripAndNamesIgnoreCase) {
  auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Qovaro\\Test");
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetString(u"Name", u"v\u00e9rt\U0001F600"));
  // SetValue takes raw bytes, so the UTF-16 terminator is added by hand as two zero bytes.
  // QueryString later returns the text without it and with %TEMP% left unexpanded.
  ASSERT_TRUE(key->SetValue(u"Path", RegType::kExpandString, text::ToUtf16LeBytes(u"%TEMP%\\x") + std::string(2, '\0')));
  ASSERT_TRUE(key->SetDword(u"Count", 0xDEADBEEF));
  // The explicit length matters: the first byte is zero, and a plain literal would give an empty
  // string.
  ASSERT_TRUE(key->SetValue(u"Blob", RegType::kBinary, std::string("\0\1\2\xff", 4)));
  ASSERT_TRUE(key->SetString(u"", u"default value"));

  auto again = platform::OpenRegistryKey(RegRoot::kCurrentUser, u"SOFTWARE\\qovaro\\TEST", RegAccess::kRead);
  ASSERT_TRUE(again);
  std::u16string s;
  EXPECT_TRUE(again->QueryString(u"NAME", s));
  EXPECT_EQ(s, u"v\u00e9rt\U0001F600");
  EXPECT_TRUE(again->QueryString(u"path", s));
  EXPECT_EQ(s, u"%TEMP%\\x");
  uint32_t n = 0;
  EXPECT_TRUE(again->QueryDwordRaw(u"count", n));
  EXPECT_EQ(n, 0xDEADBEEFu);
  EXPECT_EQ(again->QueryValue(u"blob")->data, std::string("\0\1\2\xff", 4));
  EXPECT_EQ(again->QueryValue(u"blob")->type, RegType::kBinary);
  EXPECT_TRUE(again->QueryString(u"", s));
  EXPECT_EQ(s, u"default value");
  EXPECT_FALSE(again->QueryDwordRaw(u"name", n));  // longer than four bytes
  EXPECT_FALSE(again->QueryValue(u"absent"));
  // A key opened for reading refuses writes.
  EXPECT_FALSE(again->SetDword(u"Count", 1));
}

TEST_F(RegistryTest, EnumerationOrderIsStable) {
  auto key = platform::CreateRegistryKey(RegRoot::kLocalMachine, u"Software\\Order");
  // Values must come back in the order they were first set, which here is neither alphabetical nor
  // by code unit.
  for (const char16_t* name : {u"zeta", u"Alpha", u"mid"}) ASSERT_TRUE(key->SetDword(name, 1));
  ASSERT_TRUE(key->SetDword(u"ALPHA", 2));  // replaces in place, keeps its spelling and position
  // Subkeys, unlike values, come back sorted without regard to case: a, b, C. Sorting by code unit
  // would put C first.
  for (const char16_t* sub : {u"b", u"C", u"a"}) {
    ASSERT_TRUE(platform::CreateRegistryKey(RegRoot::kLocalMachine, std::u16string(u"Software\\Order\\") + sub));
  }
  // A grandchild must not show up among the direct subkeys listed below.
  ASSERT_TRUE(platform::CreateRegistryKey(RegRoot::kLocalMachine, u"Software\\Order\\a\\deeper"));

  std::vector<std::u16string> names;
  for (const auto& v : key->EnumValues()) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"zeta", u"Alpha", u"mid"}));
  // The dword 2 is stored as little-endian bytes 02 00 00 00, and index 1 shows that ALPHA
  // overwrote Alpha where it stood.
  EXPECT_EQ(key->EnumValues()[1].data, std::string("\2\0\0\0", 4));
  EXPECT_EQ(key->EnumSubKeys(), (std::vector<std::u16string>{u"a", u"b", u"C"}));

  // The two roots are separate.
  EXPECT_FALSE(platform::OpenRegistryKey(RegRoot::kCurrentUser, u"Software\\Order", RegAccess::kRead));
}

TEST_F(RegistryTest, DeletesAndFullPathQueries) {
  auto key = platform::CreateRegistryKey(RegRoot::kLocalMachine, u"Software\\Apps\\Chrome");
  ASSERT_TRUE(key->SetString(u"Path", u"C:\\Chrome"));
  std::u16string out;
  // Here the root is the first component of the path text; an unknown root name makes the query
  // fail.
  EXPECT_TRUE(platform::QueryRegistryString(u"HKEY_LOCAL_MACHINE\\Software\\Apps\\Chrome", u"Path", out));
  EXPECT_EQ(out, u"C:\\Chrome");
  EXPECT_FALSE(platform::QueryRegistryString(u"HKEY_CURRENT_USER\\Software\\Apps\\Chrome", u"Path", out));
  EXPECT_FALSE(platform::QueryRegistryString(u"HKEY_NOWHERE\\Software", u"Path", out));

  EXPECT_TRUE(key->DeleteValue(u"PATH"));
  EXPECT_FALSE(key->DeleteValue(u"Path"));
  // Deleting a key takes its whole subtree, so Chrome goes with Apps, while the parent Software
  // stays.
  EXPECT_TRUE(platform::DeleteRegistryKey(RegRoot::kLocalMachine, u"Software\\Apps"));
  EXPECT_FALSE(platform::OpenRegistryKey(RegRoot::kLocalMachine, u"Software\\Apps\\Chrome", RegAccess::kRead));
  EXPECT_TRUE(platform::OpenRegistryKey(RegRoot::kLocalMachine, u"Software", RegAccess::kRead));
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread uses its own handle and its own names, v0_0 to v3_24, so 4 x 25 = 100 values
    // must remain. If two writers could both load the old contents before either saved, the later
    // save would drop the other's value and the count would fall short.
    threads.emplace_back([t] {
      auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Many");
      for (int i = 0; i < 25; ++i) key->SetDword(text::FromAscii("v" + std::to_string(t) + "_" + std::to_string(i)), 1);
    });
  }
  for (auto& th : threads) th.join();
  auto key = platform::OpenRegistryKey(RegRoot::kCurrentUser, u"Software\\Many", RegAccess::kRead);
  EXPECT_EQ(key->EnumValues().size(), 100u);
}

TEST_F(RegistryTest, MalformedEntriesOfAParsableFileAreLeftOut) {
  // This is valid JSON with wrong contents: a value whose name is a number, and a key that is 7
  // instead of an object. Software itself must still open, only without values, in contrast to a
  // file that does not parse.
  qvtest::WriteFile(env_.root() + "/registry/HKCU.json",
                    R"({"keys":{"software":{"name":"Software","values":[{"name":1,"type":"x"}]},"bad":7}})");
  auto key = platform::OpenRegistryKey(RegRoot::kCurrentUser, u"Software", RegAccess::kRead);
  ASSERT_TRUE(key);
  EXPECT_TRUE(key->EnumValues().empty());
}

TEST_F(RegistryTest, FileThatDoesNotParseIsKeptAndEveryAccessFails) {
  // A good file with a value in it, then the same file damaged in the ways a
  // crash, a full disk or a hostile hand leaves it.
  {
    auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser\\Security");
    ASSERT_TRUE(key && key->SetValue(u"db_secret", RegType::kBinary, std::string(32, 'k')));
  }
  const std::string hive = env_.root() + "/registry/HKCU.json";
  const std::string good = qvtest::ReadFile(hive);
  // The brackets balance, so the text is well-formed JSON and only its depth of a million arrays
  // can be the reason to refuse it.
  const std::string deep = R"({"keys":{"x":{"name":"x","values":[],"deep":)" + std::string(1000000, '[') +
                           std::string(1000000, ']') + "}}}";
  const std::string cases[] = {
      good.substr(0, good.size() / 2),  // cut short
      "{not json",
      "[]",
      "",
      deep,  // nested far beyond any stack
  };
  for (const auto& damaged : cases) {
    // Without this, the copy left by the previous case could be mistaken for one made from this
    // case's bytes.
    std::filesystem::remove(hive + ".damaged");
    qvtest::WriteFile(hive, damaged);
    EXPECT_TRUE(platform::RegistryFileDamaged(RegRoot::kCurrentUser));
    EXPECT_FALSE(platform::OpenRegistryKey(RegRoot::kCurrentUser, u"Software", RegAccess::kRead));
    // Writing must not start a fresh registry over the old values.
    EXPECT_FALSE(platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Fresh"));
    EXPECT_FALSE(platform::DeleteRegistryKey(RegRoot::kCurrentUser, u"Software"));
    // Neither the refused calls above nor the damage check may alter the file, and an identical
    // copy must appear beside it under the .damaged name.
    EXPECT_EQ(qvtest::ReadFile(hive), damaged) << damaged.substr(0, 40);
    EXPECT_EQ(qvtest::ReadFile(hive + ".damaged"), damaged) << damaged.substr(0, 40);
  }
  // Mended, the old values are all there again.
  qvtest::WriteFile(hive, good);
  // Damage is not remembered: once the file holds good bytes again, the same process can use it
  // without a restart.
  EXPECT_FALSE(platform::RegistryFileDamaged(RegRoot::kCurrentUser));
  auto key = platform::OpenRegistryKey(RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser\\Security",
                                       RegAccess::kRead);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->QueryValue(u"db_secret")->data, std::string(32, 'k'));
}

TEST_F(RegistryTest, SetValueIfAbsentKeepsTheFirstValue) {
  auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Once");
  ASSERT_TRUE(key);
  // The call returns the value stored afterwards, not whether it wrote. The second call, under the
  // name V, therefore gets back "first" with the binary type, and its own type and data are
  // discarded.
  const auto first = key->SetValueIfAbsent(u"v", RegType::kBinary, "first");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data, "first");
  const auto second = key->SetValueIfAbsent(u"V", RegType::kString, "second");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data, "first");
  EXPECT_EQ(second->type, RegType::kBinary);
  EXPECT_EQ(key->QueryValue(u"v")->data, "first");
}

TEST_F(RegistryTest, TheFileIsParsedOnceUntilItChanges) {
  auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Cache");
  ASSERT_TRUE(key && key->SetString(u"v", u"one1"));
  const auto read = [] {
    std::u16string out;
    auto k = platform::OpenRegistryKey(RegRoot::kCurrentUser, u"software\\cache", RegAccess::kRead);
    return k && k->QueryString(u"v", out) ? out : u"<none>";
  };
  // Taken after the setup write, so loads caused by the setup do not count; the checks below
  // compare only against this number.
  const uint64_t start = platform::RegistryFileLoadsForTesting();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(read(), u"one1");
  // What this process wrote is known without reading the file again.
  ASSERT_TRUE(key->SetString(u"v", u"two2"));
  EXPECT_EQ(read(), u"two2");
  EXPECT_EQ(platform::RegistryFileLoadsForTesting(), start);

  // Changed by someone else: replaced by a rename, or rewritten in place
  // with the same size. Each change is read once.
  const std::string hive = env_.root() + "/registry/HKCU.json";
  const std::string two = qvtest::ReadFile(hive);
  ASSERT_TRUE(key->SetString(u"v", u"thr3"));
  const std::string three = qvtest::ReadFile(hive);
  // All the texts have four characters so that the file size stays the same and cannot give the
  // change away.
  ASSERT_EQ(two.size(), three.size());
  // Written under another name first, so the rename swaps in a complete file in one step. Two
  // reads follow, but the load count may rise by only one.
  qvtest::WriteFile(hive + ".other", two);
  std::filesystem::rename(hive + ".other", hive);
  EXPECT_EQ(read(), u"two2");
  EXPECT_EQ(read(), u"two2");
  EXPECT_EQ(platform::RegistryFileLoadsForTesting(), start + 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a modification time of its own
  qvtest::WriteFile(hive, three);
  EXPECT_EQ(read(), u"thr3");
  EXPECT_EQ(platform::RegistryFileLoadsForTesting(), start + 2);
  // Removed: an empty registry, not the one kept.
  std::filesystem::remove(hive);
  EXPECT_EQ(read(), u"<none>");

  // Another environment has its own registry.
  ASSERT_TRUE(key->SetString(u"v", u"here"));
  {
    qvtest::TempEnvironment other;
    EXPECT_EQ(read(), u"<none>");
  }
  // Leaving the inner scope brings the outer environment back, and its value must be found again.
  EXPECT_EQ(read(), u"here");
}

}  // namespace
