/*
 * Runs the crash upload against a crash server started as a separate process. An exchange first
 * asks the server about a signature and sends the zipped report and dump only if the answer and
 * the local setting allow it. The tests put the server address, the setting and the installed
 * version into the registry and configuration store, run the exchange, and compare its outcome
 * with what the server recorded. UploadThreadProc adds a check of the program's own folder before
 * that exchange. The last tests call the helpers for archives, folders and field values directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "base/config_store.h"
#include "base/md5.h"
#include "crashreport/upload/crash_upload.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "support/crash_server.h"
#include "support/temp_environment.h"

namespace {

namespace fs = std::filesystem;
using platform::RegRoot;

// Must run before the upload, which takes its server from this value. A failed ASSERT leaves only
// this function, so the calling test would still carry on.
void SetCrashServer(const std::string& url) {
  ASSERT_TRUE(platform::CreateRegistryKey(RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser")
                  ->SetString(u"CrashServerUrl", text::FromUtf8(url)));
}

// No value means the setting is never written, which is a different case from writing an empty
// string.
void SetCanUploadDump(const std::optional<std::string>& value) {
  if (!value) return;
  base::ConfigStore store;
  ASSERT_TRUE(store.Init(100, u""));
  ASSERT_TRUE(store.Write(u"CanUploadDump", *value));
}

// Writes the two values that InstalledVersionFolder joins into one path.
void SetInstall(const std::u16string& dir, const std::u16string& version) {
  auto key = platform::CreateRegistryKey(RegRoot::kLocalMachine, u"SOFTWARE\\Qovaro\\QovaroBrowser");
  ASSERT_TRUE(key->SetString(u"InstallDirX", dir));
  ASSERT_TRUE(key->SetString(u"VersionX", version));
}

class CrashUploadTest : public ::testing::Test {
 protected:
  CrashUploadTest() {
    report_ = text::FromUtf8(env_.root() + "/QovaroBrowserdmp/qovaro.exe_report.txt");
    dump_ = text::FromUtf8(env_.root() + "/QovaroBrowserdmp/qovaro.exe.dmp");
    qvtest::WriteFile(env_.root() + "/QovaroBrowserdmp/qovaro.exe_report.txt", "Exception Code: 0xC0000005\r\n");
    // The explicit length of 8 keeps the two zero bytes, so the file holds 12 bytes and shows that
    // binary content survives zipping.
    qvtest::WriteFile(env_.root() + "/QovaroBrowserdmp/qovaro.exe.dmp", std::string("MDMP\x93\xa7\0\0", 8) + "dump");
    record_.exception_address = 0x0040100A;
    record_.crash_info.app_name = u"Qovaro\u6d4f\u89c8\u5668";
    // Multiples of 17 give 0x00, 0x11 and so on up to 15 * 17 = 0xFF, whose lower-case hex is
    // signature_.
    for (uint8_t i = 0; i < 16; ++i) digest_[i] = static_cast<uint8_t>(i * 17);
  }

  // The second line of the call stack also has a colon, so a module taken from the wrong line
  // would show up in the uploaded fields.
  ExchangeOutcome Upload(const ExchangeOptions& options = {}) {
    return UploadCrashReport(report_, record_, digest_, "0x0040100A[100A] qovaro.dll: Crash+0x10\r\nnext: line",
                             dump_, options);
  }

  qvtest::TempEnvironment env_;
  std::u16string report_, dump_;
  CrashRecord record_;
  std::array<uint8_t, 16> digest_{};
  const std::string signature_ = "00112233445566778899aabbccddeeff";
};

TEST_F(CrashUploadTest, WantedCrashIsUploadedWithItsFieldsAndZippedFiles) {
  qvtest::CrashServerProcess server;
  ASSERT_TRUE(server.running());
  SetCrashServer(server.base_url());
  const ExchangeOutcome outcome = Upload();
  EXPECT_TRUE(outcome.query_sent && outcome.wanted && outcome.upload_sent);
  EXPECT_FALSE(outcome.vetoed);

  // Comparing the whole list also proves that the question was asked exactly once.
  EXPECT_EQ(server.Queries(), std::vector<std::string>{signature_});
  ASSERT_EQ(server.Uploads(), std::vector<std::string>{"1-" + signature_});
  // The comparison is byte for byte, so key order, one-space indent and final newline all count.
  // The three non-ASCII characters of the application name must arrive as nine raw UTF-8 bytes,
  // not as escapes.
  EXPECT_EQ(server.UploadFile(0, "fields.json"),
            "{\n \"address\": \"0x0040100A\",\n \"app_name\": \"Qovaro\xe6\xb5\x8f\xe8\xa7\x88\xe5\x99\xa8\",\n"
            " \"module\": \"qovaro.dll\",\n \"signature\": \"" + signature_ + "\"\n}\n");
  const auto report = qvtest::ReadZipEntries(server.UploadFile(0, "report.zip"));
  ASSERT_EQ(report.size(), 1u);
  // The entry carries the bare file name, without the folder it came from.
  EXPECT_EQ(report[0].name, "qovaro.exe_report.txt");
  EXPECT_EQ(report[0].content, "Exception Code: 0xC0000005\r\n");
  const auto dump = qvtest::ReadZipEntries(server.UploadFile(0, "dump.zip"));
  ASSERT_EQ(dump.size(), 1u);
  EXPECT_EQ(dump[0].name, "qovaro.exe.dmp");
  EXPECT_EQ(dump[0].content, std::string("MDMP\x93\xa7\0\0", 8) + "dump");
  // The temporary archives are gone; the files themselves stay.
  EXPECT_FALSE(fs::exists(env_.root() + "/QovaroBrowserdmp/qovaro.exe.dmp.zip"));
  EXPECT_FALSE(fs::exists(env_.root() + "/QovaroBrowserdmp/qovaro.exe_report.txt.zip"));
  EXPECT_TRUE(fs::exists(env_.root() + "/QovaroBrowserdmp/qovaro.exe.dmp"));
}

TEST_F(CrashUploadTest, ServerAnswersAndLocalVetoDecideTheUpload) {
  // An upload needs a wanting answer, no error and no veto. Only the value "0", with or without a
  // terminating zero byte, is a veto; "00", "false" and an empty value are not. A vetoed crash is
  // still asked about, as the query check in the loop shows.
  const struct {
    const char* name;
    std::vector<std::string> server_args;
    std::optional<std::string> can_upload;
    bool uploaded;
  } cases[] = {
      {"server wants it", {}, std::nullopt, true},
      {"server does not want it", {"--want", "none"}, std::nullopt, false},
      {"wanted by another signature only", {"--want", "ffff"}, std::nullopt, false},
      {"result 1 with error 3", {"--error", "3"}, std::nullopt, false},
      {"server refuses (503)", {"--refuse"}, std::nullopt, false},
      {"CanUploadDump 0", {}, "0", false},
      {"CanUploadDump 0 with its terminator", {}, std::string("0\0", 2), false},
      {"CanUploadDump 00", {}, "00", true},
      {"CanUploadDump false", {}, "false", true},
      {"CanUploadDump 1", {}, "1", true},
      {"CanUploadDump empty", {}, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before the server address and setting are written. The report and dump still
    // come from the fixture's own environment, which stays alive meanwhile.
    qvtest::TempEnvironment env;  // a fresh configuration store per case
    qvtest::CrashServerProcess server(c.server_args);
    ASSERT_TRUE(server.running());
    SetCrashServer(server.base_url());
    SetCanUploadDump(c.can_upload);
    const ExchangeOutcome outcome = Upload();
    EXPECT_TRUE(outcome.query_sent);
    // A refusing server answers before it looks at the query.
    if (c.server_args != std::vector<std::string>{"--refuse"}) {
      EXPECT_EQ(server.Queries(), std::vector<std::string>{signature_});
    }
    // Checks both ends: what the exchange reports and what the server received.
    EXPECT_EQ(outcome.upload_sent, c.uploaded);
    EXPECT_EQ(server.Uploads().size(), c.uploaded ? 1u : 0u);
  }
}

TEST_F(CrashUploadTest, StalledServerEndsTheExchangeThroughTheTimeOut) {
  for (const char* stalled : {"query", "upload"}) {
    SCOPED_TRACE(stalled);
    qvtest::CrashServerProcess server({"--stall", stalled});
    ASSERT_TRUE(server.running());
    SetCrashServer(server.base_url());
    ExchangeOptions options;
    // Kept short because both rounds have to run into it.
    options.timeout_ms = 400;
    const ExchangeOutcome outcome = Upload(options);
    EXPECT_TRUE(outcome.query_sent);
    // upload_sent tells that the request was started, not that it was accepted: with the upload
    // stalled it is true although the server records nothing. With the query stalled, no upload is
    // begun.
    EXPECT_EQ(outcome.upload_sent, std::string(stalled) == "upload");
    EXPECT_TRUE(server.Uploads().empty());
  }
}

TEST_F(CrashUploadTest, NothingIsSentWithoutAServiceObjectOrAnAcceptedUrl) {
  qvtest::CrashServerProcess server;
  ASSERT_TRUE(server.running());
  SetCrashServer(server.base_url());
  // Two separate objects, so clearing the function pointer in one leaves the other as loaded.
  NetworkLibrary no_creator = *LoadNetworkLibrary();
  no_creator.CreateZephrinService = nullptr;
  NetworkLibrary creator_fails = *LoadNetworkLibrary();
  creator_fails.CreateZephrinService = [] { return static_cast<IZephrinService*>(nullptr); };
  const NetworkLibrary* libraries[] = {nullptr, &no_creator, &creator_fails};
  for (const NetworkLibrary* lib : libraries) {
    ExchangeOptions options;
    // A null library stops the exchange, whereas default options send a query, so the default here
    // is not null.
    options.library = lib;
    const ExchangeOutcome outcome = Upload(options);
    EXPECT_FALSE(outcome.query_sent);
  }
  EXPECT_TRUE(server.Queries().empty());

  // Plain http to a host that is not this machine is refused before any byte leaves.
  SetCrashServer("http://crashreport.qovaro.com/faultpost");
  const ExchangeOutcome outcome = Upload();
  // query_sent is true even though the address was refused, so it cannot be read as proof that a
  // server was reached.
  EXPECT_TRUE(outcome.query_sent);
  EXPECT_FALSE(outcome.wanted);
}

TEST_F(CrashUploadTest, OnlyAReporterInTheInstalledVersionFolderUploads) {
  qvtest::CrashServerProcess server;
  ASSERT_TRUE(server.running());
  SetCrashServer(server.base_url());
  // This test program stands in for the reporter: its folder is the
  // installed version's folder or not.
  const fs::path own = fs::path(text::ToUtf8(platform::CurrentExecutableDirectory()));
  const std::u16string parent = text::FromUtf8(own.parent_path().string());
  const std::u16string leaf = text::FromUtf8(own.filename().string());
  std::u16string upper_parent = parent;
  // Changes ASCII letters only, and other characters in the path stay as they are.
  for (auto& c : upper_parent) c = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;

  UploadJob job;
  job.report_path = report_;
  job.dump_path = dump_;
  job.record = record_;
  job.digest = digest_;
  job.call_stack = "0x1[1] a.dll: x";

  SetInstall(upper_parent + u"\\", leaf);  // another letter case, trailing backslash
  // Called directly rather than on a thread, so the server's records can be checked as soon as it
  // returns.
  UploadThreadProc(job);
  EXPECT_EQ(server.Queries().size(), 1u);
  EXPECT_EQ(server.Uploads().size(), 1u);

  SetInstall(parent, u"8.2.100.3165");  // the reporter is not in that folder
  UploadThreadProc(job);
  // The server's lists keep growing over the test, so a count still at 1 means that this run sent
  // nothing.
  EXPECT_EQ(server.Queries().size(), 1u);

  platform::DeleteRegistryKey(RegRoot::kLocalMachine, u"SOFTWARE\\Qovaro\\QovaroBrowser");
  UploadThreadProc(job);  // not installed
  EXPECT_EQ(server.Queries().size(), 1u);
}

TEST(ZipFileBytesTest, AnArchivePastTheBoundIsAnEmptyField) {
  qvtest::TempEnvironment env;
  // One MiB of pseudo-random bytes hardly compresses, so its archive fits in 2 MiB but not in 512
  // KiB. Repetitive content would pass both bounds.
  std::string content(1u << 20, '\0');
  uint32_t x = 7;
  for (auto& c : content) {
    x = x * 1103515245u + 12345u;
    // Takes the top byte, because the low bits of such a generator repeat after a short period.
    // The fixed seed makes the content the same on every run.
    c = static_cast<char>(x >> 24);
  }
  const std::u16string path = text::FromUtf8(env.root() + "/random.dmp");
  qvtest::WriteFile(env.root() + "/random.dmp", content);
  // The same file within the bound and past it; no archive is left beside it.
  const std::string zipped = ZipFileBytes(path, 2u << 20);
  const auto entries = qvtest::ReadZipEntries(zipped);
  ASSERT_EQ(entries.size(), 1u);
  // Compares inside EXPECT_TRUE so that a failure does not print a megabyte of binary data.
  EXPECT_TRUE(entries[0].content == content);
  EXPECT_EQ(ZipFileBytes(path, 512u << 10), "");
  EXPECT_FALSE(fs::exists(env.root() + "/random.dmp.zip"));
  // A stale archive of that name is not taken for the one that failed.
  qvtest::WriteFile(env.root() + "/random.dmp.zip", "stale");
  EXPECT_EQ(ZipFileBytes(path, 512u << 10), "");
}

TEST(InstalledFolderTest, OneBackslashBetweenFolderAndVersion) {
  qvtest::TempEnvironment env;
  // With nothing installed the folder is empty, and the last check of this test depends on that
  // case matching no program.
  EXPECT_EQ(InstalledVersionFolder(), u"");
  SetInstall(u"C:\\Program Files\\Qovaro\\", u"8.2.100.3165");
  EXPECT_EQ(InstalledVersionFolder(), u"c:\\program files\\qovaro\\8.2.100.3165");
  SetInstall(u"C:\\Program Files\\Qovaro", u"8.2.100.3165");
  EXPECT_EQ(InstalledVersionFolder(), u"c:\\program files\\qovaro\\8.2.100.3165");
  const std::u16string folder = InstalledVersionFolder();
  // The folder is already in lower case, so the program's path must be compared without regard to
  // case.
  EXPECT_TRUE(RunsFromFolder(u"C:\\PROGRAM FILES\\Qovaro\\8.2.100.3165\\qvcrashreport.exe", folder));
  EXPECT_FALSE(RunsFromFolder(u"C:\\Program Files\\Qovaro\\8.2.100.3164\\qvcrashreport.exe", folder));
  EXPECT_FALSE(RunsFromFolder(u"D:\\tools\\qvcrashreport.exe", folder));
  // An empty text is a prefix of every path, so it needs its own refusal.
  EXPECT_FALSE(RunsFromFolder(u"D:\\tools\\qvcrashreport.exe", u""));
}

TEST(UploadFieldsTest, ModuleAddressAndApplicationName) {
  const struct {
    // The module runs from after the first space to the colon, and a missing mark means the start
    // or end of the text. "<no module>: ?" has its first space inside the brackets and so gives
    // "module>".
    std::string call_stack, module;
  } modules[] = {
      {"0x0040100A[100A] qovaro.dll: Crash+0x10\r\n0x1[1] b.dll: y", "qovaro.dll"},
      {"0x00000010[10] <no module>: ?", "<no module>"},
      {"<no module>: ?", "module>"},
      {"no colon here\r\nsecond line", "colon here\r\nsecond line"},
      {"nocolonnospace", "nocolonnospace"},
      {"", ""},
  };
  for (const auto& m : modules) EXPECT_EQ(ModuleOfCallStack(m.call_stack), m.module) << m.call_stack;

  EXPECT_EQ(FormatExceptionAddress(0x0040100A), "0x0040100A");
  EXPECT_EQ(FormatExceptionAddress(0), "0x00000000");
  EXPECT_EQ(FormatExceptionAddress(0xFFFFFFFF), "0xFFFFFFFF");

  const std::u16string long_name(200, u'\u6d4f');  // three bytes each in UTF-8
  // 200 characters would be 600 bytes. The expected 86 characters are 258 bytes, so the cut falls
  // between characters and never inside one.
  EXPECT_EQ(AppNameForUpload(long_name), text::ToUtf8(long_name.substr(0, 86)));
  EXPECT_EQ(AppNameForUpload(u"qovaro.exe"), "qovaro.exe");
}

}  // namespace
