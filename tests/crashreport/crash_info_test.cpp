#include <gtest/gtest.h>

#include <optional>

#include "base/md5.h"
#include "crash_image.h"
#include "crashreport/crash_info.h"
#include "crashreport/simulated_process.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;

std::u16string UpperMd5(const std::string& bytes) {
  std::u16string out;
  for (char c : base::Md5::HexOf(bytes)) out += static_cast<char16_t>(c >= 'a' && c <= 'f' ? c - 32 : c);
  return out;
}

TEST(ListModulesTest, Md5OnlyInsideTheInstallationFolder) {
  qvtest::TempEnvironment env;
  const std::string install = env.MakeFolder("Qovaro/Browser");
  const std::string system = env.MakeFolder("Windows/system32");
  qvtest::WriteFile(install + "/QovaroBrowser.exe", "browser bytes");
  qvtest::WriteFile(system + "/ntdll.dll", "ntdll bytes");
  const std::u16string exe = text::FromUtf8(install + "/QovaroBrowser.exe");
  const std::u16string ntdll = text::FromUtf8(system + "/ntdll.dll");
  const std::u16string missing = text::FromUtf8(install + "/gone.dll");

  CrashImage img;
  img.AddModule(0x00400000, 0x23000, exe);
  img.AddModule(0x7C900000, 0xB2000, ntdll);
  img.AddModule(0x10000000, 0x1000, missing);
  img.Finish();
  img.record.crash_info = *ProcessCrashInfo::Parse(img.InfoBlock());
  SimulatedProcess process(img.image);

  EXPECT_EQ(ListModules(process, img.record, text::FromUtf8(install)),
            u"[00400000,023000] " + exe + u" [] [MD5:" + UpperMd5("browser bytes") + u"]\r\n" +
                u"[7C900000,0B2000] " + ntdll + u" []\r\n" +
                u"[10000000,001000] " + missing + u" []\r\n");
  // Without an installation folder every readable module gets its MD5.
  EXPECT_EQ(ListModules(process, img.record, u""),
            u"[00400000,023000] " + exe + u" [] [MD5:" + UpperMd5("browser bytes") + u"]\r\n" +
                u"[7C900000,0B2000] " + ntdll + u" [] [MD5:" + UpperMd5("ntdll bytes") + u"]\r\n" +
                u"[10000000,001000] " + missing + u" []\r\n");
}

TEST(ListModulesTest, DamagedLoaderListsEndOrAreSkipped) {
  CrashImage img;
  img.AddModule(0x00400000, 0x1000, u"C:\\a.exe");
  img.AddModule(0x00500000, 0x1000, u"C:\\b.dll");
  img.AddModule(0x00600000, 0x1000, u"C:\\c.dll");
  img.Finish();
  img.record.crash_info = *ProcessCrashInfo::Parse(img.InfoBlock());
  SimulatedProcess process(img.image);
  const std::u16string whole = ListModules(process, img.record, u"nowhere");
  ASSERT_EQ(whole, u"[00400000,001000] C:\\a.exe []\r\n[00500000,001000] C:\\b.dll []\r\n"
                   u"[00600000,001000] C:\\c.dll []\r\n");

  // The entries' addresses, from the list itself.
  const uint32_t ldr = *img.image->Read32(kPeb + 12);
  const uint32_t a = *img.image->Read32(ldr + 12);
  const uint32_t b = *img.image->Read32(a);
  const uint32_t c = *img.image->Read32(b);

  // A loop that never returns to the head ends at the first entry met
  // before, whether it loops back to an earlier entry or to itself.
  ASSERT_TRUE(img.image->Write32(c, b));
  EXPECT_EQ(ListModules(process, img.record, u"nowhere"), whole);
  ASSERT_TRUE(img.image->Write32(c, c));
  EXPECT_EQ(ListModules(process, img.record, u"nowhere"), whole);

  // An entry whose name cannot be read is skipped; the walk goes on.
  ASSERT_TRUE(img.image->Write32(c, ldr + 12));
  ASSERT_TRUE(img.image->Write32(b + 40, 0x00990000));
  EXPECT_EQ(ListModules(process, img.record, u"nowhere"),
            u"[00400000,001000] C:\\a.exe []\r\n[00600000,001000] C:\\c.dll []\r\n");

  // An unreadable link ends the list, and so does a null one.
  ASSERT_TRUE(img.image->Write32(a, 0x00990000));
  EXPECT_EQ(ListModules(process, img.record, u"nowhere"), u"[00400000,001000] C:\\a.exe []\r\n");
  ASSERT_TRUE(img.image->Write32(a, 0));
  EXPECT_EQ(ListModules(process, img.record, u"nowhere"), u"[00400000,001000] C:\\a.exe []\r\n");
  ASSERT_TRUE(img.image->Write32(ldr + 12, 0x00990000));
  EXPECT_EQ(ListModules(process, img.record, u"nowhere"), u"");
}

// A hostile loader list laid out in a region of its own: `count` entries of
// 72 bytes from `at`, each naming the same full path `name` (read from
// `name_at`); entry i links to entry i + 1, the last one to entry `loop_to`.
// The list head (PEB -> loader data + 12) points at the first entry.
void LayHostileLoaderList(CrashImage& img, uint32_t at, uint32_t count, uint32_t loop_to, uint32_t name_at,
                          const std::u16string& name) {
  const std::string wide = text::ToUtf16LeBytes(name) + std::string(2, '\0');
  ASSERT_TRUE(img.image->AddRegion(name_at, wide));
  ASSERT_TRUE(img.image->AddRegion(at, std::string(72 * count, '\0')));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t e = at + 72 * i;
    img.Write32(e, i + 1 < count ? e + 72 : at + 72 * loop_to);
    img.Write32(e + 24, 0x10000000 + 0x10000 * i);
    img.Write32(e + 32, 0x1000);
    const uint32_t len = static_cast<uint32_t>(wide.size() - 2);
    img.Write32(e + 36, len | (len + 2) << 16);
    img.Write32(e + 40, name_at);
    img.Write32(e + 44, len | (len + 2) << 16);
    img.Write32(e + 48, name_at);
  }
  const uint32_t ldr = *img.image->Read32(kPeb + 12);
  img.Write32(ldr + 12, at);
}

// Counts what the module list asks about files.
struct CountingFacts {
  int versions = 0, digests = 0;
  ModuleFileFacts facts() {
    return {[this](const std::u16string&) {
              ++versions;
              return std::u16string(u"1.2.3.4");
            },
            [this](const std::u16string&) -> std::optional<base::Md5::Digest> {
              ++digests;
              return base::Md5::Of("module");
            }};
  }
};

size_t CountLines(const std::u16string& s) {
  size_t lines = 0;
  for (size_t i = 0; (i = s.find(u"\r\n", i)) != std::u16string::npos; i += 2) ++lines;
  return lines;
}

TEST(ListModulesTest, ALoopingListIsWalkedOnceAndEachFileAskedAboutOnce) {
  const struct {
    const char* what;
    uint32_t count, loop_to;
  } cases[] = {
      {"the last entry loops back to the second", 5, 1},
      {"the second entry linked to itself", 2, 1},
      {"the last entry links to itself", 3, 2},
  };
  for (const auto& c : cases) {
    CrashImage img;
    img.Finish();
    img.record.crash_info = *ProcessCrashInfo::Parse(img.InfoBlock());
    LayHostileLoaderList(img, 0x00400000, c.count, c.loop_to, 0x00300000, u"C:\\Qovaro\\big.dll");
    SimulatedProcess process(img.image);
    CountingFacts counting;
    const std::u16string list = ListModules(process, img.record, u"C:\\Qovaro", counting.facts());
    EXPECT_EQ(CountLines(list), c.count) << c.what;
    const base::Md5::Digest d = base::Md5::Of("module");
    const std::u16string first_line =
        u"[10000000,001000] C:\\Qovaro\\big.dll [1.2.3.4] [MD5:" +
        text::FromAscii(text::BytesToHex(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), true)) +
        u"]\r\n";
    EXPECT_EQ(list.substr(0, first_line.size()), first_line) << c.what;
    // One file, however many entries name it.
    EXPECT_EQ(counting.versions, 1) << c.what;
    EXPECT_EQ(counting.digests, 1) << c.what;
  }
}

TEST(ListModulesTest, TheModuleTextIsBounded) {
  // Every entry of a long list names one path of 32767 characters: without a
  // bound the list alone would hold 134 million characters.
  constexpr uint32_t kEntries = kMaxLoaderEntries;
  const std::u16string name = u"C:\\" + std::u16string(32764, u'x');
  CrashImage img;
  img.Finish();
  img.record.crash_info = *ProcessCrashInfo::Parse(img.InfoBlock());
  LayHostileLoaderList(img, 0x00400000, kEntries, 0, 0x00300000, name);
  SimulatedProcess process(img.image);
  CountingFacts counting;
  const std::u16string list = ListModules(process, img.record, u"nowhere", counting.facts());
  EXPECT_LE(list.size(), kMaxModuleText);
  // Whole lines only, as many as fit.
  const size_t line = (u"[10000000,001000] " + name + u" [1.2.3.4]\r\n").size();
  EXPECT_EQ(list.size(), kMaxModuleText / line * line);
  EXPECT_EQ(list.substr(list.size() - 2), u"\r\n");
  EXPECT_EQ(counting.versions, 1);
  EXPECT_EQ(counting.digests, 0);  // outside the installation folder
}

TEST(FileDigestsTest, EachFileOnceAndAllWithinTheBudget) {
  qvtest::TempEnvironment env;
  qvtest::WriteFile(env.root() + "/a.dll", std::string(100, 'a'));
  qvtest::WriteFile(env.root() + "/b.dll", std::string(100, 'b'));
  qvtest::WriteFile(env.root() + "/c.dll", std::string(50, 'c'));
  const std::u16string a = text::FromUtf8(env.root() + "/a.dll");
  const std::u16string b = text::FromUtf8(env.root() + "/b.dll");
  const std::u16string c = text::FromUtf8(env.root() + "/c.dll");
  FileDigests digests(160);
  EXPECT_EQ(digests.Get(a), base::Md5::Of(std::string(100, 'a')));
  // Asked again, the file is not read (nor charged) again.
  EXPECT_EQ(digests.Get(a), base::Md5::Of(std::string(100, 'a')));
  // 60 bytes left: the next 100-byte file does not fit, a 50-byte one does.
  EXPECT_EQ(digests.Get(b), std::nullopt);
  EXPECT_EQ(digests.Get(c), base::Md5::Of(std::string(50, 'c')));
  // Devices and missing files count as unreadable.
  EXPECT_EQ(digests.Get(u"/dev/zero"), std::nullopt);
  EXPECT_EQ(digests.Get(text::FromUtf8(env.root() + "/gone.dll")), std::nullopt);
}

TEST(DescribeWindowsTest, TreeOfTheMainWindow) {
  CrashImage img;
  img.image->gui_objects = {31, 40, 12, 15};
  auto win = [&](uint64_t handle, uint64_t parent, uint32_t pid, const char16_t* cls) {
    img.image->windows.push_back({handle, parent, pid, cls, true});
  };
  win(0x100, 0, 999, u"Tramview.exe");   // another process's window of the same class
  win(0x200, 0, kPid, u"Other");
  win(0x300, 0, kPid, u"Tramview.exe");  // the root
  win(0x310, 0x300, kPid, u"Child");
  win(0x311, 0x310, kPid, u"Grandchild");
  win(0x320, 0x300, kPid, u"Second");
  win(0x400, 0, kPid, u"Tramview.exe");  // later top-level windows are ignored
  win(0x410, 0x400, kPid, u"Ignored");
  SimulatedProcess process(img.image);
  EXPECT_EQ(DescribeWindows(process),
            u"GDI Objects: 31(Peak: 40)\r\nUser Objects: 12(Peak: 15)\r\n\r\n"
            u"Wnd (Tramview.exe, 00000300)"
            u"\r\n |_Wnd (Child, 00000310, 1)"
            u"\r\n  |_Wnd (Grandchild, 00000311, 2)"
            u"\r\n |_Wnd (Second, 00000320, 1)"
            u"\r\n");

  img.image->windows.erase(img.image->windows.begin() + 2, img.image->windows.end());
  EXPECT_EQ(DescribeWindows(process), u"GDI Objects: 31(Peak: 40)\r\nUser Objects: 12(Peak: 15)\r\n\r\n");
}

TEST(DescribeWindowsTest, ParentLoopsEnd) {
  CrashImage img;
  img.image->windows.push_back({0x300, 0, kPid, u"Tramview.exe", true});
  img.image->windows.push_back({0x310, 0x320, kPid, u"A", true});
  img.image->windows.push_back({0x320, 0x310, kPid, u"B", true});
  img.image->windows.push_back({0x330, 0x300, kPid, u"C", true});
  SimulatedProcess process(img.image);
  EXPECT_EQ(DescribeWindows(process), u"GDI Objects: 0(Peak: 0)\r\nUser Objects: 0(Peak: 0)\r\n\r\n"
                                      u"Wnd (Tramview.exe, 00000300)\r\n |_Wnd (C, 00000330, 1)\r\n");
}

TEST(CrashLinesTest, AccessViolationRegistersAndBytes) {
  const struct {
    uint32_t code, count, p0, p1;
    std::u16string expected;
  } cases[] = {
      {0xC0000005, 2, 1, 0x1234, u"Error: Write address 0x00001234\r\n"},
      {0xC0000005, 2, 0, 0xABCD, u"Error: Read address 0x0000ABCD\r\n"},
      {0xC0000005, 1, 1, 0x1234, u""},
      {0xC0000094, 2, 1, 0x1234, u""},
  };
  for (const auto& c : cases) {
    CrashRecord r;
    r.exception_code = c.code;
    r.exception_parameter_count = c.count;
    r.exception_parameters[0] = c.p0;
    r.exception_parameters[1] = c.p1;
    EXPECT_EQ(AccessViolationText(r), c.expected);
  }

  CrashImage img;
  img.record.context.Set(X86Context::kEip, 0x00990000);  // unreadable
  img.record.teb_address = 0x00990000;
  SimulatedProcess process(img.image);
  EXPECT_EQ(CodeBytesText(process, img.record), u"(failed to read)");
  EXPECT_EQ(TebBytesText(process, img.record), u"Bytes at teb:\r\n(failed to read)\r\n");
  // 32 bytes, the last ones cut off by the end of the region: still a failure.
  img.record.context.Set(X86Context::kEip, kStackBase - 31);
  EXPECT_EQ(CodeBytesText(process, img.record), u"(failed to read)");
  img.record.context.Set(X86Context::kEip, kStackBase - 32);
  EXPECT_EQ(CodeBytesText(process, img.record).size(), 96u);

  CrashRecord r;
  EXPECT_EQ(ExtendedInfoText(r), u"");
  r.extended_info = u"x";
  EXPECT_EQ(ExtendedInfoText(r), u"Extended Info:\r\nx\r\n");
}

}  // namespace
