/*
 * Checks how a crash report is put together, first piece by piece and then as a whole. The early
 * tests feed fixed inputs to the functions that fill the template, name codes, pack versions,
 * build the signature and encode text. Tests that touch the registry or the disk create a
 * TempEnvironment first, because the code under test looks up its folders and keys by itself. The
 * last test runs CollectCrashInfo on a simulated process and searches the finished text for the
 * fragments whose values are fixed.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/md5.h"
#include "crash_image.h"
#include "crashreport/minidumps.h"
#include "crashreport/report.h"
#include "crashreport/simulated_process.h"
#include "platform/file_system.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

using namespace crashtest;

// A name stands between two dollars, and an empty name, "$$", yields one literal dollar. So
// "a$$b$$$$" reads as a, dollar, b, dollar, dollar. Unknown names vanish without an error, so a
// misspelt field shows up only as a gap in the report.
TEST(FillReportTemplateTest, FieldsDollarsAndOpenNames) {
  const ReportFields fields{{u"A", u"alpha"}, {u"B", u"$B$"}, {u"EXTRADATA", u""}};
  const struct {
    std::u16string tpl, expected;
  } cases[] = {
      {u"x$A$y", u"xalphay"},
      {u"$$", u"$"},
      {u"a$$b$$$$", u"a$b$$"},
      {u"[$MISSING$]", u"[]"},
      {u"[$a$]", u"[]"},                // names are case-sensitive
      {u"$B$", u"$B$"},                 // a field's text is not filled again
      {u"keep$A", u"keep"},             // a name still open at the end is dropped
      {u"$EXTRADATA$|", u"|"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillReportTemplate(fields, c.tpl), c.expected) << text::ToUtf8(c.tpl);
  // An absent field and an empty one give the same report.
  ReportFields without = fields;
  without.erase(u"EXTRADATA");
  // The template argument is left out here, so this compares the two results on the default
  // template.
  EXPECT_EQ(FillReportTemplate(fields), FillReportTemplate(without));
}

// The counts pin the template's exact text: any edit to it has to change these numbers too. The
// last check also rules out two fields standing side by side, since "$A$$B$" contains a "$$" that
// would be taken for a literal dollar or an empty name.
TEST(ReportTemplateTest, TwentyNineLinesOf681Characters) {
  const std::u16string t = kReportTemplate;
  EXPECT_EQ(t.size(), 681u);
  size_t lines = 0;
  for (size_t i = 0; (i = t.find(u"\r\n", i)) != std::u16string::npos; i += 2) ++lines;
  EXPECT_EQ(lines, 29u);
  EXPECT_EQ(t.substr(t.size() - 2), u"\r\n");
  EXPECT_EQ(t.find(u"$$"), std::u16string::npos);
}

// A code without a name is printed as eight upper-case hexadecimal digits, padded with zeros, so 5
// becomes 00000005. For the process status, 0 and 6 lie just outside the named range and fall back
// to the unknown name.
TEST(ReportNamesTest, ExceptionAndStatusNames) {
  EXPECT_EQ(ExceptionName(0xC0000005), u"EXCEPTION_ACCESS_VIOLATION");
  EXPECT_EQ(ExceptionName(0xC0000006), u"EXCEPTION_IN_PAGE_ERRO");
  EXPECT_EQ(ExceptionName(0xE0000002), u"EXCEPTION_QV_PURE_CALL");
  EXPECT_EQ(ExceptionName(0xC00000FD), u"EXCEPTION_STACK_OVERFLOW");
  EXPECT_EQ(ExceptionName(0xDEADBEEF), u"DEADBEEF");
  EXPECT_EQ(ExceptionName(0x5), u"00000005");
  EXPECT_EQ(ProcessStatusName(1), u"PROCESS_STATUS_ON_STARTED");
  EXPECT_EQ(ProcessStatusName(5), u"PROCESS_STATUS_ON_EXIT");
  EXPECT_EQ(ProcessStatusName(0), u"PROCESS_STATUS_UNKNOWN");
  EXPECT_EQ(ProcessStatusName(6), u"PROCESS_STATUS_UNKNOWN");
}

// The first part goes to bits 24 and up of the high half, the second to bits 16 and up, the third
// to the bits below, and the fourth fills the low half. 8.2.100.3165 thus gives 0x08020064 and
// 0x00000C5D. Parts that were not scanned count as 0. For 300 the shift gives 0x12C000000, of
// which 0x2C000000 remains.
TEST(VersionTest, PackedAndScannedVersions) {
  const struct {
    std::u16string text;
    uint64_t packed;
  } cases[] = {
      {u"8.2.100.3165", 577024131753577565ull},
      {u"", 0},
      {u"beta", 0},
      {u"8.2", (uint64_t{8} << 24 | 2 << 16) << 32},
      {u"8.2.x.5", (uint64_t{8} << 24 | 2 << 16) << 32},  // the scan stops at the first mismatch
      {u"255.255.65535.4294967295", ((uint64_t{0xFF} << 24) + (uint64_t{0xFF} << 16) + 0xFFFF) << 32 | 0xFFFFFFFFu},
      {u"300.0.0.1", (uint64_t{(300u << 24)}) << 32 | 1},  // the high half wraps modulo 2^32
  };
  for (const auto& c : cases) EXPECT_EQ(PackedVersion(c.text), c.packed) << text::ToUtf8(c.text);
}

TEST(CrashSignatureTest, OnlyTheLowSixteenBitsOfEipCount) {
  // a and b differ only in the upper half of the address and share 1A2B, as the same code would in
  // a module loaded elsewhere. c differs from a in the last digit alone.
  CrashRecord a, b, c;
  a.exception_code = b.exception_code = c.exception_code = 0xC0000005;
  a.context.Set(X86Context::kEip, 0x7C911A2B);
  b.context.Set(X86Context::kEip, 0x6A3F1A2B);
  c.context.Set(X86Context::kEip, 0x7C911A2C);
  const std::string sig = "ntdll.dll;QovaroBrowser.exe;";
  const auto da = CrashSignature(577024131753577565ull, a, sig);
  EXPECT_EQ(da, CrashSignature(577024131753577565ull, b, sig));
  EXPECT_NE(da, CrashSignature(577024131753577565ull, c, sig));
  // The hashed text is spelled out because its form decides the signature: the packed version in
  // decimal, the low address bits and the code in lower-case hexadecimal, and the module list
  // turned to lower case. A change in any of these gives known crashes new signatures.
  const auto expected = base::Md5::Of("appver=577024131753577565&eip=1a2b&code=c0000005&ntdll.dll;qovarobrowser.exe;");
  EXPECT_TRUE(std::equal(da.begin(), da.end(), expected.begin()));
}

// The conversion itself adds no byte order mark; WriteReportFile puts it in front of the text.
// Unpaired surrogates are kept in three-byte form and not replaced, so that damaged text from a
// crashed process still shows which units it held.
TEST(ReportFileTest, Utf8WithByteOrderMark) {
  EXPECT_EQ(ReportUtf8(u"A\u00e9\u4e2d"), "A\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(ReportUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");                  // a pair: 4 bytes
  EXPECT_EQ(ReportUtf8(std::u16string(1, u'\xD800') + u"x"), "\xED\xA0\x80x");  // unpaired: 3 bytes
  EXPECT_EQ(ReportUtf8(std::u16string(1, u'\xDC00')), "\xED\xB0\x80");

  qvtest::TempEnvironment env;
  CrashRecord record;
  record.crash_info.module_path = u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe";
  OutputNamer namer;
  const std::u16string path = WriteReportFile(namer, record, u"Type: x\r\n\u4e2d");
  const auto bytes = platform::ReadWholeFile(path);
  ASSERT_TRUE(bytes);
  // The text is stored as given: line ends are not converted and none is added at the end.
  EXPECT_EQ(*bytes, "\xEF\xBB\xBFType: x\r\n\xE4\xB8\xAD");
}

// A path is the folder, the module's base name, an optional prefix, the namer's digits and the
// extension. The base name starts after the last slash of either kind and ends at the last dot, so
// "with.dots" in a folder name has no effect and "render.er.exe" gives "render.er".
TEST(OutputPathTest, NamesShareOneStemPerRun) {
  qvtest::TempEnvironment env;
  std::u16string temp;
  ASSERT_TRUE(platform::GetKnownFolder(platform::KnownFolder::kTemp, temp));
  const struct {
    std::u16string module_path, base;
  } cases[] = {
      {u"C:\\Program Files\\Qovaro\\QovaroBrowser.exe", u"QovaroBrowser"},
      {u"C:/dir/with.dots/render.er.exe", u"render.er"},
      {u"D:\\a/b\\plain", u"plain"},
      {u"noext", u"noext"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    CrashRecord record;
    record.crash_info.module_path = c.module_path;
    // Each case takes a new namer. Its three calls must agree on the digits, which ties the report
    // and the dumps of one run together.
    OutputNamer namer;
    const std::u16string txt = namer.MakeOutputPath(record, u".txt");
    const std::u16string dmp = namer.MakeOutputPath(record, u".dmp");
    const std::u16string full = namer.MakeOutputPath(record, u".dmp", u"FULL_");
    const std::u16string folder = temp + u"\\QovaroBrowserdmp\\";
    ASSERT_EQ(txt.substr(0, folder.size() + c.base.size()), folder + c.base) << text::ToUtf8(c.module_path);
    // What follows the base name is the digits plus ".txt". Dropping the last four characters
    // leaves the part that the other two paths must repeat.
    const std::u16string numbers = txt.substr(folder.size() + c.base.size());
    EXPECT_EQ(dmp, folder + c.base + numbers.substr(0, numbers.size() - 4) + u".dmp");
    EXPECT_EQ(full, folder + c.base + u"FULL_" + numbers.substr(0, numbers.size() - 4) + u".dmp");
    // The first character that is not a lower-case hexadecimal digit must be the dot of the
    // extension.
    EXPECT_EQ(numbers.find_first_not_of(u"0123456789abcdef"), numbers.size() - 4) << text::ToUtf8(numbers);
    // Asking for a path also creates the folder, so a caller can write to it straight away.
    EXPECT_TRUE(platform::DirectoryExists(folder));
  }
  // An earlier file of the same name is deleted.
  CrashRecord record;
  record.crash_info.module_path = u"x.exe";
  OutputNamer namer;
  const std::u16string path = namer.MakeOutputPath(record, u".txt");
  ASSERT_TRUE(platform::WriteWholeFile(path, "old"));
  // The same namer returns the same path again and removes the file there. Calling it a second
  // time after writing would lose that output, so a caller has to keep the path it got.
  EXPECT_EQ(namer.MakeOutputPath(record, u".txt"), path);
  EXPECT_FALSE(platform::FileExists(path));
}

// The registry's product name is used when it is present and not over 100 characters; otherwise
// the name comes from the version numbers. Only the low 16 bits of the build are shown: 0x1234ABCD
// gives 0xABCD, which is 43981. An empty service pack leaves two spaces before the bracket, and
// the NT 4 text omits the service pack altogether.
TEST(OsInfoTest, ProductNameOrVersionRecord) {
  const struct {
    const char* what;
    std::u16string product;
    uint32_t major, minor, build;
    std::u16string sp;
    std::u16string expected;
  } cases[] = {
      {"product name", u"Windows 7 Ultimate", 6, 1, 7601, u"Service Pack 1",
       u"Windows 7 Ultimate Service Pack 1 [Build 6.1.7601]"},
      {"no product name, 6.1", u"", 6, 1, 7601, u"Service Pack 1",
       u"Microsoft Windows Longhorn Server Service Pack 1 [Build 6.1.7601]"},
      {"XP", u"", 5, 1, 2600, u"Service Pack 3", u"Microsoft Windows XP Service Pack 3 [Build 5.1.2600]"},
      {"NT 4", u"", 4, 0, 1381, u"Service Pack 6", u"Microsoft Windows NT [Build 4.0.1381]"},
      {"10", u"", 10, 0, 0x1234ABCD, u"", u"Microsoft Windows Vista Later  [Build 10.0.43981]"},
      {"product name over 100 characters", std::u16string(101, u'W'), 6, 2, 9200, u"",
       u"Microsoft Windows Vista Later  [Build 6.2.9200]"},
  };
  for (const auto& c : cases) {
    qvtest::TempEnvironment env;
    auto key = platform::CreateRegistryKey(platform::RegRoot::kLocalMachine,
                                           u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    ASSERT_TRUE(key);
    // Left unset and not stored empty, so these cases take the path for a missing value.
    if (!c.product.empty()) key->SetString(u"ProductName", c.product);
    key->SetDword(u"CurrentMajorVersionNumber", c.major);
    key->SetDword(u"CurrentMinorVersionNumber", c.minor);
    key->SetString(u"CurrentBuildNumber", text::FromAscii(std::to_string(c.build)));
    key->SetString(u"CSDVersion", c.sp);
    EXPECT_EQ(OsInfoText(), c.expected) << c.what;
  }
}

// The whole report of one crash, line by line where the values are fixed.
TEST(ReportTextTest, FieldsOfACrash) {
  qvtest::TempEnvironment env;
  auto key = platform::CreateRegistryKey(platform::RegRoot::kLocalMachine, u"SOFTWARE\\Qovaro\\QovaroBrowser");
  key->SetString(u"VersionX", u"8.2.100.3165");
  // A real file on disk, because the module line of the report carries the MD5 of the file's
  // contents. The crash information and the module list both name it.
  const std::string exe = env.MakeFolder("install") + "/QovaroBrowser.exe";
  qvtest::WriteFile(exe, "MZ not really");

  CrashImage img;
  img.module_path = text::FromUtf8(exe);
  img.record.exception_address = 0x00401234;
  img.record.context.Set(X86Context::kEip, 0x00401234);
  img.extended_info = u"extra";
  img.AddModule(0x00400000, 0x10000, img.module_path);
  img.Finish();
  // CollectCrashInfo is given a record that is already filled in. The test therefore parses the
  // block itself and sets the extended text, which has to happen after Finish has built the image.
  img.record.crash_info = *ProcessCrashInfo::Parse(img.InfoBlock());
  img.record.extended_info = u"extra";
  SimulatedProcess process(img.image);
  OutputNamer namer;
  const CollectedCrash crash = CollectCrashInfo(process, img.record, namer);
  const std::u16string& r = crash.report_text;
  const std::u16string hash = text::FromAscii(base::Md5::HexOf("MZ not really"));
  std::u16string upper_hash;
  for (char16_t ch : hash) upper_hash += static_cast<char16_t>(ch >= u'a' && ch <= u'f' ? ch - 32 : ch);
  // The fragments include the line breaks around them, so they pin neighbouring lines and their
  // order. The bytes at teb are little-endian: 0, then 0x00130000 and 0x00120000, the stack's
  // upper and lower bounds. The explicit u16string on the later items gives the braced list a
  // single element type.
  for (const std::u16string& line : {
           u"\r\nQovaroBrowser.exe 8.2.100.3165  " + upper_hash + u"\r\n",
           std::u16string(u"\r\nProcess Type: 3\r\nProcess Status: PROCESS_STATUS_IN_MESSAGE_LOOP\r\n"
                          u"Process Live Time: 123456\r\nThread Crash Times: 1\r\n"),
           std::u16string(u"Available Virtual Memory: 1500000000\r\n"),
           std::u16string(u"Type: EXCEPTION_ACCESS_VIOLATION\r\nAddress: 00401234\r\n"
                          u"Error: Write address 0x00000010\r\n\r\nCallStack:\r\n"),
           std::u16string(u"Regs:\r\nEAX=11111111, EBX=22222222, ECX=00000000, EDX=00000000\r\n"
                          u"ESI=00000000, EDI=00000000, EBP=0012F000, ESP=0012EF00, EIP=00401234\r\n"
                          u"Bytes at CS:EIP:\r\n90 90 90 "),
           std::u16string(u"pid=4242 init_tid=5 crashtid=7\r\nBytes at teb:\r\n00 00 00 00 00 00 13 00 00 00 12 00 "),
           std::u16string(u"Extended Info:\r\nextra\r\n\r\nModules:\r\n[00400000,010000] "),
           std::u16string(u"\r\nCrashData:\r\n\r\n----------------------------------------\r\n"),
       }) {
    EXPECT_NE(r.find(line), std::u16string::npos) << text::ToUtf8(line) << "\n--- in ---\n" << text::ToUtf8(r);
  }
}

}  // namespace
