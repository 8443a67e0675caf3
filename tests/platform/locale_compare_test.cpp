/*
 * Checks that the locale comparison gives 0 for identical text, tells upper from lower case, and
 * negates its exact result when the arguments are swapped.
 */
#include <gtest/gtest.h>

#include "platform/locale_compare.h"

namespace {

TEST(LocaleCompareTest, IsACaseSensitiveTotalOrder) {
  EXPECT_EQ(platform::CompareInUserLocale(u"abc", u"abc"), 0);
  EXPECT_NE(platform::CompareInUserLocale(u"abc", u"ABC"), 0);
  EXPECT_LT(platform::CompareInUserLocale(u"a", u"b"), 0);
  EXPECT_GT(platform::CompareInUserLocale(u"b", u"a"), 0);
  EXPECT_EQ(platform::CompareInUserLocale(u"abc", u"ABC"), -platform::CompareInUserLocale(u"ABC", u"abc"));
}

}  // namespace
