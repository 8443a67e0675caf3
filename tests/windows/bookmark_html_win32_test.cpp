// A bookmark file without a charset is read in the system's ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "bookmarks/model/bookmark_html_format.h"
#include "bookmarks/model/bookmark_node.h"

namespace {

// The result depends on the machine's settings, so a run tests at most the one row that matches
// its ANSI code page.
TEST(BookmarkHtmlWin32Test, AFileWithoutCharsetIsReadInTheAnsiCodePage) {
  struct Case {
    UINT code_page;
    std::string title_bytes;
    std::u16string title;
  };
  // In 1252 the byte 80 is the euro sign, which a Latin-1 reading would turn into a control
  // character; the 936 and 932 rows use two bytes per character.
  const Case cases[] = {
      {1252, "Caf\xE9 \x80", u"Caf\u00e9 \u20ac"},
      {936, "\xD6\xD0\xCE\xC4", u"\u4e2d\u6587"},
      {932, "\x93\xFA\x96\x7B", u"\u65e5\u672c"},
  };
  const UINT acp = ::GetACP();
  for (const Case& c : cases) {
    if (c.code_page != acp) continue;
    const std::string file =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n<TITLE>Bookmarks</TITLE>\r\n<DL><p>\r\n"
        "    <DT><H3 ADD_DATE=\"1\">" + c.title_bytes + "</H3>\r\n    <DL><p>\r\n"
        "        <DT><A HREF=\"http://x.example/\" ADD_DATE=\"2\">" + c.title_bytes + "</A>\r\n"
        "    </DL><p>\r\n</DL><p>\r\n";
    // The same bytes title a folder and the link inside it, so both kinds of title must be
    // decoded.
    auto root = Bookmarks::ParseBookmarkHtml(file, nullptr, 100);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->child_count(), 1u);
    const Bookmarks::CBookmarkNode* folder = root->GetChild(0);
    EXPECT_EQ(folder->title(), c.title);
    ASSERT_EQ(folder->child_count(), 1u);
    EXPECT_EQ(folder->GetChild(0)->title(), c.title);
    EXPECT_EQ(folder->GetChild(0)->url(), u"http://x.example/");
    return;
  }
  // Reached only when no row matched, as a matching row returns.
  GTEST_SKIP() << "no case for ANSI code page " << acp;
}

}  // namespace
