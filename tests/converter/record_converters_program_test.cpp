// The saved-login, autofill and download conversions inside full convertall
// runs of the real program on the sample legacy profile, run after run.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/data_manager.h"
#include "base/db_password.h"
#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/address_limit.h"
#include "support/child_kill.h"
#include "support/sanitizers.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;
using Rows = std::vector<Row>;

// The passwords and the session cookie of the sample profile.
const char* const kSecrets[] = {"Sample-Pa55word", "Second-Secret-9", "Third-Secret-42", "Alice-Secret-7",
                                "Sample-Session-77"};

// Failures come back as a row holding a message, not as an empty result. A comparison with
// expected rows then fails with a readable reason, and a store that cannot be read is never
// mistaken for an empty one.
Rows Encrypted(const std::u16string& path, std::u16string_view sql, int columns) {
  std::string password;
  if (!base::GetDBPassword(path, password)) return Rows{{u"no password"}};
  return ReadRows(path, sql, columns, password).value_or(Rows{{u"does not open"}});
}

// Every file below `root` whose bytes hold `secret` in UTF-8 or UTF-16LE.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& secret) {
  // A search for the UTF-8 bytes alone would miss text stored as UTF-16, where every ASCII
  // character is followed by a zero byte.
  const std::string wide = text::ToUtf16LeBytes(text::FromUtf8(secret));
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    // The file is read whole and searched as raw bytes, so its format does not matter and a secret
    // cannot be missed by falling across two reads.
    if (content.find(secret) != std::string::npos || content.find(wide) != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// All three runs work on the same folders and expect the same rows. Logins therefore have to be
// replaced, not appended, and downloads already stored have to be recognised.
TEST(RecordConvertersProgramTest, RepeatedConvertAllRunsKeepOneCopyAndNoSecretOutsideTheStores) {
  qvtest::TempEnvironment env;
  const std::u16string appdata = env.AppData();
  ASSERT_TRUE(legacyprofile::WriteSampleProfile(appdata, platform::GetCurrentUserName()));
  auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser");
  // Switches on the log that the program writes to debug.log; without it the checks on the log
  // lines below would find nothing.
  ASSERT_TRUE(key && key->SetDword(u"data_migration_log", 1));

  const std::u16string user_data = appdata + u"\\Qovaro\\QovaroBrowser\\user_data";
  const std::u16string default_forms = user_data + u"\\default\\form\\form.db";
  const std::u16string alice_forms = user_data + u"\\alice\\form\\form.db";
  // The test asks the same data manager class for the download store's path instead of spelling it
  // out, with download.db as the file name.
  const std::u16string downloads =
      base::DataManager::Instance().GetText(base::DataManager::kDownloadDbPath, u"download.db");
  const std::string log_path = env.root() + "/debug.log";

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    // Each run starts with no log, so the lines found afterwards belong to that run. Otherwise the
    // line from run 0 would still be there in run 1.
    std::filesystem::remove(log_path);
    auto program = platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH), {u"--action=convertall"});
    ASSERT_TRUE(program);
    // The program ends with 1, not 0, when the conversion was started and the process ended
    // normally.
    ASSERT_EQ(program->Wait(), 1);

    // Oldest login first, an account pair for each user name, the refused site.
    EXPECT_EQ(Encrypted(default_forms,
                        u"SELECT f.url, f.name, c.datatype, c.value FROM UserFormTable f JOIN ControlTable c ON "
                        u"c.fkey = f.key ORDER BY c.key;",
                        4),
              (Rows{{u"mail.example.com", u"login", u"1", u"sam@example.com"},
                    {u"mail.example.com", u"login", u"2", u"Sample-Pa55word"},
                    {u"mail.example.com", u"login", u"3", u"sam@example.com"},
                    {u"shop.example.org", u"signin", u"1", u"o'brien@example.org"},
                    {u"shop.example.org", u"signin", u"2", u"Second-Secret-9"},
                    {u"shop.example.org", u"signin", u"3", u"o'brien@example.org"},
                    {u"mail.example.com", u"login", u"1", u"sam.work@example.com"},
                    {u"mail.example.com", u"login", u"2", u"Third-Secret-42"},
                    {u"mail.example.com", u"login", u"3", u"sam.work@example.com"}}));
    // The refused site is kept in a table of its own and does not appear among the form rows
    // above.
    EXPECT_EQ(Encrypted(default_forms, u"SELECT url FROM DontRememberTable;", 1),
              (Rows{{u"https://bank.example.net/logon"}}));
    // The second user's login lands in a separate store with its own password lookup. Its three
    // rows show the same layout as above: user name, password, user name again.
    EXPECT_EQ(Encrypted(alice_forms,
                        u"SELECT f.url, c.datatype, c.value FROM UserFormTable f JOIN ControlTable c ON "
                        u"c.fkey = f.key ORDER BY c.key;",
                        3),
              (Rows{{u"forum.example.com", u"1", u"alice"},
                    {u"forum.example.com", u"2", u"Alice-Secret-7"},
                    {u"forum.example.com", u"3", u"alice"}}));
    // Each download once, however often the conversion ran.
    EXPECT_EQ(
        Encrypted(downloads,
                  u"SELECT filename, taskstate, type, refer, cookie FROM downloadhistory ORDER BY createtime;", 5),
        (Rows{{u"C:\\Users\\sam\\Downloads\\report.pdf", u"4", u"0", u"https://docs.example.com/reports", u""},
              {u"C:\\Users\\sam\\Downloads\\O'Brien setup.exe", u"0", u"0", u"https://get.example.org/", u""},
              {u"C:\\Users\\sam\\Downloads\\statement.csv", u"4", u"1", u"https://bank.example.net/export",
               u"SESSIONID=Sample-Session-77"}}));

    // The conversions said what they did, and nothing secret.
    std::ifstream log_file(log_path);
    std::stringstream log;
    log << log_file.rdbuf();
    // The counts fit the rows checked above: 4 of 4 is the default user's three logins plus the
    // refused site, and 1 of 1 is the single login of alice.
    for (const char* line : {"CAutoLoginConverter: 4 of 4 records written",
                             "CAutoLoginConverter: 1 of 1 records written", "CAutoFillConverter: 2 records read"}) {
      EXPECT_NE(log.str().find(line), std::string::npos) << line;
    }
    // The first run adds all three downloads. Later runs read the same three, find them stored
    // already and add none, which is why the table still holds three rows.
    EXPECT_NE(log.str().find(run == 0 ? "CDownloadConverter: 3 of 3 downloads added"
                                      : "CDownloadConverter: 0 of 3 downloads added"),
              std::string::npos);
  }

  // No password or cookie anywhere in the clear: not in the log, the
  // settings, the legacy files or the new stores.
  for (const char* secret : kSecrets) {
    // Comparing with an empty list, not just testing for emptiness, makes a failure print the
    // paths of the files that hold the secret. The rows read above prove that the values are
    // stored, so a clean search means that they are stored encrypted.
    EXPECT_EQ(FilesHolding(env.root(), secret), std::vector<std::string>{}) << secret;
  }
}

}  // namespace

namespace {

// The saved logins of a large store, each user name starting with `prefix`.
std::vector<legacyprofile::LegacyLogin> ManyLogins(char16_t prefix, int count) {
  // Three logins in a row share a site, because i / 3 is 0 for 0, 1 and 2 and becomes 1 at 3. The
  // store thus has several accounts for each address, as well as many addresses.
  std::vector<legacyprofile::LegacyLogin> logins;
  for (int i = 0; i < count; ++i) {
    legacyprofile::LegacyLogin login;
    login.key = u"k" + text::FromUtf8(std::to_string(i));
    login.action_url = u"https://site" + text::FromUtf8(std::to_string(i / 3)) + u".example/session";
    login.origin_url = login.action_url;
    login.form_info = u"f|login";
    login.user_info = u"u|user";
    // The prefix marks which generation a login belongs to: a0, a1 and so on for one, b0, b1 for
    // the next. Counting by first letter later tells old rows from new ones.
    login.user_value = std::u16string(1, prefix) + text::FromUtf8(std::to_string(i));
    login.password_info = u"p|pass";
    login.password_value = u"pw";
    login.create_time = i;
    logins.push_back(std::move(login));
  }
  return logins;
}

// A conversion killed at a random moment leaves the form tables with the old
// logins or the new ones, whole.
TEST(RecordConvertersProgramTest, AKilledLoginConversionLeavesTheOldOrTheNewLogins) {
  constexpr int kLogins = 1500;
  qvtest::TempEnvironment env;
  const std::u16string source = env.AppData() + u"\\qovaro\\browser\\UserData\\62006f006200";  // "bob"
  const std::u16string target = env.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\bob\\form\\form.db";
  auto convert = [&] {
    return platform::ChildProcess::Start(text::FromUtf8(QV_DATACONVERTER_PATH),
                                         {u"--action=convert", u"--type=autologin", u"--source=" + source});
  };
  // Counts the user-name rows (datatype 1) whose value starts with the prefix. An unreadable store
  // gives a text row that does not parse as a number, so the result is -1 and cannot pass for a
  // count of 0.
  auto count = [&](char16_t prefix) {
    const Rows rows = Encrypted(
        target,
        u"SELECT count(*) FROM ControlTable WHERE datatype = 1 AND value LIKE '" + std::u16string(1, prefix) + u"%';",
        1);
    int64_t n = -1;
    return rows.size() == 1 && text::ParseInt64(rows[0][0], n) ? n : -1;
  };

  // The first conversion runs undisturbed. It fills the store with the first generation and also
  // measures how long a full run takes, which sets the range of the random kill times.
  ASSERT_TRUE(legacyprofile::WriteAutoLogin(source, ManyLogins(u'a', kLogins)));
  const auto start = std::chrono::steady_clock::now();
  auto first = convert();
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Wait(), 1);
  const auto full_run = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(count(u'a'), kLogins);

  const unsigned seed = std::random_device{}();
  // The seed differs from run to run, so it is attached to every failure message; with it the same
  // sequence of delays can be drawn again.
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int64_t> delay_us(
      0, std::chrono::duration_cast<std::chrono::microseconds>(full_run).count());
  char16_t current = u'a';
  int mid_write_kills = 0;
  // Most of a run is not spent writing, so a kill may miss. The loop tries up to 30 rounds but
  // stops as soon as two kills have landed inside a write.
  for (int round = 0; round < 30 && mid_write_kills < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // The next generation uses the other letter, so that the old and new logins can be told apart
    // in the store.
    const char16_t next = current == u'a' ? u'b' : u'a';
    ASSERT_TRUE(legacyprofile::WriteAutoLogin(source, ManyLogins(next, kLogins)));
    auto child = convert();
    ASSERT_TRUE(child);
    qvtest::KillForRound(*child, round, std::chrono::microseconds(delay_us(random)), target + u"-journal",
                         2 * full_run);
    // The child has to be gone before its files are examined; until then it could still be writing
    // to them.
    child->Wait();
    // A journal with content left on disk means that the kill came in the middle of a transaction.
    // It must be looked at before the counts below, because opening the database makes SQLite roll
    // back and remove the journal.
    const auto journal = platform::FileSize(target + u"-journal");
    if (journal && *journal > 0) ++mid_write_kills;
    const int64_t old_rows = count(current);
    const int64_t new_rows = count(next);
    // Either all 1500 old logins and no new ones, or the reverse. A mixture, a partial set, an
    // empty store or a -1 from a failed read all fail here.
    ASSERT_TRUE((old_rows == kLogins && new_rows == 0) || (old_rows == 0 && new_rows == kLogins))
        << "old " << old_rows << ", new " << new_rows;
    // Moves on only if the new logins were committed. After a rollback the store still holds the
    // old letter, so the next round tries the same new letter again.
    if (new_rows == kLogins) current = next;
  }
  EXPECT_GE(mid_write_kills, 1) << "no kill landed inside a write; the test did not exercise anything";
  // Puts the number of useful kills into the test report, where a fall would show that the timing
  // no longer fits.
  RecordProperty("mid_write_kills", mid_write_kills);
}

// A saved login whose user name fills 48 MB, converted by the real program
// in an address space where the document fits but the record's values do
// not: the conversion runs out of memory and ends with a failure line; the
// process goes on to its end as usual instead of being aborted by the
// allocator.
TEST(RecordConvertersProgramTest, RunningOutOfMemoryEndsOnlyTheConversion) {
#if defined(QV_UNDER_SANITIZER)
  GTEST_SKIP() << "an address-space limit leaves the sanitizer runtime no room";
#endif
  // The shift by 20 makes this 208 MiB for the whole address space of the program, code and
  // libraries included.
  constexpr rlim_t kLimit = rlim_t{208} << 20;
  qvtest::TempEnvironment env;
  const legacyprofile::LegacyLayout legacy(env.AppData());
  // The folder name is the user name as UTF-16LE bytes in hex: 61 00, 62 00, 63 00 is abc, the
  // name expected in the log line below.
  const std::u16string folder = legacy.UserDataFolder() + u"\\610062006300";
  {
    legacyprofile::LegacyLogin huge;
    huge.key = u"huge";
    huge.create_time = 1;
    huge.action_url = u"https://site.example/";
    huge.origin_url = u"https://site.example/login";
    huge.user_info = u"u|user";
    huge.password_info = u"p|pass";
    // 48 << 20 is 50,331,648 characters. As UTF-8 in the document that is 48 MiB, but as a UTF-16
    // string it takes 96 MiB, so two such strings already use up 192 of the 208 MiB.
    huge.user_value = std::u16string(size_t{48} << 20, u'x');
    huge.password_value = u"pw";
    ASSERT_TRUE(legacyprofile::WriteAutoLogin(folder, {huge}));
  }
  {
    auto key = platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser");
    ASSERT_TRUE(key && key->SetDword(u"data_migration_log", 1));
  }
  const std::string source = "--source=" + text::ToUtf8(platform::ToNativePath(folder));
  const int status = qvtest::RunUnderAddressLimit(
      {kLimit}, {QV_DATACONVERTER_PATH, "--action=convert", "--type=autologin", source});
  ASSERT_NE(status, -1);
  const std::string log = qvtest::ReadFile(env.root() + "/debug.log");
  // The exit code means something only if the process exited, so this check comes first. An abort
  // after a failed allocation would show up here as a signal.
  ASSERT_TRUE(WIFEXITED(status)) << "the program died of signal " << WTERMSIG(status) << "\n" << log;
  // Codes 3 and 4 come from the helper that sets the limit and starts the program, not from the
  // converter, which ends with 1. They are ruled out first, so that a broken setup is not taken
  // for a converter fault.
  ASSERT_NE(WEXITSTATUS(status), 3) << "no address-space limit could be set";
  ASSERT_NE(WEXITSTATUS(status), 4) << "the program could not be started";
  EXPECT_EQ(WEXITSTATUS(status), 1);  // the conversion was started; the process ended normally
  // The thread's timing line and the total after it appear only if the program carried on past the
  // failed conversion to its normal end.
  EXPECT_NE(log.find("Thread for \"abc\" user autologin data takes"), std::string::npos) << log;
  EXPECT_NE(log.find("Time cost in total:"), std::string::npos) << log;
  EXPECT_NE(log.find("Conversion \"autologin\" of "), std::string::npos) << log;
  // The name is the text carried by the exception, so this line shows that the failure really was
  // an allocation and not some other error in reading the store.
  EXPECT_NE(log.find("failed with an exception: std::bad_alloc"), std::string::npos) << log;
}

}  // namespace
