#include "bookmarks/model/bookmark_html_format.h"

#include <gtest/gtest.h>

#include <cctype>

#include "bookmarks/model/tree_text.h"
#include "platform/text.h"

namespace Bookmarks {
namespace {

constexpr int64_t kNow = 1700000000;

std::unique_ptr<CBookmarkNode> Folder(const char* title, int64_t date) {
  auto n = std::make_unique<CBookmarkNode>(std::u16string());
  n->set_title(text::FromUtf8(title));
  n->set_date_added(date);
  return n;
}

std::unique_ptr<CBookmarkNode> Url(const char* title, const char* url, int64_t date) {
  auto n = std::make_unique<CBookmarkNode>(text::FromUtf8(url));
  n->set_title(text::FromUtf8(title));
  n->set_date_added(date);
  return n;
}

std::unique_ptr<CBookmarkNode> Parse(std::string_view bytes) {
  int ids = 0;
  return ParseBookmarkHtml(bytes, [&ids](CBookmarkNode& n) { n.set_id(text::FromAscii(std::to_string(++ids))); },
                           kNow);
}

const char kHeader[] =
    "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n"
    "<!-- This is an automatically generated file.\r\n"
    "     It will be read and overwritten.\r\n"
    "     DO NOT EDIT! -->\r\n"
    "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\r\n"
    "<TITLE>Bookmarks</TITLE>\r\n"
    "<H1>Bookmarks</H1>\r\n"
    "<DL><p>\r\n";

TEST(BookmarkHtmlExport, WritesHeaderIndentsAndEscapesExactly) {
  CBookmarkNode root{std::u16string()};
  CBookmarkNode* folder = root.Append(Folder("News & <Views>", 1500000000));
  folder->Append(Url("<b>&'", "http://a.example/?q=\"x\"", -7));
  root.Append(Url("Caf\xC3\xA9", "http://b.example/", 0));

  const std::string expected = std::string(kHeader) +
                               "    <DT><H3 ADD_DATE=\"1500000000\">News &amp; &lt;Views&gt;</H3>\r\n"
                               "    <DL><p>\r\n"
                               "        <DT><A HREF=\"http://a.example/?q=&quot;x&quot;\" ADD_DATE=\"-7\">"
                               "&lt;b&gt;&amp;&#39;</A>\r\n"
                               "    </DL><p>\r\n"
                               "    <DT><A HREF=\"http://b.example/\" ADD_DATE=\"0\">Caf\xC3\xA9</A>\r\n"
                               "</DL><p>\r\n";
  EXPECT_EQ(WriteBookmarkHtml(root), expected);
}

TEST(BookmarkHtmlExport, RoundTripsThroughTheImporter) {
  CBookmarkNode root{std::u16string()};
  CBookmarkNode* bar = root.Append(Folder("Bar", 1400000000));
  bar->Append(Url("<b>&'\"", "http://a.example/?q=\"x\"&y=1", 1500000000));
  CBookmarkNode* empty = bar->Append(Folder("Empty", 1400000001));
  (void)empty;
  CBookmarkNode* deep = bar->Append(Folder("Deep", 1400000002));
  deep->Append(Folder("Deeper", 1400000003))->Append(Url("\xE6\x96\xB0\xE9\x97\xBB", "http://c.example/", 3));
  root.Append(Url("Top", "http://d.example/", 1600000000));

  const auto back = Parse(WriteBookmarkHtml(root));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id(), CBookmarkNode::kRootId);
  EXPECT_EQ(qvtest::DescribeChildren(*back), qvtest::DescribeChildren(root));
  // Dates come back as written.
  EXPECT_EQ(back->GetChild(0)->date_added(), 1400000000);
  EXPECT_EQ(back->GetChild(0)->GetChild(0)->date_added(), 1500000000);
  EXPECT_EQ(back->GetChild(0)->GetChild(2)->GetChild(0)->GetChild(0)->date_added(), 3);
  // Every node got an id from the assigner.
  EXPECT_FALSE(back->GetChild(1)->id().empty());
}

// HTML readers decode character references in attribute values, also
// without the semicolon: Firefox reads HREF="...&not_seen=2" as "\xC2\xAC_seen=2"
// and "&copy;" as a copyright sign, and every reader turns "&amp;" into "&".
// Ampersands in addresses are therefore written as "&amp;".
TEST(BookmarkHtmlExport, AddressesKeepAmpersandsThroughHtmlReaders) {
  const char* const kUrls[] = {
      "https://example.com/list?id=1&not_seen=2&reg_code=3",
      "https://example.com/?a=&copy;&amp;&lt;b&gt;&#39;",
      "https://example.com/?q=\"x\"&y",
  };
  for (const char* url : kUrls) {
    SCOPED_TRACE(url);
    CBookmarkNode root{std::u16string()};
    root.Append(Url("t", url, 1600000000));
    const std::string file = WriteBookmarkHtml(root);
    // No bare ampersand is left in the attribute for a reader to decode.
    const size_t href = file.find("HREF=\"");
    const std::string value = file.substr(href + 6, file.find('"', href + 6) - href - 6);
    for (size_t at = value.find('&'); at != std::string::npos; at = value.find('&', at + 1)) {
      EXPECT_TRUE(value.compare(at, 5, "&amp;") == 0 || value.compare(at, 6, "&quot;") == 0) << value;
    }
    const auto back = Parse(file);
    ASSERT_EQ(back->child_count(), 1u);
    EXPECT_EQ(text::ToUtf8(back->GetChild(0)->url()), url);
  }
  CBookmarkNode root{std::u16string()};
  root.Append(Url("t", "https://example.com/list?id=1&not_seen=2", 1600000000));
  EXPECT_NE(WriteBookmarkHtml(root).find("HREF=\"https://example.com/list?id=1&amp;not_seen=2\""), std::string::npos);
}

// Chromium's importer ends an item at the first "</A>" on its line, also one
// inside the address; other line-based readers do the same with "<DT>".
// Angle brackets in addresses are therefore written as entities.
TEST(BookmarkHtmlExport, AddressesWithAngleBracketsSurviveLineBasedReaders) {
  const char* const kUrls[] = {
      "https://esc.example/tag?t=<DT>&u=</A>",
      "https://esc.example/</a><DT><A HREF=\"x\">y",
      "javascript:alert('<b>1</b>')",
      "data:text/html,<h1>hi</h1>",
      "https://esc.example/?q=a>b<c",
  };
  for (const char* url : kUrls) {
    SCOPED_TRACE(url);
    CBookmarkNode root{std::u16string()};
    root.Append(Url("t", url, 1600000000));
    root.Append(Url("after", "https://after.example/", 1600000001));
    const std::string file = WriteBookmarkHtml(root);
    const size_t href = file.find("HREF=\"");
    const size_t close = file.find('"', href + 6);
    const std::string value = file.substr(href + 6, close - href - 6);
    EXPECT_EQ(value.find_first_of("<>"), std::string::npos) << value;
    // The first end tag on the item's line is the item's own.
    const size_t line_end = file.find("\r\n", href);
    const std::string line = file.substr(href, line_end - href);
    size_t end_tag = std::string::npos;
    for (size_t i = 0; i + 4 <= line.size() && end_tag == std::string::npos; ++i) {
      std::string four = line.substr(i, 4);
      for (char& c : four) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (four == "</A>") end_tag = i;
    }
    EXPECT_EQ(end_tag, line.size() - 4) << line;
    const auto back = Parse(file);
    ASSERT_EQ(back->child_count(), 2u);
    EXPECT_EQ(text::ToUtf8(back->GetChild(0)->url()), url);
    EXPECT_EQ(text::ToUtf8(back->GetChild(1)->url()), "https://after.example/");
  }
  CBookmarkNode root{std::u16string()};
  root.Append(Url("t", "https://esc.example/tag?t=<DT>&u=</A>", 1600000000));
  EXPECT_NE(WriteBookmarkHtml(root).find("HREF=\"https://esc.example/tag?t=&lt;DT&gt;&amp;u=&lt;/A&gt;\""),
            std::string::npos);
}

TEST(BookmarkHtmlImport, ReadsAddressesWithRawAngleBracketsAsOlderExportsWroteThem) {
  const std::string file =
      "<DL><p>\n"
      "    <DT><A HREF=\"https://esc.example/tag?t=<DT>&amp;u=</A>\" ADD_DATE=\"1600000000\">Tag</A>\n"
      "    <DT><A HREF=\"https://esc.example/?q=a>b\" ADD_DATE=\"1600000001\">a &gt; b</A>\n"
      // Quotes that do not pair up: read as before, up to the last ">".
      "    <DT><A HREF=\"https://odd.example/\" X=\"\"\" ADD_DATE=\"1600000002\">odd</A>\n"
      "</DL><p>\n";
  const auto tree = Parse(file);
  ASSERT_EQ(tree->child_count(), 3u);
  EXPECT_EQ(tree->GetChild(0)->url(), u"https://esc.example/tag?t=<DT>&u=</A>");
  EXPECT_EQ(tree->GetChild(0)->title(), u"Tag");
  EXPECT_EQ(tree->GetChild(0)->date_added(), 1600000000);
  EXPECT_EQ(tree->GetChild(1)->url(), u"https://esc.example/?q=a>b");
  EXPECT_EQ(tree->GetChild(1)->title(), u"a > b");
  EXPECT_EQ(tree->GetChild(2)->url(), u"https://odd.example/");
  EXPECT_EQ(tree->GetChild(2)->title(), u"odd");
}

TEST(BookmarkHtmlImport, AddDateRules) {
  struct Case {
    const char* attribute;
    int64_t expected;
  };
  const Case cases[] = {
      {" ADD_DATE=\"1500000000\"", 1500000000},
      {" ADD_DATE=\"4294967296\"", 4294967296LL},
      {" ADD_DATE=\"4294967297\"", kNow},
      {" ADD_DATE=\"-5\"", kNow},
      {" ADD_DATE=\"0\"", kNow},
      {" ADD_DATE=\"0x10\"", kNow},
      {" ADD_DATE=\"12abc\"", kNow},
      {"", kNow},
  };
  for (const auto& c : cases) {
    const std::string file = std::string("<DL><p>\n<DT><H3") + c.attribute + ">F</H3>\n<DL><p>\n<DT><A HREF=\"http://x/\"" +
                             c.attribute + ">x</A>\n</DL><p>\n</DL><p>\n";
    const auto tree = Parse(file);
    ASSERT_EQ(qvtest::DescribeChildren(*tree), "F[x=http://x/]") << c.attribute;
    EXPECT_EQ(tree->GetChild(0)->date_added(), c.expected) << c.attribute;
    EXPECT_EQ(tree->GetChild(0)->GetChild(0)->date_added(), c.expected) << c.attribute;
  }
}

TEST(BookmarkHtmlImport, DecodesEntitiesOnceEach) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"&lt;b&gt;&amp;&quot;&#39;", "<b>&\"'"},
      {"&amp;lt;", "&lt;"},
      {"a & b", "a & b"},
      {"&LT;", "&LT;"},
      {"&#8364;&#x20AC;", "\xE2\x82\xAC\xE2\x82\xAC"},
      {"&#;&#x;&#99999999;", "&#;&#x;&#99999999;"},
      {"&", "&"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHtmlEntities(c.in), c.out) << c.in;
}

// What current browsers write: lower- and upper-case tags, LAST_MODIFIED,
// ICON, ICON_URI, TAGS, toolbar markers, <DD> descriptions, <HR> with items
// on the same line, a root list closed by "</DL>" alone, feed bookmarks.
TEST(BookmarkHtmlImport, ReadsPeerBrowserExports) {
  const char file[] =
      "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
      "<!-- This is an automatically generated file. -->\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; script-src 'none'\">\n"
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
      "<TITLE>Bookmarks</TITLE>\n"
      "<H1>Bookmarks Menu</H1>\n"
      "\n"
      "<DL><p>\n"
      "    <DT><H3 ADD_DATE=\"1600000000\" LAST_MODIFIED=\"1600000100\" PERSONAL_TOOLBAR_FOLDER=\"true\">"
      "Bookmarks Toolbar</H3>\n"
      "    <DL><p>\n"
      "        <DT><A HREF=\"https://one.example/\" ADD_DATE=\"1600000001\" LAST_MODIFIED=\"1600000002\" "
      "ICON_URI=\"https://one.example/favicon.ico\" ICON=\"data:image/png;base64,iVBORw0KGgo=\" "
      "TAGS=\"a,b\">One &amp; only</A>\n"
      "        <DD>A description that is not a title\n"
      "        <HR>        <DT><A HREF=\"https://two.example/\" ADD_DATE=\"1600000003\">Two</A>\n"
      "        <dt><h3 add_date=\"1600000004\">lower</h3>\n"
      "        <dl><p>\n"
      "            <dt><a href=\"https://three.example/\" add_date=\"1600000005\">Three</a>\n"
      "        </dl><p>\n"
      "    </DL><p>\n"
      "    <DT><A FEEDURL=\"https://feed.example/rss\" HREF=\"https://feed.example/\">Feed</A>\n"
      "    <DT><A HREF=\"\" ADD_DATE=\"1\">No address</A>\n"
      "    <DT><H3 ADD_DATE=\"1600000006\">Unfiled</H3>\n"
      "    <DL><p>\n"
      "        <DT><H3>Nested without DD</H3>\n"
      "        <DL><p>\n"
      "        </DL><p>\n"
      "    </DL><p>\n"
      "</DL>\n";
  const auto tree = Parse(file);
  EXPECT_EQ(qvtest::DescribeChildren(*tree),
            "Bookmarks Toolbar[One & only=https://one.example/ Two=https://two.example/ "
            "lower[Three=https://three.example/]] Unfiled[Nested without DD[]]");
  EXPECT_EQ(tree->GetChild(0)->GetChild(0)->date_added(), 1600000001);
}

// Firefox keeps line breaks in titles and writes them as they stand, so an
// item's line can end inside its title. The item is read across the break
// (the break becomes a space); a line that never closes its item is still
// skipped without taking the lines of the next items with it.
TEST(BookmarkHtmlImport, ReadsTitlesSpanningLines) {
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
    const std::string file = std::string("<!DOCTYPE NETSCAPE-Bookmark-file-1>") + eol +
        "<H1>Bookmarks Menu</H1>" + eol + eol + "<DL><p>" + eol +
        "    <DT><A HREF=\"https://example.com/nl\" ADD_DATE=\"1600000001\" LAST_MODIFIED=\"1600000001\">first" + eol +
        "second</A>" + eol +
        "    <HR>    <DT><H3 ADD_DATE=\"1600000002\" LAST_MODIFIED=\"1600000003\">folder" + eol + eol +
        "title</H3>" + eol +
        "    <DL><p>" + eol +
        "        <DT><A HREF=\"https://example.com/in\" ADD_DATE=\"1600000003\">inside</A>" + eol +
        "    </DL><p>" + eol +
        "    <DT><A HREF=\"https://example.com/broken\">never closed" + eol +
        "    <DT><A HREF=\"https://example.com/after\" ADD_DATE=\"1600000004\">after</A>" + eol +
        "</DL>" + eol;
    const auto tree = Parse(file);
    EXPECT_EQ(qvtest::DescribeChildren(*tree),
              "first second=https://example.com/nl folder  title[inside=https://example.com/in] "
              "after=https://example.com/after");
    EXPECT_EQ(tree->GetChild(0)->date_added(), 1600000001);
    EXPECT_EQ(tree->GetChild(1)->date_added(), 1600000002);
  }
}

TEST(BookmarkHtmlImport, ReadsUtf8WithByteOrderMarkAndCrLf) {
  const std::string file =
      "\xEF\xBB\xBF<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n<DL><p>\r\n"
      "<DT><A HREF=\"http://x.example/\" ADD_DATE=\"5\">\xE4\xB9\xA6\xE7\xAD\xBE</A>\r\n</DL><p>\r\n";
  const auto tree = Parse(file);
  EXPECT_EQ(qvtest::DescribeChildren(*tree), "\xE4\xB9\xA6\xE7\xAD\xBE=http://x.example/");
}

TEST(BookmarkHtmlImport, UntitledFolderLeavesItsItemsInTheEnclosingFolder) {
  const char file[] =
      "<DL><p>\n"
      "<DT><H3>A</H3>\n<DL><p>\n<DT><A HREF=\"http://a/\">a</A>\n</DL><p>\n"
      "<DT><H3></H3>\n<DL><p>\n<DT><A HREF=\"http://b/\">b</A>\n</DL><p>\n"
      "<DT><A HREF=\"http://c/\">c</A>\n"
      "</DL><p>\n";
  EXPECT_EQ(qvtest::DescribeChildren(*Parse(file)), "A[a=http://a/] b=http://b/ c=http://c/");
}

TEST(BookmarkHtmlImport, DropsItemsOutsideEveryListAndUnbalancedEnds) {
  const char file[] =
      "</DL><p>\n"
      "<DT><A HREF=\"http://early/\">early</A>\n"
      "<DL><p>\n<DT><A HREF=\"http://in/\">in</A>\n</DL><p>\n</DL><p>\n</DL><p>\n";
  EXPECT_EQ(qvtest::DescribeChildren(*Parse(file)), "in=http://in/");
}

TEST(BookmarkHtmlExport, AVeryDeepTreeIsWrittenWithoutExhaustingTheStack) {
  // A tree loaded from a store another writer nested deeply: written whole,
  // its indentation bounded, and read back the same.
  constexpr size_t kDepth = 100000;
  CBookmarkNode root{std::u16string()};
  CBookmarkNode* at = &root;
  for (size_t i = 0; i < kDepth; ++i) at = at->Append(Folder("f", 1));
  at->Append(Url("leaf", "http://leaf.example/", 2));
  root.Append(Url("after", "http://after.example/", 3));
  const std::string file = WriteBookmarkHtml(root);
  EXPECT_LT(file.size(), (kDepth + 2) * 2048);
  const auto back = Parse(file);
  size_t depth = 0;
  const CBookmarkNode* n = back.get();
  for (; n->child_count() > 0 && n->GetChild(0)->is_folder(); n = n->GetChild(0)) ++depth;
  EXPECT_EQ(depth, kDepth);
  ASSERT_EQ(n->child_count(), 1u);
  EXPECT_EQ(n->GetChild(0)->url(), u"http://leaf.example/");
  ASSERT_EQ(back->child_count(), 2u);
  EXPECT_EQ(back->GetChild(1)->url(), u"http://after.example/");
}

TEST(BookmarkHtmlImport, VeryDeepNestingDoesNotExhaustTheStack) {
  std::string file = "<DL><p>\n";
  for (int i = 0; i < 200000; ++i) file += "<DT><H3>f</H3>\n<DL><p>\n";
  const auto tree = Parse(file);
  size_t depth = 0;
  for (const CBookmarkNode* n = tree.get(); n->child_count() > 0; n = n->GetChild(0)) ++depth;
  EXPECT_EQ(depth, 200000u);
}

}  // namespace
}  // namespace Bookmarks
