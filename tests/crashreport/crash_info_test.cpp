#include <gtest/gtest.h>

#include "crash_image.h"
#include "crashreport/crash_info.h"
#include "crashreport/simulated_process.h"
#include "platform/md5.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;

std::u16string UpperMd5(const std::string& bytes) {
  std::u16string out;
  for (char c : platform::Md5::HexOf(bytes)) out += static_cast<char16_t>(c >= 'a' && c <= 'f' ? c - 32 : c);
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

  // A loop that never returns to the head ends at the bound.
  ASSERT_TRUE(img.image->Write32(c, b));
  const std::u16string looped = ListModules(process, img.record, u"nowhere");
  EXPECT_EQ(looped.substr(0, whole.size()), whole);
  size_t lines = 0;
  for (size_t i = 0; (i = looped.find(u"\r\n", i)) != std::u16string::npos; i += 2) ++lines;
  EXPECT_EQ(lines, static_cast<size_t>(kMaxLoaderEntries));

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
