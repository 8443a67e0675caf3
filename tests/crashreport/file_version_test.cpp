#include <gtest/gtest.h>
#include <sys/stat.h>

#include "crashreport/crash_info.h"
#include "platform/image_file.h"
#include "platform/text.h"
#include "support/temp_environment.h"

namespace {

void Put16(std::string& b, size_t at, uint16_t v) {
  if (b.size() < at + 2) b.resize(at + 2, '\0');
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& b, size_t at, uint32_t v) {
  Put16(b, at, static_cast<uint16_t>(v));
  Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// A minimal 32-bit PE file: headers, one resource section holding a version
// resource with the fixed file version `ms`.`ls`, linked at `stamp`.
std::string PeWithVersion(uint32_t ms, uint32_t ls, uint32_t stamp) {
  std::string b(0x200, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 60, 64);
  b.replace(64, 4, std::string("PE\0\0", 4));
  Put16(b, 68, 0x14C);  // i386
  Put16(b, 70, 1);      // one section
  Put32(b, 72, stamp);
  Put16(b, 84, 224);     // optional header size
  Put16(b, 88, 0x10B);   // PE32
  Put32(b, 88 + 96 + 16, 0x1000);  // resource directory RVA
  Put32(b, 88 + 96 + 20, 0x100);
  const size_t section = 88 + 224;
  b.replace(section, 5, ".rsrc");
  Put32(b, section + 8, 0x100);
  Put32(b, section + 12, 0x1000);
  Put32(b, section + 16, 0x100);
  Put32(b, section + 20, 0x200);
  const size_t r = 0x200;
  // type 16 -> name 1 -> language 0x409 -> data
  Put16(b, r + 14, 1);
  Put32(b, r + 16, 16);
  Put32(b, r + 20, 0x80000000u | 0x18);
  Put16(b, r + 0x18 + 14, 1);
  Put32(b, r + 0x18 + 16, 1);
  Put32(b, r + 0x18 + 20, 0x80000000u | 0x30);
  Put16(b, r + 0x30 + 14, 1);
  Put32(b, r + 0x30 + 16, 0x409);
  Put32(b, r + 0x30 + 20, 0x48);
  Put32(b, r + 0x48, 0x1000 + 0x58);
  Put32(b, r + 0x48 + 4, 0x5C);
  const size_t v = r + 0x58;
  Put16(b, v, 0x5C);
  Put16(b, v + 2, 52);
  const std::u16string key = u"VS_VERSION_INFO";
  for (size_t i = 0; i < key.size(); ++i) Put16(b, v + 6 + 2 * i, key[i]);
  Put32(b, v + 0x28, 0xFEEF04BD);
  Put32(b, v + 0x2C, 0x00010000);
  Put32(b, v + 0x30, ms);
  Put32(b, v + 0x34, ls);
  b.resize(0x300, '\0');
  return b;
}

TEST(FileVersionTest, VersionResourceAndLinkTime) {
  qvtest::TempEnvironment env;
  const std::string dir = env.MakeFolder("bin");
  qvtest::WriteFile(dir + "/with_version.dll", PeWithVersion(0x00080002, 0x00640C5D, 1700000000));
  std::string no_resource = PeWithVersion(0x00080002, 0x00640C5D, 0);
  Put32(no_resource, 88 + 96 + 16, 0);
  qvtest::WriteFile(dir + "/no_resource.dll", no_resource);
  qvtest::WriteFile(dir + "/short.dll", "MZ");
  std::string far_header = PeWithVersion(1, 2, 3);
  Put32(far_header, 60, 0x7FFFFFF0);
  qvtest::WriteFile(dir + "/far_header.dll", far_header);
  qvtest::WriteFile(dir + "/empty.dll", "");
  // A module path naming a pipe without a writer: no version, and no wait.
  ASSERT_EQ(::mkfifo((dir + "/pipe.dll").c_str(), 0600), 0);

  const struct {
    std::string file;
    std::u16string expected;
  } cases[] = {
      {"with_version.dll", u"8.2.100.3165,2023-11-14 22:13:20 GMT"},
      {"no_resource.dll", u",1970-01-01 00:00:00 GMT"},
      {"short.dll", u""},       // headers cannot be read
      {"far_header.dll", u""},  // NT headers outside the file; the resource is not found either
      {"missing.dll", u""},
      {"empty.dll", u""},
      {"pipe.dll", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FileVersionText(text::FromUtf8(dir + "/" + c.file)), c.expected) << c.file;
  }
  EXPECT_EQ(FileVersionText(u""), u"");
  EXPECT_EQ(FileVersionText(u"/dev/zero"), u"");
}

TEST(FileVersionTest, DamagedResourceDirectoriesAreRejected) {
  const std::string good = PeWithVersion(0x00080002, 0x00640C5D, 0);
  ASSERT_EQ(platform::PeFixedFileVersion(good), 0x0008000200640C5Dull);
  // Each damage points a link outside the file or at the wrong kind of entry.
  const struct {
    const char* what;
    size_t at;
    uint32_t value;
  } damages[] = {
      {"section beyond the file", 88 + 224 + 20, 0x7FFFFFFF},
      {"type entry not a directory", 0x200 + 20, 0x18},
      {"language entry a directory", 0x200 + 0x30 + 20, 0x80000048},
      {"data beyond the file", 0x200 + 0x48 + 4, 0x10000000},
      {"no version type", 0x200 + 16, 3},
      {"optional header too small", 84, 16},
  };
  for (const auto& d : damages) {
    std::string pe = good;
    if (d.at == 84) {
      Put16(pe, 84, static_cast<uint16_t>(d.value));
    } else {
      Put32(pe, d.at, d.value);
    }
    EXPECT_FALSE(platform::PeFixedFileVersion(pe)) << d.what;
  }
}

}  // namespace
