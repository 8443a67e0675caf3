/*
 * Exercises single nodes, the parent and child links between them, and the UTF-8 check, all in
 * memory with no model or store. Nodes are built straight from a URL, and the tree test follows
 * ownership from Append and Add into the parent and back out through Remove.
 */
#include "bookmarks/model/bookmark_node.h"

#include <gtest/gtest.h>

#include "bookmarks/model/byte_text.h"

namespace Bookmarks {
namespace {

TEST(BookmarkNode, TypeFollowsTheUrl) {
  EXPECT_TRUE(CBookmarkNode(u"").is_folder());
  EXPECT_TRUE(CBookmarkNode(u"http://a/").is_url());
}

// Each break character is replaced on its own and runs are not collapsed, so "\r\n" gives two
// spaces and the title keeps its length.
TEST(BookmarkNode, TitleBreaksBecomeOneSpaceEach) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"a\r\nb", u"a  b"},
      {u"\ta\u2028b\u2029", u" a b "},
      {u"plain title", u"plain title"},
      {u"  \n\n", u"    "},
  };
  for (const auto& c : cases) {
    CBookmarkNode n(u"");
    n.set_title(c.in);
    EXPECT_EQ(n.title(), c.out);
  }
}

TEST(TreeNode, AddRemoveKeepParentsAndOrder) {
  CBookmarkNode root(u"");
  CBookmarkNode* b = root.Append(std::make_unique<CBookmarkNode>(u"http://b/"));
  CBookmarkNode* a = root.Add(std::make_unique<CBookmarkNode>(u"http://a/"), 0);
  CBookmarkNode* c = root.Add(std::make_unique<CBookmarkNode>(u"http://c/"), 99);  // clamped to the end
  ASSERT_EQ(root.child_count(), 3u);
  EXPECT_EQ(root.GetChild(0), a);
  EXPECT_EQ(root.GetChild(1), b);
  EXPECT_EQ(root.GetChild(2), c);
  EXPECT_EQ(b->parent(), &root);

  // Remove hands ownership back, so b stays valid through taken for the checks that follow.
  std::unique_ptr<CBookmarkNode> taken = root.Remove(b);
  ASSERT_EQ(taken.get(), b);
  EXPECT_EQ(b->parent(), nullptr);
  EXPECT_EQ(root.IndexOf(c), 1u);
  EXPECT_EQ(root.Remove(b), nullptr);  // no longer a child
  EXPECT_TRUE(c->HasAncestor(&root));
  EXPECT_FALSE(b->HasAncestor(&root));
}

TEST(ByteText, Utf8Validity) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ascii", true},
      {"\xC3\xA9", true},
      {"\xE4\xB9\xA6", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xE9", false},              // Latin-1 e acute
      {"\x80", false},              // lone continuation
      {"\xE4\xB9", false},          // runs past the end
      {"\xC3\x41", false},          // continuation without 10 top bits
      {"\xD5\xE2\xCA\xC7", false},  // GBK text
  };
  // In the GBK case D5 announces a two-byte sequence, but E2 does not start with the bits 10.
  for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace
}  // namespace Bookmarks
