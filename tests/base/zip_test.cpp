/*
 * These tests build archives through ZipUnZip and read them back with an independent reader, so
 * both the reported results and the bytes on disk are checked. An archive goes through CreateZip,
 * then ZipCompress for files or AddEntry for data in memory, and last CloseZip, whose result tells
 * whether the archive was stored. Refusals matter as much as successes: a refused entry may leave
 * a usable archive, while a broken size bound or an existing target makes the close fail. The last
 * test covers the plain buffer compression.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>

#include "base/zip/zip_archive.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "support/crash_server.h"
#include "support/temp_environment.h"

namespace {

namespace fs = std::filesystem;

// The test framework builds a new fixture for each test, so each starts with its own environment
// and no archive from another test can be in the way.
class ZipTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) const { return text::FromUtf8(env_.root() + "/" + name); }
  std::string Bytes(const std::string& name) const { return qvtest::ReadFile(env_.root() + "/" + name); }
  qvtest::TempEnvironment env_;
};

// A file of several read blocks, some of it incompressible: the archive
// holds it whole; an archive bound below what it needs refuses the entry
// and writes nothing, whatever the size of the file.
TEST_F(ZipTest, LargeFilesGoInBlockWiseAndTheArchiveBoundHolds) {
  // Of the 3 MiB, the first half gets noise that deflate can't shrink and the rest stays zero,
  // which shrinks to almost nothing. The archive therefore needs a little over 1.5 MiB: it fits
  // below 4 MiB but not below 1 MiB.
  std::string content(3u << 20, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < content.size() / 2; ++i) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods
    // and would compress.
    content[i] = static_cast<char>(x >> 24);
  }
  qvtest::WriteFile(env_.root() + "/big.dmp", content);
  const struct {
    const char* what;
    uint64_t max_bytes;
    bool fits;
  } cases[] = {
      {"no bound", UINT64_MAX, true},
      {"bound above the archive", 4u << 20, true},
      {"bound below the incompressible half", 1u << 20, false},
  };
  for (const auto& c : cases) {
    // The archive of the previous case must go first, or the existence check below could find the
    // old file.
    platform::DeleteFile(Path("big.zip"));
    auto* zip = ZipUnZip::CreateZip(Path("big.zip"), true, c.max_bytes);
    ASSERT_NE(zip, nullptr) << c.what;
    EXPECT_EQ(ZipUnZip::ZipCompress(zip, Path("big.dmp"), false), c.fits) << c.what;
    EXPECT_EQ(ZipUnZip::CloseZip(zip, true), c.fits) << c.what;
    EXPECT_EQ(fs::exists(env_.root() + "/big.zip"), c.fits) << c.what;
    if (!c.fits) continue;
    EXPECT_LE(fs::file_size(env_.root() + "/big.zip"), c.max_bytes) << c.what;
    const auto entries = qvtest::ReadZipEntries(Bytes("big.zip"));
    ASSERT_EQ(entries.size(), 1u) << c.what;
    EXPECT_EQ(entries[0].name, "big.dmp") << c.what;
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of binary data.
    EXPECT_TRUE(entries[0].content == content) << c.what;
  }
  // Devices and pipes are no files to archive.
  auto* zip = ZipUnZip::CreateZip(Path("dev.zip"), true);
  EXPECT_FALSE(ZipUnZip::ZipCompress(zip, u"/dev/zero", false));
  ZipUnZip::CloseZip(zip, false);
}

TEST_F(ZipTest, ArchiveHoldsTheFileUnderItsNameAndReadsBack) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i) + "\n";
  qvtest::WriteFile(env_.root() + "/dir/rep\xe6\x8a\xa5.txt", content);
  auto* zip = ZipUnZip::CreateZip(Path("out.zip"), true);
  ASSERT_NE(zip, nullptr);
  // The path mixes separators, and the entry must be named by the part after the last one, without
  // the folder. U+62A5 is the same character as the three UTF-8 bytes in the name on disk.
  EXPECT_TRUE(ZipUnZip::ZipCompress(zip, Path("dir") + u"\\rep\u62a5.txt", false));
  ASSERT_TRUE(ZipUnZip::CloseZip(zip, true));
  const std::string archive = Bytes("out.zip");
  EXPECT_LT(archive.size(), content.size() / 3);  // deflated
  const auto entries = qvtest::ReadZipEntries(archive);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "rep\xe6\x8a\xa5.txt");
  EXPECT_EQ(entries[0].content, content);
  // Non-ASCII names carry the UTF-8 flag (bit 11 of the local header's flags).
  ASSERT_GT(archive.size(), 8u);
  // The flags are two little-endian bytes at offsets 6 and 7, so bit 11 is bit 3 of the second
  // byte, 0x08.
  EXPECT_TRUE(static_cast<unsigned char>(archive[7]) & 0x08);
}

TEST_F(ZipTest, OverlongNamesCommentsAndExtraFieldsNeverReachTheWriter) {
  // Zip headers store these lengths in 16 bits, so 65535 is the largest that can be written; 65536
  // would wrap to 0 and corrupt the archive.
  const std::string at_limit(65535, 'n'), over(65536, 'n');
  // A well-formed extra field: a two-byte id, then the little-endian size 0xfffb, which is 65531.
  // With its four header bytes it comes to exactly 65535.
  const std::string extra_at_limit = std::string("\x99\x99\xfb\xff", 4) + std::string(65531, 'e');
  const struct {
    const char* what;
    std::string name, comment, extra;
    bool accepted;
  } cases[] = {
      {"name at the limit", at_limit, "", "", true},
      {"name over", over, "", "", false},
      {"comment at the limit", "a", at_limit, "", true},
      {"comment over", "a", over, "", false},
      {"extra over", "a", "", over, false},
      {"extra at the limit", "a", "", extra_at_limit, true},
      {"empty name", "", "", "", false},
  };
  for (const auto& c : cases) {
    // EntryFieldsFit judges lengths only, so an empty name passes it; AddEntry is what refuses
    // that name.
    EXPECT_EQ(ZipUnZip::EntryFieldsFit(c.name, c.comment, c.extra), c.accepted || c.name.empty()) << c.what;
    auto* zip = ZipUnZip::CreateZip(Path("guard.zip"), true);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(ZipUnZip::AddEntry(zip, c.name, "data", c.comment, c.extra), c.accepted) << c.what;
    // A refused entry leaves the archive usable: it closes without it.
    EXPECT_TRUE(ZipUnZip::CloseZip(zip, true)) << c.what;
    const auto entries = qvtest::ReadZipEntries(Bytes("guard.zip"));
    ASSERT_EQ(entries.size(), c.accepted ? 1u : 0u) << c.what;
    if (c.accepted) {
      EXPECT_EQ(entries[0].content, "data") << c.what;
    }
  }
}

TEST_F(ZipTest, MissingFileAndExistingTargetWithoutOverwrite) {
  auto* zip = ZipUnZip::CreateZip(Path("a.zip"), true);
  EXPECT_FALSE(ZipUnZip::ZipCompress(zip, Path("no-such-file"), false));
  // A missing source file does not spoil the archive: the close succeeds and leaves a valid
  // archive without entries.
  EXPECT_TRUE(ZipUnZip::CloseZip(zip, true));
  EXPECT_TRUE(qvtest::ReadZipEntries(Bytes("a.zip")).empty());

  qvtest::WriteFile(env_.root() + "/b.zip", "old");
  zip = ZipUnZip::CreateZip(Path("b.zip"), false);
  EXPECT_TRUE(ZipUnZip::AddEntry(zip, "x", "y"));
  // The existing file is reported only here, after creating the archive and adding the entry have
  // gone through, so callers must check the result of CloseZip. The old content stays.
  EXPECT_FALSE(ZipUnZip::CloseZip(zip, true));
  EXPECT_EQ(Bytes("b.zip"), "old");
}

TEST(CompressTest, BufferRoundTripAndTooSmallTarget) {
  const uint8_t bsod[4] = {'B', 'S', 'O', 'D'};
  uint8_t out[64];
  uint32_t produced = 0;
  ASSERT_TRUE(ZipUnZip::Compress(bsod, 4, out, sizeof(out), &produced));
  EXPECT_GT(produced, 0u);
  EXPECT_LT(produced, 64u);
  uint8_t back[8];
  uLongf back_len = sizeof(back);
  // zlib's own uncompress reads the result, so the output must be a complete zlib stream. back_len
  // goes in as the capacity and comes out as the length.
  ASSERT_EQ(uncompress(back, &back_len, out, produced), Z_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), back_len), "BSOD");
  uint8_t tiny[4];
  // A zlib stream needs six bytes for its header and checksum alone, so four can't hold it. The
  // count still has its value from the first call, and the check below shows that a failure resets
  // it.
  EXPECT_FALSE(ZipUnZip::Compress(bsod, 4, tiny, sizeof(tiny), &produced));
  EXPECT_EQ(produced, 0u);
}

}  // namespace
