// The database secret sealed for the user, made once by processes starting
// at the same time; links and junctions in moves, deletes and copies; the
// copier refusing a destination inside its source.
#include <windows.h>
#include <winioctl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/db_password.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/secret_seal.h"
#include "platform/text.h"
#include "robocopy_job.h"
#include "windows/win32_test_support.h"

namespace {

using platform::RegRoot;
using platform::RegType;

constexpr char16_t kSecurityKey[] = u"Software\\Qovaro\\QovaroBrowser\\Security";
constexpr char16_t kSecretValue[] = u"db_secret";

std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

TEST(SecretSealWin32Test, SealedSecretOpensOnlyWhole) {
  std::string secret;
  ASSERT_TRUE(platform::RandomBytes(32, secret));
  std::string sealed;
  ASSERT_TRUE(platform::SealSecret(secret, sealed));
  EXPECT_GT(sealed.size(), secret.size());
  EXPECT_EQ(sealed.find(secret), std::string::npos) << "the secret is kept in the clear";
  std::string opened;
  ASSERT_TRUE(platform::OpenSealedSecret(sealed, opened));
  EXPECT_EQ(opened, secret);

  // Sealing is fresh each time; each form opens to the same secret.
  std::string again;
  ASSERT_TRUE(platform::SealSecret(secret, again));
  EXPECT_NE(again, sealed);
  ASSERT_TRUE(platform::OpenSealedSecret(again, opened));
  EXPECT_EQ(opened, secret);

  // A damaged or cut sealed value does not open.
  std::string damaged = sealed;
  damaged[damaged.size() - 8] = static_cast<char>(damaged[damaged.size() - 8] ^ 0x5a);
  EXPECT_FALSE(platform::OpenSealedSecret(damaged, opened));
  EXPECT_FALSE(platform::OpenSealedSecret(sealed.substr(0, sealed.size() / 2), opened));
  // A 32-byte value is an unsealed secret of an earlier build.
  ASSERT_TRUE(platform::OpenSealedSecret(secret, opened));
  EXPECT_EQ(opened, secret);
}

// The secret of this user's installation, saved before and put back after
// each test (the tests remove it to make it anew).
class DbSecretWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, kSecurityKey);
    ASSERT_TRUE(key);
    saved_ = key->QueryValue(kSecretValue);
  }
  void TearDown() override {
    auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, kSecurityKey);
    ASSERT_TRUE(key);
    key->DeleteValue(kSecretValue);
    if (saved_) key->SetValue(kSecretValue, saved_->type, saved_->data);
  }
  static void RemoveSecret() {
    auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, kSecurityKey);
    ASSERT_TRUE(key);
    key->DeleteValue(kSecretValue);
    ASSERT_FALSE(key->QueryValue(kSecretValue));
  }
  static std::optional<platform::RegValue> StoredSecret() {
    auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, kSecurityKey);
    return key ? key->QueryValue(kSecretValue) : std::nullopt;
  }

  std::optional<platform::RegValue> saved_;
};

TEST_F(DbSecretWin32Test, ProcessesStartingAtOnceMakeOneSecret) {
  // Each round: no secret yet, four processes ask for a database's password
  // at once (see test_main.cpp, --child-dbpassword: they start, wait for one
  // signal, then ask); each must get the same.
  qvwin::TempFolder dir;
  const std::u16string db = u"C:\\Users\\Someone\\AppData\\Roaming\\Qovaro\\history.db";
  constexpr int kRounds = 6;
  constexpr int kProcesses = 4;
  for (int round = 0; round < kRounds; ++round) {
    RemoveSecret();
    std::vector<std::unique_ptr<platform::ChildProcess>> children;
    std::vector<std::u16string> outputs;
    const std::u16string go = dir / (u"go-" + text::FromUtf8(std::to_string(round)));
    for (int i = 0; i < kProcesses; ++i) {
      outputs.push_back(dir / (u"password-" + text::FromUtf8(std::to_string(round * kProcesses + i))));
      children.push_back(
          platform::ChildProcess::Start(qvwin::SelfPath(), {u"--child-dbpassword", outputs.back(), db, go}));
      ASSERT_TRUE(children.back());
    }
    for (const auto& output : outputs) {
      for (int i = 0; i < 3000 && !platform::PathExists(output + u".ready"); ++i) ::Sleep(10);
    }
    ASSERT_TRUE(platform::WriteWholeFile(go, "go"));
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    std::string own;
    ASSERT_TRUE(base::GetDBPassword(db, own));
    EXPECT_EQ(own.size(), 32u);
    for (const auto& output : outputs) {
      EXPECT_EQ(platform::ReadWholeFile(output).value_or("<none>"), own) << "round " << round;
    }
    // What is stored is sealed, never the secret itself.
    const auto stored = StoredSecret();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, RegType::kBinary);
    EXPECT_GT(stored->data.size(), 32u);
  }
}

TEST_F(DbSecretWin32Test, AStoredValueThatDoesNotOpenIsKept) {
  RemoveSecret();
  const std::string foreign(178, '\x42');  // not sealed for this user
  {
    auto key = platform::CreateRegistryKey(RegRoot::kCurrentUser, kSecurityKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->SetValue(kSecretValue, RegType::kBinary, foreign));
  }
  std::string password;
  EXPECT_FALSE(base::GetDBPassword(u"C:\\x\\history.db", password));
  const auto stored = StoredSecret();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->data, foreign);
}

// A directory link made the ways Windows has them. Wine may have neither:
// the tests then say which one was missing.
// (Wine 8 reports success and makes nothing: the link must be there after.)
bool MakeSymbolicLink(const std::u16string& link, const std::u16string& target) {
  return ::CreateSymbolicLinkW(Wide(link).c_str(), Wide(target).c_str(),
                               SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
         ::GetFileAttributesW(Wide(link).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A junction: an empty folder with a mount-point reparse point naming the
// target's full path.
bool MakeJunction(const std::u16string& link, const std::u16string& target) {
  if (!::CreateDirectoryW(Wide(link).c_str(), nullptr)) return false;
  const std::wstring substitute = L"\\??\\" + Wide(target);
  const std::wstring print = Wide(target);
  struct MountPoint {
    DWORD tag;
    WORD data_length;
    WORD reserved;
    WORD substitute_offset;
    WORD substitute_length;
    WORD print_offset;
    WORD print_length;
    WCHAR path[1024];
  } buffer{};
  if (substitute.size() + print.size() + 2 > 1024) return false;
  buffer.tag = IO_REPARSE_TAG_MOUNT_POINT;
  buffer.substitute_offset = 0;
  buffer.substitute_length = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
  buffer.print_offset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
  buffer.print_length = static_cast<WORD>(print.size() * sizeof(WCHAR));
  substitute.copy(buffer.path, substitute.size());
  print.copy(buffer.path + substitute.size() + 1, print.size());
  const WORD path_bytes = static_cast<WORD>((substitute.size() + print.size() + 2) * sizeof(WCHAR));
  buffer.data_length = static_cast<WORD>(4 * sizeof(WORD) + path_bytes);
  HANDLE h = ::CreateFileW(Wide(link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    ::RemoveDirectoryW(Wide(link).c_str());
    return false;
  }
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &buffer, 8 + buffer.data_length, nullptr, 0,
                                    &returned, nullptr);
  ::CloseHandle(h);
  if (!ok) ::RemoveDirectoryW(Wide(link).c_str());
  return ok != 0;
}

struct LinkKind {
  const char* name;
  bool (*make)(const std::u16string& link, const std::u16string& target);
};
const LinkKind kLinkKinds[] = {{"symbolic link", MakeSymbolicLink}, {"junction", MakeJunction}};

TEST(LinksWin32Test, MovesDeletesAndCopiesNeverFollowALink) {
  int made = 0;
  for (const auto& kind : kLinkKinds) {
    SCOPED_TRACE(kind.name);
    qvwin::TempFolder dir;
    // Outside the tree: a folder with a file the link points to.
    ASSERT_TRUE(platform::CreateDirectories(dir / u"outside"));
    ASSERT_TRUE(platform::WriteWholeFile(dir / u"outside\\precious.txt", "keep"));
    ASSERT_TRUE(platform::CreateDirectories(dir / u"tree\\sub"));
    ASSERT_TRUE(platform::WriteWholeFile(dir / u"tree\\sub\\own.txt", "own"));
    if (!kind.make(dir / u"tree\\link", dir / u"outside")) {
      std::printf("note: no %s can be made here (error %lu)\n", kind.name, ::GetLastError());
      std::fflush(stdout);
      continue;
    }
    ++made;
    EXPECT_TRUE(platform::IsLink(dir / u"tree\\link"));
    EXPECT_FALSE(platform::DirectoryExists(dir / u"tree\\link"));
    bool listed = false;
    for (const auto& e : platform::ListDirectory(dir / u"tree")) {
      if (e.name == u"link") listed = e.is_link;
    }
    EXPECT_TRUE(listed) << "the listing shows the link as a link";

    // A copy leaves the link out.
    ASSERT_TRUE(platform::CopyTree(dir / u"tree", dir / u"copy"));
    EXPECT_EQ(platform::ReadWholeFile(dir / u"copy\\sub\\own.txt"), "own");
    EXPECT_FALSE(platform::PathExists(dir / u"copy\\link"));
    EXPECT_FALSE(platform::PathExists(dir / u"copy\\link\\precious.txt"));

    // A move takes the link as itself: the target's files stay where they are.
    ASSERT_TRUE(platform::CreateDirectories(dir / u"moved"));
    ASSERT_TRUE(platform::MoveIntoFolder(dir / u"tree\\link", dir / u"moved"));
    EXPECT_TRUE(platform::IsLink(dir / u"moved\\link"));
    EXPECT_FALSE(platform::PathExists(dir / u"tree\\link"));
    EXPECT_EQ(platform::ReadWholeFile(dir / u"outside\\precious.txt"), "keep");

    // Deleting a tree that holds the link removes the link, not what it
    // points to.
    ASSERT_TRUE(platform::RemoveTree(dir / u"moved"));
    EXPECT_FALSE(platform::PathExists(dir / u"moved"));
    EXPECT_EQ(platform::ReadWholeFile(dir / u"outside\\precious.txt"), "keep");
  }
  // Links made on the Unix side, which Wine shows as reparse points, are
  // checked end to end in tests/windows/e2e/links.sh.
  if (made == 0) GTEST_SKIP() << "no symbolic link nor junction can be made here";
}

TEST(CopierWin32Test, RefusesADestinationInsideTheSource) {
  qvwin::TempFolder dir;
  ASSERT_TRUE(platform::CreateDirectories(dir / u"src\\deep"));
  ASSERT_TRUE(platform::WriteWholeFile(dir / u"src\\deep\\a.txt", "a"));
  const std::u16string inside[] = {
      dir / u"src",
      dir / u"src\\inner",
      dir / u"SRC\\Inner",              // another case
      dir / u"src\\deep\\..\\inner",    // dots
      dir / u"src/inner",                // the other separator
  };
  for (const auto& destination : inside) {
    qvrobocopy::RobocopyJob job;
    job.source = dir / u"src";
    job.destination = destination;
    job.patterns = {u"*.*"};
    job.subfolders = job.empty_subfolders = true;
    const auto result = qvrobocopy::CopyFiles(job);
    EXPECT_TRUE(result.destination_inside_source) << text::ToUtf8(destination);
    EXPECT_EQ(qvrobocopy::ExitCode(result), 16) << text::ToUtf8(destination);
    EXPECT_EQ(result.copied, 0);
  }
  EXPECT_FALSE(platform::PathExists(dir / u"src\\inner"));

  // Through a link to the source, where Wine can make one.
  if (MakeSymbolicLink(dir / u"alias", dir / u"src") || MakeJunction(dir / u"alias", dir / u"src")) {
    qvrobocopy::RobocopyJob job;
    job.source = dir / u"alias";
    job.destination = dir / u"src\\inner";
    job.patterns = {u"*.*"};
    job.subfolders = job.empty_subfolders = true;
    EXPECT_EQ(qvrobocopy::ExitCode(qvrobocopy::CopyFiles(job)), 16) << "a link hides the source";
    EXPECT_FALSE(platform::PathExists(dir / u"src\\inner"));
  } else {
    std::printf("note: no link can be made here; the check through a link is left out\n");
    std::fflush(stdout);
  }

  // A sibling whose name only begins like the source is not inside it.
  qvrobocopy::RobocopyJob job;
  job.source = dir / u"src";
  job.destination = dir / u"src-copy";
  job.patterns = {u"*.*"};
  job.subfolders = job.empty_subfolders = true;
  const auto result = qvrobocopy::CopyFiles(job);
  EXPECT_EQ(qvrobocopy::ExitCode(result), 1);
  EXPECT_EQ(platform::ReadWholeFile(dir / u"src-copy\\deep\\a.txt"), "a");
}

}  // namespace
