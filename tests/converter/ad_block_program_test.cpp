// The ad-block conversion of a large legacy file by the real program in a
// limited address space.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "converter_db_util.h"
#include "legacy_profile_writer.h"
#include "platform/text.h"
#include "support/address_limit.h"
#include "support/sanitizers.h"
#include "support/temp_environment.h"

namespace {

using convtest::ReadRows;
using convtest::Row;

TEST(AdBlockProgramTest, ManyEntriesConvertInABoundedAddressSpace) {
  // The sanitizers' runtimes need far more address space than the limit.
#if defined(QV_UNDER_SANITIZER)
  GTEST_SKIP() << "an address-space limit leaves the sanitizer runtime no room";
#endif
  // 330,000 entries (21 MB) in 48 MiB: a program that holds the file, or a
  // copy of every entry, needs 64-96 MiB for them and aborts; one that reads,
  // parses and writes a part at a time needs about 20 MiB whatever the file's
  // size. (scripts/bench-adblock.sh runs 3.3 million entries, 213 MB, the
  // same way.) One malloc arena, so that the limit measures what the program
  // holds rather than the address space glibc reserves for each thread.
  constexpr int kEntries = 330000;
  constexpr rlim_t kLimit = rlim_t{48} << 20;
  qvtest::TempEnvironment env;
  const std::string source = env.MakeFolder("legacy/UserData");
  {
    std::vector<std::u16string> patterns;
    patterns.reserve(kEntries + 2);
    for (int i = 0; i < kEntries; ++i) patterns.push_back(u"ads" + text::FromUtf8(std::to_string(i)) + u".example");
    // A repeated pattern stays one row.
    patterns.insert(patterns.begin() + 1000, u"ads7.example");
    ASSERT_TRUE(legacyprofile::WriteAdBlockJson(text::FromUtf8(source), patterns));
  }

  // The program with a bound on its wait long enough for a loaded machine;
  // the conversion itself is the program's.
  const int status =
      qvtest::RunUnderAddressLimit({kLimit, /*one_malloc_arena=*/true},
                                   {QV_BOUNDED_CONVERTER_PATH, "300000", "--action=convert", "--type=adblock",
                                    "--source=" + source});
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFEXITED(status)) << "the program died of signal " << WTERMSIG(status);
  ASSERT_NE(WEXITSTATUS(status), 3) << "no address-space limit could be set";
  ASSERT_NE(WEXITSTATUS(status), 4) << "the program could not be started";

  const std::u16string all = text::FromUtf8(std::to_string(kEntries));
  const std::u16string target = env.AppData() + u"\\Qovaro\\QovaroBrowser\\user_data\\ad_block\\ad_block.db";
  EXPECT_EQ(ReadRows(target, u"SELECT count(*), count(DISTINCT Item), sum(Type) FROM SpecialItem;", 3),
            (std::vector<Row>{{all, all, all}}));
  // In file order, first to last.
  EXPECT_EQ(ReadRows(target, u"SELECT Item FROM SpecialItem WHERE rowid IN (SELECT min(rowid) FROM SpecialItem "
                             u"UNION SELECT max(rowid) FROM SpecialItem) ORDER BY rowid;", 1),
            (std::vector<Row>{{u"ads0.example"}, {u"ads329999.example"}}));
}

}  // namespace
