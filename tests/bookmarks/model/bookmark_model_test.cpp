/*
 * Drives the bookmark model through its public calls and checks the same change from several
 * sides: the returned result code, the in-memory tree as text, the events an observer recorded,
 * and the tree read back from the store. Fixture tests build a small tree with Folder() and Url(),
 * change it through model_, then compare Tree() and, as their last step, Reloaded(). Tests that
 * need their own process-wide model, thread or trace file use plain TEST with a temporary
 * environment instead. Expected strings write a folder as title[children] and a bookmark as
 * title=url, in child order.
 */
#include "bookmarks/model/bookmark_model.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/format.h"
#include "bookmarks/model/model_fixture.h"
#include "bookmarks/sync/local_syncer.h"
#include "bookmarks/sync/store_password.h"
#include "dbaccess/db_sync_operator.h"
#include "platform/clock.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/setting_manager.h"
#include "support/file_size_limit.h"
#include "support/sanitizers.h"
#include "sync.pb.h"

namespace Bookmarks {
namespace {

using qvtest::BookmarkModelTest;

// Each step works on the positions left by the one before. After the move, A holds one, three,
// two, so child 0 is "one" and child 2 is "two". Inserting or reordering a step changes which node
// the later indexes pick.
TEST_F(BookmarkModelTest, ChangesReachTheStoreAndLoadBack) {
  CBookmarkNode* a = Folder(root(), u"A");
  CBookmarkNode* b = Folder(root(), u"B");
  Url(a, u"one", u"http://one/");
  Url(a, u"two", u"http://two/");
  CBookmarkNode* three = Url(b, u"three", u"http://three/");
  Url(root(), u"four", u"http://four/");
  ASSERT_EQ(model_->Move(three, a, 1), kDone);
  ASSERT_EQ(model_->SetTitle(a->GetChild(0), u"uno"), kDone);
  ASSERT_EQ(model_->SetUrl(a->GetChild(2), u"http://dos/"), kDone);
  ASSERT_EQ(model_->Remove(root(), 1), kDone);  // B, now empty
  // The new order is given as node pointers, not as indexes. From uno, three, two it takes the
  // last, first and middle child, which gives two, uno, three.
  ASSERT_EQ(model_->ReorderChildren(a, {a->GetChild(2), a->GetChild(0), a->GetChild(1)}), kDone);
  const std::string expected = "A[two=http://dos/ uno=http://one/ three=http://three/] four=http://four/";
  EXPECT_EQ(Tree(), expected);
  EXPECT_EQ(Reloaded(), expected);
}

// Fills a folder to one below the limit, so that one more child succeeds and the next is refused.
// The limit counts folders and bookmarks together: the 10000th child is a folder, and after it
// both kinds are turned away.
TEST_F(BookmarkModelTest, ChildCountLimit) {
  CBookmarkNode* full = Folder(root(), u"full");
  model_->BeginExtensiveChanges();  // one transaction for the lot
  for (int i = 0; i < 9999; ++i) {
    // The number in the host keeps the addresses distinct; a repeated one in the same folder would
    // return kUrlExists and stop the test long before the limit.
    ASSERT_EQ(model_->AddUrl(full, full->child_count(), u"t", u"http://h" + text::FromAscii(std::to_string(i)) + u"/",
                             1, nullptr),
              kDone);
  }
  model_->EndExtensiveChanges();
  EXPECT_EQ(model_->AddFolder(full, 0, u"last", 1, nullptr), kDone);  // the 10000th
  EXPECT_EQ(model_->AddFolder(full, 0, u"more", 1, nullptr), kTooManyChildren);
  EXPECT_EQ(model_->AddUrl(full, 0, u"t", u"http://more/", 1, nullptr), kTooManyChildren);
  // The dry-run check must give the same code as the real call, and neither may leave a child
  // behind, which the count below confirms.
  EXPECT_EQ(model_->CanAddUrl(full, 0, u"t", u"http://more/"), kTooManyChildren);
  EXPECT_EQ(full->child_count(), kMaxChildren);
}

TEST_F(BookmarkModelTest, DepthLimit) {
  // The root and 98 folders: a chain of 99 nodes still takes a child.
  CBookmarkNode* deepest = root();
  // With the root as the first node, 98 folders make `deepest` the 99th. The folder added next is
  // the 100th and the last level allowed, so anything put inside it is too deep.
  for (int i = 0; i < 98; ++i) deepest = Folder(deepest, u"f");
  CBookmarkNode* at99 = nullptr;
  EXPECT_EQ(model_->AddFolder(deepest, 0, u"f", 1, &at99), kDone);
  EXPECT_EQ(model_->AddFolder(at99, 0, u"g", 1, nullptr), kTooDeep);
  EXPECT_EQ(model_->AddUrl(at99, 0, u"g", u"http://g/", 1, nullptr), kTooDeep);
  // A second child at the 100th level is still accepted: the limit concerns the length of the
  // chain, not how many nodes share its last level.
  EXPECT_EQ(model_->AddUrl(deepest, 0, u"g", u"http://g/", 1, nullptr), kDone);
}

// A table of calls and expected codes. The calls run while the array is being initialised, from
// top to bottom, so a row sees the nodes added by the rows above it. Parents are held as pointers,
// because successful rows insert at index 0 and shift the positions of their siblings.
TEST_F(BookmarkModelTest, ResultCodesOfAdding) {
  CBookmarkNode* a = Folder(root(), u"A");
  CBookmarkNode* b = Folder(root(), u"B");
  CBookmarkNode* url = Url(a, u"x", u"http://x/");
  struct Case {
    const char* what;
    int got, expected;
  };
  const Case cases[] = {
      {"null parent", model_->AddFolder(nullptr, 0, u"n", 1, nullptr), kInvalid},
      {"index past end", model_->AddFolder(a, 5, u"n", 1, nullptr), kInvalid},
      {"parent is a bookmark", model_->AddUrl(url, 0, u"n", u"http://n/", 1, nullptr), kInvalid},
      {"same folder title", model_->AddFolder(root(), 0, u"A", 1, nullptr), kFolderExists},
      {"title equal once normalised", model_->AddFolder(root(), 0, u"A", 1, nullptr), kFolderExists},
      {"folder titles are case-sensitive", model_->AddFolder(root(), 0, u"a", 1, nullptr), kDone},
      {"same URL, same folder", model_->AddUrl(a, 0, u"y", u"http://x/", 1, nullptr), kUrlExists},
      {"same URL, other folder", model_->AddUrl(b, 0, u"y", u"http://x/", 1, nullptr), kDone},
      {"folder and URL of one text", model_->AddFolder(a, 0, u"x", 1, nullptr), kDone},
      {"set folder's own title", model_->SetTitle(a, u"A"), kFolderExists},
      {"set bookmark's own URL", model_->SetUrl(url, u"http://x/"), kUrlExists},
      {"set URL of a folder", model_->SetUrl(a, u"http://z/"), kInvalid},
      {"set title of the root", model_->SetTitle(root(), u"r"), kInvalid},
      {"remove past the end", model_->Remove(a, 99), kInvalid},
  };
  // The row's text is added to a failure message, since every row is checked on this one line.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
  std::vector<CBookmarkNode*> both;
  model_->GetNodesByUrl(u"http://x/", both);
  // The two are the original in A and the copy the table added to B; the refused add to A left
  // nothing in the index.
  EXPECT_EQ(both.size(), 2u);
  EXPECT_TRUE(model_->IsBookmarked(u"http://x/"));
  // Lookup by address is an exact match, so a different case in the host is a different bookmark.
  EXPECT_FALSE(model_->IsBookmarked(u"http://X/"));
}

TEST_F(BookmarkModelTest, TitleLineBreaksAreStoredAsSpaces) {
  CBookmarkNode* n = Url(root(), u"a\r\nb", u"http://a/");
  // Each line break character becomes a space of its own, so "\r\n" gives two spaces rather than
  // one. The title in memory is already changed, not just the stored one.
  EXPECT_EQ(n->title(), u"a  b");
  EXPECT_EQ(Reloaded(), "a  b=http://a/");
}

TEST_F(BookmarkModelTest, MoveRules) {
  CBookmarkNode* a = Folder(root(), u"A");
  CBookmarkNode* inner = Folder(a, u"inner");
  Url(root(), u"x", u"http://x/");
  Url(root(), u"y", u"http://y/");
  Url(inner, u"dup", u"http://x/");
  // Drops the events recorded while the tree was built, so the later checks see those of the moves
  // alone.
  observer_.events.clear();

  CBookmarkNode* x = root()->GetChild(1);
  // The root holds A, x, y, so x is at 1. A target index names a gap as counted before the move:
  // both 1 and 2 describe the place where x already stands. CanMove reports this as kNoMove, while
  // Move treats it as success without telling observers.
  EXPECT_EQ(model_->CanMove(x, root(), 1), kNoMove);
  EXPECT_EQ(model_->Move(x, root(), 1), kDone);
  EXPECT_EQ(model_->Move(x, root(), 2), kDone);
  EXPECT_TRUE(observer_.events.empty());  // neither moved anything

  EXPECT_EQ(model_->Move(a, inner, 0), kIntoItself);
  EXPECT_EQ(model_->Move(a, a, 0), kIntoItself);
  EXPECT_EQ(model_->Move(x, inner, 0), kUrlExists);
  EXPECT_EQ(model_->Move(root(), a, 0), kInvalid);

  // Same parent, later index: the node's own slot is vacated first.
  EXPECT_EQ(model_->Move(x, root(), 3), kDone);
  EXPECT_EQ(observer_.events, std::vector<std::string>{"moved 1>2"});
  EXPECT_EQ(Tree(), "A[inner[dup=http://x/]] y=http://y/ x=http://x/");
  EXPECT_EQ(Reloaded(), "A[inner[dup=http://x/]] y=http://y/ x=http://x/");
}

TEST_F(BookmarkModelTest, CopyGivesFreshIdsAndTheCurrentTime) {
  CBookmarkNode* a = Folder(root(), u"A");
  Url(a, u"x", u"http://x/", 5);
  CBookmarkNode* b = Folder(root(), u"B");
  // Taken before the copy and compared with "not earlier", since both can fall in the same second.
  // The original carries date 5, so a copied date would fail the check.
  const int64_t before = platform::NowUnixSeconds();
  ASSERT_EQ(model_->Copy(a, b, 0), kDone);
  EXPECT_EQ(model_->Copy(a, a, 0), kIntoItself);
  EXPECT_EQ(Tree(), "A[x=http://x/] B[A[x=http://x/]]");
  const CBookmarkNode* copy = b->GetChild(0)->GetChild(0);
  EXPECT_NE(copy->id(), a->GetChild(0)->id());
  EXPECT_GE(copy->date_added(), before);
}

TEST_F(BookmarkModelTest, RemoveNotifiesAroundAndUnindexesTheSubtree) {
  CBookmarkNode* a = Folder(root(), u"A");
  Url(a, u"x", u"http://x/");
  Folder(a, u"sub");
  Url(a->GetChild(1), u"y", u"http://y/");
  observer_.events.clear();
  ASSERT_EQ(model_->Remove(root(), 0), kDone);
  // Removing a folder sends one pair of events for the folder itself and none for the nodes inside
  // it.
  EXPECT_EQ(observer_.events, (std::vector<std::string>{"will remove 0", "removed 0"}));
  // Holds only if the index also dropped y, which lay two levels below the removed node.
  EXPECT_FALSE(model_->HasBookmarks());
  EXPECT_EQ(Reloaded(), "");
}

// One address in several folders: the index finds the ones that stay while
// the others leave, whichever joined first, and after a change of address.
TEST_F(BookmarkModelTest, AnAddressSharedByNodesStaysFoundAsTheyLeave) {
  CBookmarkNode* a = Folder(root(), u"A");
  CBookmarkNode* b = Folder(root(), u"B");
  CBookmarkNode* c = Folder(root(), u"C");
  Url(a, u"1", u"http://shared/");
  CBookmarkNode* in_b = Url(b, u"2", u"http://shared/");
  CBookmarkNode* in_c = Url(c, u"3", u"http://shared/");
  // Asks the index afresh on each call. The comparisons are on ordered vectors, so the remaining
  // nodes must also come back in the order they joined.
  const auto found = [&] {
    std::vector<CBookmarkNode*> nodes;
    model_->GetNodesByUrl(u"http://shared/", nodes);
    return nodes;
  };
  ASSERT_EQ(model_->Remove(root(), 0), kDone);  // A, the first to join
  EXPECT_EQ(found(), (std::vector<CBookmarkNode*>{in_b, in_c}));
  // Changing the address has to take the node out of the old entry and put it under the new one;
  // the two checks below cover both halves.
  ASSERT_EQ(model_->SetUrl(in_b, u"http://moved/"), kDone);
  EXPECT_EQ(found(), (std::vector<CBookmarkNode*>{in_c}));
  EXPECT_TRUE(model_->IsBookmarked(u"http://moved/"));
  ASSERT_EQ(model_->Remove(root(), 0), kDone);  // B
  EXPECT_FALSE(model_->IsBookmarked(u"http://moved/"));
  EXPECT_EQ(found(), (std::vector<CBookmarkNode*>{in_c}));
  ASSERT_EQ(model_->Remove(root(), 0), kDone);  // C
  EXPECT_FALSE(model_->IsBookmarked(u"http://shared/"));
}

TEST_F(BookmarkModelTest, RemoveAllEmptiesTreeAndStore) {
  Url(Folder(root(), u"A"), u"x", u"http://x/");
  Url(root(), u"y", u"http://y/");
  ASSERT_EQ(model_->RemoveAll(), kDone);
  EXPECT_EQ(Tree(), "");
  EXPECT_FALSE(model_->IsBookmarked(u"http://y/"));
  EXPECT_EQ(Reloaded(), "");
}

TEST_F(BookmarkModelTest, ReorderRefusesWhatIsNotAPermutation) {
  CBookmarkNode* x = Url(root(), u"x", u"http://x/");
  CBookmarkNode* y = Url(root(), u"y", u"http://y/");
  EXPECT_EQ(model_->ReorderChildren(root(), {x}), kInvalid);
  // Has the right number of entries but names x twice and leaves out y, so comparing counts would
  // not be enough to refuse it.
  EXPECT_EQ(model_->ReorderChildren(root(), {x, x}), kInvalid);
  EXPECT_EQ(model_->ReorderChildren(root(), {y, x}), kDone);
  EXPECT_EQ(Reloaded(), "y=http://y/ x=http://x/");
}

// When a folder holds the same address on both sides, the dates decide. Equal dates (50 and 50) or
// an older import (40) keep the existing node; a newer import (60) replaces its title and date in
// place. Unknown addresses are appended, and folders are matched by title.
TEST_F(BookmarkModelTest, MergeRules) {
  CBookmarkNode* a = Folder(root(), u"A");
  Url(a, u"kept", u"http://same-date/", 50);
  Url(a, u"old", u"http://later/", 50);
  Url(a, u"newer here", u"http://earlier/", 50);

  // The source is a free-standing tree that belongs to the test, not to the model. The import must
  // leave it intact, because it is imported a second time below.
  CBookmarkNode tree(u"");
  CBookmarkNode* src = tree.Append(std::make_unique<CBookmarkNode>(u""));
  src->set_title(u"A");
  auto add = [&](const char16_t* title, const char16_t* url, int64_t date) {
    auto n = std::make_unique<CBookmarkNode>(url);
    n->set_title(title);
    n->set_date_added(date);
    src->Append(std::move(n));
  };
  add(u"ignored", u"http://same-date/", 50);
  add(u"new title", u"http://later/", 60);
  add(u"ignored too", u"http://earlier/", 40);
  add(u"added", u"http://added/", 70);
  auto tagged = std::make_unique<CBookmarkNode>(u"");
  tagged->set_title(u"Tagged");
  tagged->set_special_tag(kDiscoveryTag);
  tree.Append(std::move(tagged));

  model_->ImportNodes(&tree, u"");
  const std::string expected =
      "A[kept=http://same-date/ new title=http://later/ newer here=http://earlier/ added=http://added/] Tagged[]";
  EXPECT_EQ(Tree(), expected);
  // The node kept its position and took the imported date along with the title.
  EXPECT_EQ(a->GetChild(1)->date_added(), 60);
  EXPECT_TRUE(root()->GetChild(1)->special_tag().empty());  // tags never travel
  EXPECT_NE(root()->GetChild(1)->id(), tree.GetChild(1)->id());

  // Into a named folder that exists: no second folder.
  CBookmarkNode* imported = Folder(root(), u"Imported");
  // The new folder is empty, so nothing is in conflict and each source title arrives unchanged,
  // including the two that lost against the nodes in A.
  model_->ImportNodes(&tree, u"Imported");
  EXPECT_EQ(root()->child_count(), 3u);
  EXPECT_EQ(qvtest::DescribeChildren(*imported),
            "A[ignored=http://same-date/ new title=http://later/ ignored too=http://earlier/ added=http://added/] "
            "Tagged[]");
  // Taken as a separate step because C++ does not fix the order in which the two arguments of one
  // comparison are evaluated.
  const std::string merged = Tree();
  EXPECT_EQ(Reloaded(), merged);
}

TEST_F(BookmarkModelTest, DiscoveryFolderIsFoundByItsTagNotItsTitle) {
  Folder(root(), kDiscoveryTitle);  // a user's folder of that name, untagged
  std::u16string folder_title;
  CBookmarkNode* first = nullptr;
  // The user's folder has the title but not the tag, so it is not adopted. A tagged folder is made
  // instead, and since the plain title is taken it gets the suffix "(1)".
  ASSERT_EQ(model_->AddToDiscovery(u"x", u"http://x/", &folder_title, 7, &first), kDone);
  EXPECT_EQ(folder_title, std::u16string(kDiscoveryTitle) + u"(1)");
  EXPECT_EQ(root()->GetChild(0), first->parent());  // made at index 0
  EXPECT_EQ(first->parent()->special_tag(), kDiscoveryTag);

  // This time the tagged folder is found and reused, and its title is reported again. The pointer
  // to the new node is optional.
  ASSERT_EQ(model_->AddToDiscovery(u"y", u"http://y/", &folder_title, 8, nullptr), kDone);
  EXPECT_EQ(folder_title, std::u16string(kDiscoveryTitle) + u"(1)");
  EXPECT_EQ(model_->AddToDiscovery(u"x again", u"http://x/", &folder_title, 9, nullptr), kUrlExists);
  EXPECT_EQ(first->parent()->child_count(), 2u);

  // The tag survives the store.
  model_->Close();
  model_.reset();
  CBookmarkModel reread;
  // A second model on the same path sees only what was written to disk. The first is closed and
  // destroyed beforehand, and InitWithStore has to precede Load.
  ASSERT_TRUE(reread.InitWithStore(0, BookmarkStorePath(0)) && reread.Load());
  EXPECT_EQ(reread.GetRoot()->GetChild(0)->special_tag(), kDiscoveryTag);
  reread.Close();
}

TEST_F(BookmarkModelTest, UniqueFolderTitle) {
  Folder(root(), u"base");
  Folder(root(), u"base(1)");
  Folder(root(), u"base(3)");
  // The lowest free number wins: (1) is taken and (2) is not, though (3) is. A title that is still
  // free comes back without a suffix.
  EXPECT_EQ(CBookmarkModel::UniqueFolderTitle(*root(), u"base"), u"base(2)");
  EXPECT_EQ(CBookmarkModel::UniqueFolderTitle(*root(), u"other"), u"other");
}

TEST_F(BookmarkModelTest, SearchIsPreOrderCaseInsensitiveAndBounded) {
  CBookmarkNode* a = Folder(root(), u"Apples");
  Url(a, u"Red APPLE", u"http://red/");
  Url(root(), u"green", u"http://apple.example/");
  Url(root(), u"pear", u"http://pear/");
  std::vector<CBookmarkNode*> found;
  // Three nodes match: the folder by title, its child by title, and "green" by its address. With a
  // limit of 2 the search ends before "green", which is last in pre-order.
  model_->Search(u"apple", 2, found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], a);
  EXPECT_EQ(found[1], a->GetChild(0));
  found.clear();
  model_->Search(u"APPLE", 10, found);
  EXPECT_EQ(found.size(), 3u);
}

TEST_F(BookmarkModelTest, OperationsBeforeLoadAreRefused) {
  CBookmarkModel unloaded;
  // An unloaded model has no root to offer, so a loose node stands in as the parent. A null parent
  // would return kInvalid for a different reason.
  CBookmarkNode detached(u"");
  EXPECT_EQ(unloaded.AddFolder(&detached, 0, u"f", 1, nullptr), kInvalid);
  EXPECT_EQ(unloaded.AddUrl(&detached, 0, u"u", u"http://u/", 1, nullptr), kInvalid);
  EXPECT_FALSE(unloaded.IsLoaded());
  EXPECT_EQ(unloaded.GetRoot(), nullptr);
}

TEST_F(BookmarkModelTest, SwitchUserKeepsStoresApartAndMergesOnRequest) {
  Url(Folder(root(), u"A"), u"default's", u"http://d/");
  observer_.events.clear();
  // The flag asks for the current user's bookmarks to be merged into the store being switched to.
  // User 0's own store keeps its copy, as the switch back shows.
  model_->SwitchUser(5, true);
  EXPECT_EQ(observer_.events.back(), "switched 0>5 ok");
  EXPECT_EQ(Tree(), "A[default's=http://d/]");  // merged into user 5's empty store
  Url(root(), u"fives", u"http://5/");

  model_->SwitchUser(5, true);  // nothing changes, observers still told
  EXPECT_EQ(observer_.events.back(), "switched 5>5 ok");

  // Returns to user 0. The bookmark added under user 5 must be missing here and present again
  // after the next switch.
  model_->ResetUser();
  EXPECT_EQ(Tree(), "A[default's=http://d/]");
  EXPECT_FALSE(model_->IsBookmarked(u"http://5/"));
  model_->SwitchUser(5, false);
  EXPECT_EQ(Tree(), "A[default's=http://d/] fives=http://5/");
  // The model is closed and destroyed before both stores are read directly from their paths.
  model_->Close();
  model_.reset();
  EXPECT_EQ(qvtest::StoredTree(BookmarkStorePath(5), 5), "A[default's=http://d/] fives=http://5/");
  EXPECT_EQ(qvtest::StoredTree(BookmarkStorePath(0)), "A[default's=http://d/]");
}

TEST_F(BookmarkModelTest, HtmlExportImportsBackIntoAFolder) {
  // Quotes, angle brackets and an ampersand have a meaning in HTML, so they come back unchanged
  // only if export and import agree on escaping.
  Url(Folder(root(), u"A"), u"<a&b>", u"http://x/?a=\"1\"");
  Url(root(), u"y", u"http://y/");
  const std::u16string file = text::FromUtf8(env_.root()) + u"/export.html";
  model_->ExportHtmlFile(file);
  model_->ImportHtmlFile(file, u"Imported", u"test");
  // A missing file is reported through the observer and leaves the tree as it was, with no second
  // "Imported" folder.
  model_->ImportHtmlFile(file + u".missing", u"Imported", u"test");
  EXPECT_EQ(observer_.events.back(), "imported failed");
  EXPECT_EQ(Tree(), "A[<a&b>=http://x/?a=\"1\"] y=http://y/ Imported[A[<a&b>=http://x/?a=\"1\"] y=http://y/]");
  // Export does not create missing folders on the way to the file.
  model_->ExportHtmlFile(text::FromUtf8(env_.root()) + u"/no/such/folder/x.html");
  EXPECT_EQ(observer_.events.back(), "exported failed");
}

TEST_F(BookmarkModelTest, AnExportThatCannotBeWrittenKeepsThePreviousFile) {
  const std::u16string folder = text::FromUtf8(env_.MakeFolder("exports"));
  const std::u16string file = folder + u"/export.html";
  Url(root(), u"old", u"http://old/");
  model_->ExportHtmlFile(file);
  ASSERT_EQ(observer_.events.back(), "exported ok");
  const auto before = platform::ReadWholeFile(file);
  ASSERT_TRUE(before);
  for (int i = 0; i < 50; ++i) {
    const std::u16string n = text::FromAscii(std::to_string(i));
    Url(root(), u"new " + n, u"http://new/" + n);
  }
  {
    // The disk fills while the new file is written.
    qvtest::FileSizeLimit limit(before->size() + 100);
    model_->ExportHtmlFile(file);
  }
  EXPECT_EQ(observer_.events.back(), "exported failed");
  // Compares the whole content, so a file that was truncated or partly overwritten would show.
  EXPECT_EQ(platform::ReadWholeFile(file), before);
  // Nothing of the failed attempt is left beside it.
  const auto entries = platform::ListDirectory(folder);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"export.html");
}

// Writes a store whose folders form one chain `depth` deep, with a bookmark
// at its end, as another writer can (the model's depth limit is its own).
void WriteDeepStore(const std::u16string& path, size_t depth) {
  auto op = vuzurur::CreateDBSyncOperator();
  ASSERT_TRUE(op->Open(path, Sync::BookmarkStorePassword(), 0));
  ASSERT_TRUE(op->Execute(Sync::ItemTableCreateSql()));
  // One transaction covers the whole chain, so tens of thousands of rows do not each need a
  // commit.
  ASSERT_TRUE(op->BeginTransaction());
  // Builds a 32-character id by padding the decimal number with 'a' on the left: 12 becomes thirty
  // 'a's and "12". Decimal digits and 'a' are both valid in hexadecimal, and different numbers
  // give different ids.
  auto id = [](size_t i) {
    std::string hex = std::to_string(i);
    hex.insert(0, 32 - hex.size(), 'a');
    return text::FromAscii(hex);
  };
  // The upper bound is inclusive: rows 0 to depth - 1 are the folders and row `depth` is the
  // bookmark, so depth 30000 writes 30001 rows.
  for (size_t i = 0; i <= depth; ++i) {
    const bool leaf = i == depth;
    sw::sync::Data data;
    data.mutable_bookmark()->set_title(leaf ? "leaf" : "f");
    data.mutable_bookmark()->set_url(leaf ? "http://leaf.example/" : "");
    data.mutable_bookmark()->set_special_tag("");
    // The second value is the parent: the root for row 0, otherwise the row before, which is what
    // forms the chain. The serialised message goes in as a hexadecimal blob literal.
    const std::u16string sql = text::Format(
        u"INSERT INTO Item VALUES ('%s', '%s', '01', %d, X'%s', 0, 0, 0, 0, 100, 100, '%s', '%s', 0);", id(i),
        i == 0 ? CBookmarkNode::kRootId : id(i - 1), leaf ? 0 : 1, text::BytesToHex16(data.SerializeAsString()),
        id(0), id(0));
    ASSERT_TRUE(op->Execute(sql));
  }
  ASSERT_TRUE(op->Commit());
  op->Close();
}

// Loads the deep store on a thread with a small, fixed stack. One MiB over 30000 levels leaves
// about 34 bytes a level, so code that recurses once per level cannot fit. A raw pthread is used
// because std::thread has no way to set the stack size.
TEST(BookmarkModelDeepStore, AStoreNestedFarDeeperThanTheStackLoadsOnTheProductsStack) {
  qvtest::TempEnvironment env;
  constexpr size_t kDepth = 30000;
  const std::u16string store = text::FromUtf8(env.MakeFolder("deep")) + u"/bookmark.db";
  WriteDeepStore(store, kDepth);
  // The product's 32-bit main thread has a stack of 1 MiB.
#ifdef QV_UNDER_SANITIZER
  constexpr size_t kStack = size_t{16} << 20;
#else
  constexpr size_t kStack = size_t{1} << 20;
#endif
  // Carries the input to the thread and the results back. It lives on this function's stack, which
  // is valid because the thread is joined before the function returns, and the results are read
  // only after that join.
  struct Outcome {
    const std::u16string* store;
    bool loaded = false;
    size_t depth = 0;
    bool leaf = false;
  } outcome{&store};
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
  pthread_t thread;
  // Captures nothing, so that it converts to the plain function pointer pthread_create takes. The
  // model is built, loaded, closed and destroyed in here, so teardown has to fit the small stack
  // too.
  auto run = [](void* arg) -> void* {
    auto* out = static_cast<Outcome*>(arg);
    CBookmarkModel model;
    out->loaded = model.InitWithStore(0, *out->store) && model.Load();
    const CBookmarkNode* n = model.GetRoot();
    // Walks down in a loop for as long as a node has a single child that is a folder. If there is
    // no root, the depth stays 0 and `leaf` false.
    while (n && n->child_count() == 1 && n->GetChild(0)->is_folder()) {
      n = n->GetChild(0);
      ++out->depth;
    }
    out->leaf = n && n->child_count() == 1 && n->GetChild(0)->url() == u"http://leaf.example/";
    model.Close();
    return nullptr;
  };
  // Returning on failure matters here: without a started thread there is nothing to join.
  ASSERT_EQ(pthread_create(&thread, &attr, run, &outcome), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(outcome.loaded);
  EXPECT_EQ(outcome.depth, kDepth);
  EXPECT_TRUE(outcome.leaf);
}

TEST_F(BookmarkModelTest, DefaultUserStoreImportsIntoAnotherUser) {
  Url(Folder(root(), u"A"), u"x", u"http://x/");
  // Switches without merging, so user 7 starts without A and the import below is the only way it
  // can arrive.
  model_->SwitchUser(7, false);
  Url(root(), u"sevens", u"http://7/");
  model_->ImportDefaultUserStore(u"From default", u"store");
  EXPECT_EQ(Tree(), "sevens=http://7/ From default[A[x=http://x/]]");
}

TEST(BookmarkModelProcess, MigratedTreeOnlyForTheDefaultUserAndModelRebuilds) {
  qvtest::TempEnvironment env;
  settings::ISetting* common_settings = settings::GetCommonSettingObject();
  ASSERT_NE(common_settings, nullptr);
  // Cleared first, so that finding it true later shows that the import set it.
  common_settings->SetBool(u"trellum.bookmark_done", false);

  CBookmarkNode tree(u"");
  auto n = std::make_unique<CBookmarkNode>(u"http://m/");
  n->set_title(u"m");
  tree.Append(std::move(n));
  // A refused user must not even get a store file, hence the check that follows.
  EXPECT_FALSE(ImportMigratedTree(5, &tree));
  EXPECT_FALSE(platform::FileExists(BookmarkStorePath(5)));
  EXPECT_TRUE(ImportMigratedTree(0, &tree));
  bool done = false;
  EXPECT_TRUE(common_settings->GetBool(u"trellum.bookmark_done", &done) && done);

  IBookmarkModel* first = GetBookmarkModel();
  EXPECT_TRUE(first->IsBookmarked(u"http://m/"));
  // Ends the life of the shared model, so `first` must not be used from here on. The next
  // GetBookmarkModel() builds a new one, which finds the bookmark in the store.
  DestroyBookmarkModel();
  IBookmarkModel* second = GetBookmarkModel();  // built, initialised and loaded again
  EXPECT_TRUE(second->IsLoaded());
  EXPECT_TRUE(second->IsBookmarked(u"http://m/"));
  DestroyBookmarkModel();
  // Comes after the shared model is destroyed, so the file is no longer in use by it.
  EXPECT_TRUE(DeleteBookmarkStore(0));
  EXPECT_FALSE(platform::FileExists(BookmarkStorePath(0)));
  EXPECT_TRUE(DeleteBookmarkStore(0));  // nothing there: still true
}

}  // namespace
}  // namespace Bookmarks

// With a trace consumer listening, construction and Init leave their records
// in order, with their tags; without one, nothing is written.
TEST(BookmarkModelTrace, ConstructionAndInitAreTracedOnlyWhileAConsumerListens) {
  qvtest::TempEnvironment env;
  const std::string trace_file = env.MakeFolder("trace") + "/trace.txt";
  {
    // Runs before the variable is set, so the file's absence can be checked. The later model in
    // the same process must still be traced, so the answer for this one may not be kept for good.
    Bookmarks::CBookmarkModel silent;
    silent.Init();
  }
  EXPECT_FALSE(platform::FileExists(text::FromUtf8(trace_file)));

  ::setenv("QV_TRACE_FILE", trace_file.c_str(), 1);
  {
    Bookmarks::CBookmarkModel model;
    model.Init();
  }
  ::unsetenv("QV_TRACE_FILE");
  const auto content = platform::ReadWholeFile(text::FromUtf8(trace_file));
  ASSERT_TRUE(content.has_value());
  std::vector<std::string> messages;
  size_t start = 0;
  // Takes one record per newline and starts the next search just behind it. Text after the last
  // newline would not be looked at.
  for (size_t end; (end = content->find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string record = content->substr(start, end - start);
    // A store operation that took 100 ms or more (opening it derives its key)
    // leaves a timed record of its own.
    if (record.rfind("FileThread InfoPoint ", 0) == 0 && record.find(") #Sync::CLocalSyncer::") != std::string::npos) {
      continue;
    }
    EXPECT_EQ(record.rfind("ProcessStart InfoPoint ", 0), 0u) << record;
    const size_t ui = record.find(") [UI] ");
    ASSERT_NE(ui, std::string::npos) << record;
    // The marker ") [UI] " is 7 characters long, so this keeps only the message behind it.
    messages.push_back(record.substr(ui + 7));
  }
  // The order shows the nesting: the adapter is constructed inside the model's constructor, and
  // the sync model inside the adapter's. A missing, extra or reordered record fails the
  // comparison.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Enter CBookmarkModel constructor", "Enter CBookmarkSyncAdapter constructor",
                          "Enter CBookmarkSyncModel constructor", "leave CBookmarkSyncAdapter constructor",
                          "leave CBookmarkModel constructor", "Enter CBookmarkModel init"}));
}
