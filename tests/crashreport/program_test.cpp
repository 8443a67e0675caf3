// The POSIX program end to end: a simulated crashed process written as an
// image file, the reporter started on it as the browser starts it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>

#include "base/md5.h"
#include "crash_image.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/address_limit.h"
#include "support/crash_server.h"
#include "support/sanitizers.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;

// The image read back is compared by its JSON text, so two images count as equal when they
// serialize alike. The table then feeds FromJson malformed inputs; a refusal is an empty result,
// and the error argument is optional.
TEST(ImageFileTest, RoundTripAndRejectedFiles) {
  CrashImage img;
  img.AddModule(0x00400000, 0x1000, u"C:\\x\\QovaroBrowser.exe", {{"Main", 0x10, "main.cc", 3}});
  img.image->windows.push_back({0x300, 0, kPid, u"Tramview.exe", true});
  img.image->minidump_errors = {0x80070057};
  img.Finish();
  std::string error;
  const auto back = ProcessImage::FromJson(img.image->ToJson(), &error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->ToJson(), img.image->ToJson());

  // The region cases sit on arithmetic limits. 0x1000 + 0x2000 ends at 0x3000, past the second
  // region's start at 0x2000; 0xFFFFF000 + 0x2000 passes 2^32; "ABC" is one and a half bytes;
  // "ABCD" is two bytes for a size of 1; and 0x100000000 is one more than 32 bits hold.
  const struct {
    const char* what;
    std::string json;
  } bad[] = {
      {"not JSON", "{"},
      {"no process id", R"({"regions": []})"},
      {"overlapping regions", R"({"process_id": 1, "regions": [{"base": "0x1000", "size": "0x2000"}, {"base": "0x2000", "size": 16}]})"},
      {"region wrapping the address space", R"({"process_id": 1, "regions": [{"base": "0xFFFFF000", "size": "0x2000"}]})"},
      {"region beyond the memory limit", R"({"process_id": 1, "regions": [{"base": 0, "size": "0x8000000"}]})"},
      {"odd hexadecimal bytes", R"({"process_id": 1, "regions": [{"base": 0, "bytes": "ABC"}]})"},
      {"bytes longer than the size", R"({"process_id": 1, "regions": [{"base": 0, "size": 1, "bytes": "ABCD"}]})"},
      {"number out of range", R"({"process_id": "0x100000000"})"},
      {"negative id", R"({"process_id": -1})"},
      {"list of the wrong type", R"({"process_id": 1, "threads": {}})"},
  };
  for (const auto& b : bad) EXPECT_FALSE(ProcessImage::FromJson(b.json)) << b.what;
}

TEST(ProgramTest, ReportsTheCrashOfAnImageFile) {
  qvtest::TempEnvironment env;
  CrashImage img;
  img.AddModule(0x00400000, 0x10000, u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe");
  img.record.context.Set(X86Context::kEip, 0x00400100);
  img.BuildFrameChain({img.ReturnSite(0x00400000, 0x1000), img.ReturnSite(0x00400000, 0x2000)});
  img.Finish();
  const std::string folder = env.MakeFolder("processes");
  // The file is named after the process id in decimal. The command line carries only that id, as
  // the last value of "/buginfo", so the two must agree for the child to find its image.
  qvtest::WriteFile(folder + "/4242.json", img.image->ToJson());

  // The first value of "/buginfo" is the event in hexadecimal, which is why 44 comes back in the
  // log as 0x44. Process 4243 has no file, so that run ends with 2 and signals nothing.
  const struct {
    std::vector<std::u16string> args;
    int code;
    std::string log;
  } cases[] = {
      {{u"/buginfo:44:88:260000:4242"}, 0, "signal 0x44\n"},
      {{u"/buginfo:44:0:260000:4243"}, 2, ""},  // no image of that process
      {{}, 2, ""},
  };
  for (const auto& c : cases) {
    // The first case leaves a log behind. Without this deletion the later cases, which expect
    // none, would read it.
    platform::DeleteFile(text::FromUtf8(folder + "/4242.log"));
    auto child = platform::ChildProcess::Start(text::FromUtf8(QV_CRASHREPORT_PATH), c.args);
    ASSERT_TRUE(child);
    EXPECT_EQ(child->Wait(), c.code);
    const auto log = platform::ReadWholeFile(text::FromUtf8(folder + "/4242.log"));
    EXPECT_EQ(log.value_or(""), c.log);
  }
  std::u16string temp;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
  std::vector<std::string> names;
  for (const auto& e : platform::ListDirectory(temp + u"/QovaroBrowserdmp")) names.push_back(text::ToUtf8(e.name));
  // Three runs leave two files, so the refused runs wrote nothing. The size is asserted first
  // because the lines below index both names.
  ASSERT_EQ(names.size(), 2u);
  // Both names share one stem, so sorting puts ".dmp" before ".txt" whatever order the directory
  // listing has.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names[0].substr(0, 13), "QovaroBrowser");
  EXPECT_EQ(names[0].substr(names[0].size() - 4), ".dmp");
  EXPECT_EQ(names[1], names[0].substr(0, names[0].size() - 4) + ".txt");
}

// Hostile images under the address space of the 32-bit product: the
// reporter neither dies nor keeps the crashed process waiting, and what it
// writes stays small.
TEST(ProgramTest, HostileImagesUnderAnAddressSpaceLimit) {
#ifdef QV_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit";
#else
  // 1 GiB, applied to the child and not to the test itself.
  constexpr rlim_t kLimit = rlim_t{1} << 30;
  const struct {
    const char* what;
    std::u16string module_path;
    bool self_linked_long_name;
  } cases[] = {
      {"module path of a device that never ends", u"/dev/zero", false},
      {"loader entry linked to itself with a name of 65534 bytes", u"C:\\x\\QovaroBrowser.exe", true},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment env;
    CrashImage img;
    img.module_path = c.module_path;
    img.AddModule(0x00400000, 0x10000, u"C:\\x\\QovaroBrowser.exe");
    img.Finish();
    if (c.self_linked_long_name) {
      // A second entry after the first one, linked to itself, whose full and
      // base names are 32767 characters each.
      const uint32_t name_at = 0x00300000, entry = 0x00310000;
      // 32767 characters take 65534 bytes, and the terminator brings the region to 0x10000 bytes.
      // It therefore ends exactly where the entry at 0x00310000 begins, and the two regions don't
      // overlap.
      ASSERT_TRUE(img.image->AddRegion(name_at, text::ToUtf16LeBytes(std::u16string(32767, u'n')) + std::string(2, '\0')));
      ASSERT_TRUE(img.image->AddRegion(entry, std::string(72, '\0')));
      // Offset 0 of a 32-bit loader entry is its forward link. Pointing it at the entry itself
      // means that a walk which only looks for the list head never ends.
      img.Write32(entry, entry);
      img.Write32(entry + 24, 0x00500000);
      // A counted string starts with two 16-bit sizes, so this 32-bit write sets the length to
      // 65534 and the maximum length to 0. The pointer to the characters follows at offset 40; 44
      // and 48 repeat the pair for the base name.
      img.Write32(entry + 36, 65534);
      img.Write32(entry + 40, name_at);
      img.Write32(entry + 44, 65534);
      img.Write32(entry + 48, name_at);
      // Offset 12 of the process environment block points to the loader data, and offset 12 there
      // is the forward link of the load-order list. That gives the first module's entry, whose own
      // link is then turned to the new entry.
      const uint32_t first = *img.image->Read32(*img.image->Read32(kPeb + 12) + 12);
      img.Write32(first, entry);
    }
    const std::string folder = env.MakeFolder("processes");
    // Written after the memory edits above, since the child sees only what the JSON holds.
    qvtest::WriteFile(folder + "/4242.json", img.image->ToJson());

    const int status =
        qvtest::RunUnderAddressLimit({kLimit}, {QV_CRASHREPORT_PATH, "/buginfo:44:88:260000:4242"});
    // The status is a raw wait status. The value -1 is ruled out before the wait macros take it
    // apart.
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status)) << c.what << ": died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.what;
    EXPECT_EQ(platform::ReadWholeFile(text::FromUtf8(folder + "/4242.log")).value_or(""), "signal 0x44\n") << c.what;

    std::u16string temp;
    ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
    std::optional<std::string> report;
    for (const auto& e : platform::ListDirectory(temp + u"/QovaroBrowserdmp")) {
      // The length test comes first because size() - 4 is unsigned and would wrap for a shorter
      // name, making substr throw.
      if (e.name.size() > 4 && e.name.substr(e.name.size() - 4) == u".txt") {
        report = platform::ReadWholeFile(temp + u"/QovaroBrowserdmp/" + e.name);
      }
    }
    ASSERT_TRUE(report) << c.what;
    EXPECT_LT(report->size(), size_t{1} << 20) << c.what;
    if (c.module_path == u"/dev/zero") {
      // A file that cannot be hashed gives the MD5 of no bytes.
      std::string empty_md5 = base::Md5::HexOf("");
      // HexOf gives lower-case digits while the report prints hashes in capitals. The cast to
      // unsigned char is needed because toupper is undefined for negative values.
      for (char& ch : empty_md5) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_NE(report->find("  " + empty_md5 + "\r\n"), std::string::npos) << c.what;
    } else {
      // The self-linked entry is listed once.
      size_t lines = 0;
      // The pattern is the last ten letters of the name and the " [" after it, so a name of 32767
      // letters counts once and not at each position. Adding 12, the pattern's length, resumes
      // behind the match.
      for (size_t i = 0; (i = report->find("nnnnnnnnnn [", i)) != std::string::npos; i += 12) ++lines;
      EXPECT_EQ(lines, 1u) << c.what;
    }
  }
#endif
}

// "/bsod" with a dump larger than the address space the program may use:
// the dump is hashed and zipped a block at a time, the server gets it, the
// time is stored, and the next run finds nothing new.
TEST(ProgramTest, BlueScreenDumpLargerThanTheAddressSpace) {
#ifdef QV_UNDER_SANITIZER
  GTEST_SKIP() << "a sanitizer's runtime needs more address space than the limit";
#else
  constexpr rlim_t kLimit = rlim_t{256} << 20;
  // 320 MiB against a limit of 256 MiB: reading or mapping the whole dump at once can't succeed.
  constexpr uintmax_t kDumpSize = uintmax_t{320} << 20;
  qvtest::TempEnvironment env;
  const std::string dumps = env.MakeFolder("Minidump");
  {
    // Sparse: a header, then zeros up to the size.
    qvtest::WriteFile(dumps + "/Mini-big.dmp", "MDMP");
    std::filesystem::resize_file(dumps + "/Mini-big.dmp", kDumpSize);
  }
  // The child gets no path or address on its command line. The dump folder and the server's URL
  // reach it through these two registry values, so both must be set before the first run.
  ASSERT_TRUE(platform::CreateRegistryKey(platform::RegRoot::kLocalMachine,
                                          u"SYSTEM\\CurrentControlSet\\Control\\CrashControl")
                  ->SetString(u"MiniDumpDir", text::FromUtf8(dumps)));
  qvtest::CrashServerProcess server;
  ASSERT_TRUE(server.running());
  ASSERT_TRUE(platform::CreateRegistryKey(platform::RegRoot::kCurrentUser, u"Software\\Qovaro\\QovaroBrowser")
                  ->SetString(u"CrashServerUrl", text::FromUtf8(server.base_url())));

  // Folds the wait status into one number, so that a failed expectation shows what happened: -1
  // when the program was not run, the exit code, or 128 plus the signal, for example 134 for
  // signal 6.
  auto run = [&] {
    const int status = qvtest::RunUnderAddressLimit({kLimit}, {QV_CRASHREPORT_PATH, "/bsod"});
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  EXPECT_EQ(run(), 0);
  ASSERT_EQ(server.Uploads().size(), 1u);
  const auto entries = qvtest::ReadZipEntries(server.UploadFile(0, "dump.zip"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "Mini-big.dmp");
  EXPECT_EQ(entries[0].content.size(), kDumpSize);
  EXPECT_EQ(entries[0].content.substr(0, 4), "MDMP");
  // The query count stays at 1 after this second run, so the program decides that nothing is new
  // before it asks the server.
  EXPECT_EQ(run(), 18);  // nothing new
  EXPECT_EQ(server.Queries().size(), 1u);
  std::filesystem::remove(dumps + "/Mini-big.dmp");
#endif
}

}  // namespace
