/*
 * These tests drive the base services through their public calls: hashing, GUIDs, the component
 * registry, string maps, worker threads, database passwords, URLs, store paths and stored
 * settings. Tests that read or write files or settings first build a TempEnvironment, and
 * everything they look up afterwards depends on it. The component registry and the thread manager
 * are shared by the whole process, so tests that change them clear or restart them before they
 * end. Inputs mostly sit on both sides of a limit, so that a change of one byte or one character
 * shows.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "base/component.h"
#include "base/config_store.h"
#include "base/data_manager.h"
#include "base/db_password.h"
#include "base/guid.h"
#include "base/install_info.h"
#include "base/md5.h"
#include "base/strmap.h"
#include "base/thread_manager.h"
#include "base/url.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

// The digests are compared as text, so lower-case hex digits are part of what callers may rely on.
// The 62-character input has no room left in its 64-byte block for the padding and length, and the
// 80-character one is longer than a block, so both need a second block.
TEST(Md5Test, Rfc1321TestSuite) {
  const struct {
    std::string in, digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) EXPECT_EQ(base::Md5::HexOf(c.in), c.digest) << c.in;
}

TEST(Md5Test, PiecewiseUpdatesMatchOneShot) {
  std::string data(1000, '\0');
  // The factor is odd, so the byte pattern repeats only after 256 bytes and four neighbouring
  // 64-byte blocks all differ. Blocks hashed in the wrong order would change the digest.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  // MD5 works on 64-byte blocks: 63, 64 and 65 leave the first update just short of, at and just
  // past one, while 55 and 56 lie around the last length that still leaves room for the padding. 0
  // makes the first update empty, and 999 leaves one byte for the second.
  for (size_t split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 999u}) {
    base::Md5 m;
    m.Update(std::string_view(data).substr(0, split));
    m.Update(std::string_view(data).substr(split));
    EXPECT_EQ(base::Md5::ToHex(m.Final()), base::Md5::HexOf(data)) << split;
  }
}

TEST(FileMd5Test, HashesTheFileInBlocksOf4096Bytes) {
  qvtest::TempEnvironment env;
  // The sizes lie around one block, plus an empty file and one of 12293 bytes, which must arrive
  // as 4096, 4096, 4096 and 5.
  for (const size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, size_t{4097}, size_t{3 * 4096 + 5}}) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 31 + 7);
    // The size is part of the name, which is how the last check below finds the largest file again
    // as f12293.
    const std::string path = env.root() + "/f" + std::to_string(size);
    qvtest::WriteFile(path, data);
    std::vector<size_t> blocks;
    EXPECT_TRUE(platform::ReadFileInBlocks(text::FromUtf8(path), 4096, [&](std::string_view b) {
      blocks.push_back(b.size());
      return true;
    })) << size;
    // Every block but the last is whole; together they are the file.
    size_t sum = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i + 1 < blocks.size()) {
        EXPECT_EQ(blocks[i], 4096u) << size;
      }
      // No empty block may be delivered, so for the empty file the callback must not run at all.
      EXPECT_GT(blocks[i], 0u) << size;
      sum += blocks[i];
    }
    EXPECT_EQ(sum, size);
    base::Md5::Digest d;
    ASSERT_TRUE(base::FileMd5(text::FromUtf8(path), d)) << size;
    EXPECT_EQ(base::Md5::ToHex(d), base::Md5::HexOf(data)) << size;
    // A limit below the size refuses the file; one at the size takes it.
    EXPECT_TRUE(base::FileMd5(text::FromUtf8(path), d, size)) << size;
    // An empty file has no smaller limit, and size - 1 would wrap round to the largest size_t.
    if (size > 0) {
      EXPECT_FALSE(base::FileMd5(text::FromUtf8(path), d, size - 1)) << size;
    }
  }
  // A consumer that stops ends the reading.
  int calls = 0;
  // The result is false although nothing failed to read: callers can't tell a consumer's stop from
  // a read error by the result alone. One call out of the four possible shows that the stop takes
  // effect at once.
  EXPECT_FALSE(platform::ReadFileInBlocks(text::FromUtf8(env.root() + "/f12293"), 4096, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

// Files that are no regular files are refused at once: a device that never
// ends (which a whole-file read would swallow until memory ran out), a pipe
// without a writer (which a plain open would wait on for ever) and a folder.
TEST(FileMd5Test, DevicesPipesAndFoldersAreRefused) {
  qvtest::TempEnvironment env;
  const std::string fifo = env.root() + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo, env.MakeFolder("folder"), env.root() + "/missing"}) {
    base::Md5::Digest d;
    EXPECT_FALSE(base::FileMd5(text::FromUtf8(path), d)) << path;
    int calls = 0;
    // The consumer here would go on for ever, so the false result can only come from the refusal,
    // and the zero count shows that no byte was delivered before it.
    EXPECT_FALSE(platform::ReadFileInBlocks(text::FromUtf8(path), 4096, [&](std::string_view) {
      ++calls;
      return true;
    })) << path;
    EXPECT_EQ(calls, 0) << path;
  }
}

TEST(GuidTest, TextFormsAndParsing) {
  // The input mixes cases on purpose: parsing ignores case, while each output form has a fixed
  // one, lower for the UUID form and upper for the braced and compact forms.
  const auto g = base::Guid::Parse(u"{44014358-3a9a-4FB2-92C6-B2A4AA26721E}");
  ASSERT_TRUE(g);
  EXPECT_EQ(g->ToUuidString(), u"44014358-3a9a-4fb2-92c6-b2a4aa26721e");
  EXPECT_EQ(g->ToBracedString(), u"{44014358-3A9A-4FB2-92C6-B2A4AA26721E}");
  EXPECT_EQ(g->ToCompactString(), u"440143583A9A4FB292C6B2A4AA26721E");
  EXPECT_EQ(base::Guid::Parse(u"44014358-3A9A-4FB2-92C6-B2A4AA26721E"), g);
  // In turn: empty text, an opening brace without its closing one, a wrong separator, and a letter
  // that is no hex digit.
  for (const char16_t* bad : {u"", u"{44014358-3A9A-4FB2-92C6-B2A4AA26721E", u"44014358x3A9A-4FB2-92C6-B2A4AA26721E",
                              u"4401435g-3A9A-4FB2-92C6-B2A4AA26721E"}) {
    EXPECT_FALSE(base::Guid::Parse(bad)) << text::ToUtf8(bad);
  }
}

TEST(GuidTest, NewGuidsAreRandomVersionFour) {
  const auto a = base::Guid::Create();
  const auto b = base::Guid::Create();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const std::u16string s = a->ToUuidString();
  ASSERT_EQ(s.size(), 36u);
  // The groups have 8, 4 and 4 digits with a dash after each, so index 14 is the first digit of
  // the third group, which holds the version.
  EXPECT_EQ(s[14], u'4');
  EXPECT_EQ(base::Guid::Parse(s), a);
  EXPECT_EQ(base::NewCompactGuid().size(), 32u);
}

TEST(ComponentTest, RegisteredStringMapIsCreatedFreshEachTime) {
  using base::Guid;
  EXPECT_FALSE(base::CreateStrMap());  // nothing registered yet
  EXPECT_EQ(base::Com::RegObject(*Guid::Parse(base::kStrMapFirstId), *Guid::Parse(base::kStrMapSecondId),
                                     u"qvcommon.dll", u"IQVStrMap_CQVStrMap"),
            base::kOk);
  // Registration checks the object name as well: a known second id does not help when the name is
  // unknown.
  EXPECT_EQ(base::Com::RegObject(*Guid::Parse(u"{00000000-0000-0000-0000-000000000001}"),
                                     *Guid::Parse(base::kStrMapSecondId), u"qvcommon.dll", u"NoSuchObject"),
            base::kFail);
  auto a = base::CreateStrMap();
  auto b = base::CreateStrMap();
  ASSERT_TRUE(a && b);
  // Both maps come from the same registration, so a value put into one and not seen in the other
  // shows that they are separate objects.
  a->PutString(u"k", u"v");
  EXPECT_EQ(b->GetString(u"k"), u"");

  // The pointer starts out non-null so that the check below can tell whether a failed creation
  // resets it.
  void* raw = reinterpret_cast<void*>(1);
  EXPECT_EQ(base::Com::CreateObjectByIID(*Guid::Parse(u"{00000000-0000-0000-0000-000000000001}"), &raw),
            base::kFail);
  EXPECT_EQ(raw, nullptr);

  base::Com::ClearService();
  EXPECT_FALSE(base::CreateStrMap());
  a->PutInt(u"still", 1);  // objects outlive the registration
  EXPECT_EQ(a->GetInt64(u"still"), 1);
}

// A string map from the registry, with its registration in place (the test
// clears it at its end).
base::ComPtr<base::IQVStrMap> RegisteredStrMap() {
  using base::Guid;
  base::Com::RegObject(*Guid::Parse(base::kStrMapFirstId), *Guid::Parse(base::kStrMapSecondId),
                           u"qvcommon.dll", u"IQVStrMap_CQVStrMap");
  return base::CreateStrMap();
}

TEST(StrMapTest, LoadsOneJsonObjectWithTextsAndNumbers) {
  auto map = RegisteredStrMap();
  ASSERT_TRUE(map);
  // The large number is 2^53 + 1, which a double can't hold, so it survives only if integers are
  // never passed through floating point. The nested object is kept as its JSON text, true reads as
  // 1, and the spaces around 42 are ignored when the text is read as a number.
  EXPECT_EQ(map->LoadFromText(uR"({"url":"http://a/\u00e9","n":9007199254740993,"neg":-2,"t":true,"o":{"x":1},"s":" 42 "})"), 0);
  EXPECT_EQ(map->GetString(u"url"), u"http://a/\u00e9");
  EXPECT_EQ(map->GetInt64(u"n"), 9007199254740993);
  EXPECT_EQ(map->GetString(u"neg"), u"-2");
  EXPECT_EQ(map->GetInt64(u"t"), 1);
  EXPECT_EQ(map->GetString(u"o"), u"{\"x\":1}");
  EXPECT_EQ(map->GetInt64(u"s"), 42);
  // Text that is no number reads as 0, so only HasKey or HoldsText can tell it from a stored zero.
  EXPECT_EQ(map->GetInt64(u"url"), 0);
  EXPECT_EQ(map->GetString(u"absent"), u"");
  EXPECT_FALSE(map->HasKey(u"absent"));

  // Empty text, an array, a truncated object and a bare string: only one complete object is
  // accepted, and failure is a negative result.
  for (const char16_t* bad : {u"", u"[1,2]", u"{\"a\":", u"\"text\""}) {
    EXPECT_LT(map->LoadFromText(bad), 0) << text::ToUtf8(bad);
  }
  EXPECT_EQ(map->GetString(u"url"), u"http://a/\u00e9");  // unchanged by failures
  base::Com::ClearService();
}

TEST(StrMapTest, KeysAreExactAndALaterPutReplacesTheValueWhateverItsKind) {
  auto map = RegisteredStrMap();
  ASSERT_TRUE(map);
  // Put out of order and past the size a record usually has.
  const std::u16string keys[] = {u"url",  u"id",   u"parentid",  u"name", u"Name", u"addtime", u"type",
                                 u"from", u"note", u"sysdefault", u"",     u"a",    u"zz",      u"accesscount"};
  int64_t n = 0;
  // Each key gets its position as its value, from 1 to 14, so a mixed-up lookup shows which entry
  // was hit. The empty key is valid and gets 11; name and Name are distinct, with 4 and 5.
  for (const auto& k : keys) map->PutInt64(k, ++n);
  n = 0;
  for (const auto& k : keys) EXPECT_EQ(map->GetInt64(k), ++n) << text::ToUtf8(k);
  // A shorter and a longer neighbour of "name" must both miss, so a comparison of prefixes would
  // fail here.
  EXPECT_FALSE(map->HasKey(u"nam"));
  EXPECT_FALSE(map->HasKey(u"names"));

  map->PutString(u"type", u"folder");
  EXPECT_TRUE(map->HoldsText(u"type"));
  EXPECT_EQ(map->GetString(u"type"), u"folder");
  map->PutInt(u"type", -3);
  EXPECT_FALSE(map->HoldsText(u"type"));
  EXPECT_EQ(map->GetString(u"type"), u"-3");
  EXPECT_EQ(map->GetInt64(u"name"), 4);  // neighbours untouched
  EXPECT_EQ(map->GetInt64(u"addtime"), 6);

  // Loading adds to what is there and replaces equal keys.
  ASSERT_EQ(map->LoadFromText(uR"({"zz":"new","b":2})"), 0);
  EXPECT_EQ(map->GetString(u"zz"), u"new");
  EXPECT_EQ(map->GetInt64(u"b"), 2);
  EXPECT_EQ(map->GetInt64(u"url"), 1);
  base::Com::ClearService();
}

TEST(ThreadManagerTest, TasksOfOneThreadRunInPostingOrderOneAtATime) {
  auto& tm = base::ThreadManager::Instance();
  tm.RestartForTesting();
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> active{0};
  std::atomic<bool> overlapped{false};
  std::vector<std::thread> posters;
  // Posts from one thread keep their order; another poster's tasks interleave.
  for (int i = 0; i < 200; ++i) {
    // The index is captured by value because the loop moves on before the task runs. The other
    // locals are captured by reference, which holds because Shutdown joins the thread before they
    // go out of scope.
    tm.PostTask(base::ThreadManager::kFileThread, [&, i] {
      // The counter is above 1 only if a second task has started before the first one left, which
      // is exactly the overlap that must not happen.
      if (++active > 1) overlapped = true;
      {
        std::lock_guard<std::mutex> lock(m);
        order.push_back(i);
      }
      --active;
    });
  }
  std::atomic<int> delayed_ran{0};
  tm.PostTask(base::ThreadManager::kFileThread, [&] { ++delayed_ran; }, 20);
  tm.Shutdown();  // runs what is due, then joins
  EXPECT_FALSE(overlapped);
  ASSERT_EQ(order.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  // After Shutdown a post is refused and reports it, until the manager is restarted for the tests
  // that follow.
  EXPECT_FALSE(tm.PostTask(base::ThreadManager::kFileThread, [] {}));
  tm.RestartForTesting();
}

TEST(ThreadManagerTest, DelayedTaskRunsAfterLaterImmediateOnes) {
  auto& tm = base::ThreadManager::Instance();
  tm.RestartForTesting();
  std::mutex m;
  std::vector<int> order;
  std::atomic<int> done{0};
  // Posted first but due 50 ms later, so it must not hold up the immediate task posted after it on
  // the same thread.
  tm.PostTask(2, [&] { std::lock_guard<std::mutex> l(m); order.push_back(1); ++done; }, 50);
  tm.PostTask(2, [&] { std::lock_guard<std::mutex> l(m); order.push_back(2); ++done; });
  while (done < 2) std::this_thread::yield();
  // Each task raises done after its push, so once the count is 2 both entries are visible here
  // without taking the lock.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  tm.RestartForTesting();
}

TEST(DbPasswordTest, SamePathSamePasswordAcrossFormsDifferentPathsDiffer) {
  qvtest::TempEnvironment env;
  std::string a, b, c, d;
  ASSERT_TRUE(base::GetDBPassword(u"C:\\Users\\U\\user_data\\default\\histroy\\history.db", a));
  // The same path with other letter case, forward slashes and a doubled separator must lead to the
  // same password, or a store could no longer be opened after its path was spelt differently.
  ASSERT_TRUE(base::GetDBPassword(u"c:/users/u/user_data//default/histroy/HISTORY.DB", b));
  ASSERT_TRUE(base::GetDBPassword(u"C:\\Users\\U\\user_data\\1\\histroy\\history.db", c));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_FALSE(base::GetDBPassword(u"", d));

  // The secret lives in the installation's settings, not in the program:
  // another installation derives other passwords.
  qvtest::TempEnvironment other;
  ASSERT_TRUE(base::GetDBPassword(u"C:\\Users\\U\\user_data\\default\\histroy\\history.db", d));
  EXPECT_NE(a, d);
}

// Processes that ask for the first password of a fresh installation at the
// same moment must all get the same one: the secret is made once.
TEST(DbPasswordTest, ConcurrentProcessesOnAFreshInstallationAgree) {
  constexpr int kRounds = 40;
  constexpr int kProcesses = 4;
  for (int round = 0; round < kRounds; ++round) {
    // The secret is made only once per installation, so each round needs a fresh environment to
    // run the race again.
    qvtest::TempEnvironment env;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
      const pid_t pid = fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        close(fds[0]);
        std::string password;
        // A failed child still sends 32 bytes, so the records stay aligned and the failure shows
        // as a mismatch in the comparison below.
        if (!base::GetDBPassword(u"C:\\u\\history.db", password)) password = std::string(32, '-');
        // A pipe write this small is atomic, so the records of different children never mix,
        // whatever their order.
        const bool written = write(fds[1], password.data(), password.size()) == 32;
        // _exit skips destructors and exit handlers, so the child does not tear down the
        // environment it shares with its parent and siblings.
        _exit(written ? 0 : 1);
      }
      children.push_back(pid);
    }
    // The parent must give up its own write end, or the read loop below would never see the end of
    // the pipe.
    close(fds[1]);
    std::string all;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    for (const pid_t pid : children) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(all.size(), 32u * kProcesses);
    std::string mine;
    ASSERT_TRUE(base::GetDBPassword(u"C:\\u\\history.db", mine));
    // With four children the pipe holds 128 bytes, and record p starts at 32 * p: 0, 32, 64 and
    // 96.
    for (int p = 0; p < kProcesses; ++p) ASSERT_EQ(all.substr(32u * p, 32), mine) << "round " << round;
  }
}

TEST(DbPasswordTest, NoNewSecretWhileAnOldOneMayExist) {
  qvtest::TempEnvironment env;
  std::string before;
  ASSERT_TRUE(base::GetDBPassword(u"C:\\u\\history.db", before));
  const std::string hive = env.root() + "/registry/HKCU.json";
  const std::string good = qvtest::ReadFile(hive);

  // A registry file cut short: no password at all, rather than one of a new
  // secret that would lock every earlier store for good.
  qvtest::WriteFile(hive, good.substr(0, good.size() - 20));
  std::string during;
  EXPECT_FALSE(base::GetDBPassword(u"C:\\u\\history.db", during));
  qvtest::WriteFile(hive, good);
  std::string after;
  ASSERT_TRUE(base::GetDBPassword(u"C:\\u\\history.db", after));
  EXPECT_EQ(after, before);

  // A stored value that is not a secret of ours is not replaced either.
  auto key = platform::OpenRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser\\Security",
                                       platform::RegAccess::kReadWrite);
  ASSERT_TRUE(key);
  const struct {
    platform::RegType type;
    std::string data;
  } odd[] = {{platform::RegType::kBinary, std::string(31, 'x')}, {platform::RegType::kString, std::string(32, 'x')}};
  // One value is a byte shorter than the other, which has the full 32 bytes but is stored as a
  // string. Both are refused, and reading them back shows that they were left in place.
  for (const auto& c : odd) {
    ASSERT_TRUE(key->SetValue(u"db_secret", c.type, c.data));
    EXPECT_FALSE(base::GetDBPassword(u"C:\\u\\history.db", during));
    EXPECT_EQ(key->QueryValue(u"db_secret")->data, c.data);
  }
}

TEST(UrlTest, HostOfUrls) {
  const struct {
    std::u16string url, host;
    bool valid;
  } cases[] = {
      {u"http://Example.COM/path?q", u"example.com", true},
      {u"https://user:pw@host.org:8080/", u"host.org", true},
      {u"ftp://[::1]:21/x", u"[::1]", true},
      {u"about:blank", u"", true},
      {u"no scheme", u"", false},
      {u"http://", u"", false},
  };
  for (const auto& c : cases) {
    base::Url u(c.url);
    EXPECT_EQ(u.IsValid(), c.valid) << text::ToUtf8(c.url);
    EXPECT_EQ(u.GetHost(), c.host) << text::ToUtf8(c.url);
  }
}

TEST(DataManagerTest, StorePathsFollowTheUser) {
  qvtest::TempEnvironment env;
  std::u16string store, primary, user7, user0;
  ASSERT_TRUE(base::GetUserStorePath(store));
  EXPECT_EQ(store, env.AppData() + u"\\Qovaro\\QovaroBrowser");
  auto& dm = base::DataManager::Instance();
  ASSERT_TRUE(dm.GetDbPath(base::DataManager::kPrimaryDbPath, primary, u"history.db"));
  EXPECT_EQ(primary, store + u"\\user_data\\default\\histroy\\history.db");
  ASSERT_TRUE(dm.GetUserDbPath(base::DataManager::kUserDbPath, 7, 0, user7, u"history.db"));
  EXPECT_EQ(user7, store + u"\\user_data\\7\\histroy\\history.db");
  // User 0 has no folder of its own and shares the default one, so its path equals the primary
  // path, while user 7 gets a folder named after its number.
  ASSERT_TRUE(dm.GetUserDbPath(base::DataManager::kUserDbPath, 0, 0, user0, u"history.db"));
  EXPECT_EQ(user0, primary);
  EXPECT_EQ(dm.GetText(base::DataManager::kDownloadDbPath, u"download.db"),
            store + u"\\user_data\\default\\download\\download.db");
}

}  // namespace

namespace {

TEST(InstallInfoTest, ReadsTheInstallersValues) {
  qvtest::TempEnvironment env;
  std::u16string dir, ver;
  // Before any value is written the directory lookup fails and the version reads as 0; neither
  // invents a default.
  EXPECT_FALSE(base::GetInstallDir(dir));
  EXPECT_EQ(base::GetIEVersion(), 0);
  auto key = platform::CreateRegistryKey(platform::RegRoot::kLocalMachine, u"SOFTWARE\\Qovaro\\QovaroBrowser");
  key->SetString(u"InstallDirX", u"C:\\Program Files\\Qovaro\\");
  key->SetString(u"VersionX", u"8.2.100.3165");
  key->SetDword(u"SupplyID", 77);
  platform::CreateRegistryKey(platform::RegRoot::kLocalMachine, u"SOFTWARE\\Microsoft\\Internet Explorer")
      ->SetString(u"svcVersion", u"11.0.9600.1");
  EXPECT_TRUE(base::GetInstallDir(dir));
  EXPECT_EQ(dir, u"C:\\Program Files\\Qovaro\\");
  EXPECT_TRUE(base::GetInstallVersion(ver));
  EXPECT_EQ(ver, u"8.2.100.3165");
  // Only the major part of 11.0.9600.1 is returned.
  EXPECT_EQ(base::GetIEVersion(), 11);
  EXPECT_EQ(base::GetSupplyId(), 77u);
  EXPECT_EQ(base::GetSoftId(), 0u);
}

TEST(ConfigStoreTest, ValuesSurviveANewObject) {
  qvtest::TempEnvironment env;
  {
    base::ConfigStore store;
    ASSERT_TRUE(store.Init(101, u"bsod"));
    // The length is given because the value contains a zero byte; without it the string would end
    // after two bytes and the test would miss a store that cuts binary data.
    ASSERT_TRUE(store.Write(u"LastTime", std::string("\x01\x02\x00\x03", 4)));
  }
  base::ConfigStore again, other;
  ASSERT_TRUE(again.Init(101, u"bsod"));
  // The same name under another number is a separate store, so the value written under 101 must
  // not be found here.
  ASSERT_TRUE(other.Init(100, u"bsod"));
  std::string out;
  EXPECT_TRUE(again.Read(u"LastTime", out));
  EXPECT_EQ(out, std::string("\x01\x02\x00\x03", 4));
  EXPECT_FALSE(other.Read(u"LastTime", out));
  base::ConfigStore uninitialised;
  EXPECT_FALSE(uninitialised.Write(u"x", "y"));
}

}  // namespace
