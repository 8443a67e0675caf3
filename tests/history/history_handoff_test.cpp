#include "history/history_handoff.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(NewGuidTextTest, GivesDistinctVersionFourIdentifiersInTheUuidForm) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 2000; ++i) {  // several refills of the random pool
    const std::u16string g = History::NewGuidText();
    ASSERT_EQ(g.size(), 36u) << i;
    for (size_t k = 0; k < g.size(); ++k) {
      const char16_t c = g[k];
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(c, u'-');
      } else {
        EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) << i;
      }
    }
    EXPECT_EQ(g[14], u'4');
    EXPECT_NE(std::u16string(u"89ab").find(g[19]), std::u16string::npos);
    EXPECT_TRUE(seen.insert(g).second);
  }
}

}  // namespace
