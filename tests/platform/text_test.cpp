/*
 * Checks the conversions between UTF-16, UTF-8 and hex text, and the printf-style formatter built
 * on UTF-16. Malformed input and mismatched arguments must give defined text.
 */
#include <gtest/gtest.h>

#include "base/format.h"
#include "platform/text.h"

namespace {

// The sample has characters of one, two, three and four UTF-8 bytes; the last of these is a
// surrogate pair in UTF-16.
TEST(TextTest, Utf8RoundTripsEveryPlane) {
  const std::u16string s = u"a\u00e9\u4e2d\U0001F600z";
  EXPECT_EQ(text::FromUtf8(text::ToUtf8(s)), s);
  EXPECT_EQ(text::ToUtf8(s), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
}

TEST(TextTest, AssigningIntoAUsedStringLeavesOnlyTheNewText) {
  std::string utf8 = "a much longer text that was there before";
  text::AssignUtf8(utf8, u"\u00e9\U0001F600");
  EXPECT_EQ(utf8, "\xC3\xA9\xF0\x9F\x98\x80");
  text::AssignUtf8(utf8, u"");
  EXPECT_EQ(utf8, "");

  std::u16string utf16 = u"a much longer text that was there before";
  // The literal is split because a hex escape takes every hex digit that follows, so "cd" would
  // become part of \xA9. The lone \xC3 at the end is a cut sequence and becomes one U+FFFD.
  text::AssignFromUtf8(utf16, "ab\xC3\xA9" "cd\xF0\x9F\x98\x80" "e\xC3");
  EXPECT_EQ(utf16, u"ab\u00e9cd\U0001F600e\uFFFD");
  text::AssignFromUtf8(utf16, "");
  EXPECT_EQ(utf16, u"");

  std::u16string hex = u"0123456789abcdef0123";
  text::AssignHex16(hex, std::string("\x00\xFF\x7f", 3));
  EXPECT_EQ(hex, u"00ff7f");
  text::AssignHex16(hex, std::string("\xab", 1), /*upper=*/true);
  EXPECT_EQ(hex, u"AB");
  EXPECT_EQ(text::BytesToHex16(std::string("\x01\xfe", 2)), u"01fe");
}

TEST(TextTest, MalformedUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(text::FromUtf8("a\xC3"), u"a\uFFFD");           // cut sequence
  // The whole malformed sequence, two bytes here and three in the next line, yields a single
  // U+FFFD.
  EXPECT_EQ(text::FromUtf8("\xC0\x80"), u"\uFFFD");        // overlong
  EXPECT_EQ(text::FromUtf8("\xED\xA0\x80x"), u"\uFFFDx");  // surrogate
}

TEST(FormatTest, ConversionsAsPrintfWrites) {
  struct Case {
    std::u16string got;
    std::u16string want;
  } cases[] = {
      {text::Format(u"%s-%d", u"ab", -12), u"ab--12"},
      {text::Format(u"%.2d%.2d-%.2d%.2d", 9, 5, 0, 1), u"0905-0001"},
      {text::Format(u"%I64d|%I64u|%lld", int64_t{-5}, uint64_t{18446744073709551615u}, int64_t{7}),
       u"-5|18446744073709551615|7"},
      {text::Format(u"%5s|%-4d|%04X", u"x", 3, 255u), u"    x|3   |00FF"},
      {text::Format(u"100%% %s", std::string("utf8 \xC3\xA9")), u"100% utf8 \u00e9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(FormatTest, MismatchedOrMissingArgumentsNeverReadGarbage) {
  // An argument of the wrong type is written as what it is, and a conversion with no argument left
  // stays in the text as %s.
  EXPECT_EQ(text::Format(u"%d and %s", u"text"), u"text and %s");
  EXPECT_EQ(text::Format(u"%s", 42), u"42");
}

}  // namespace
