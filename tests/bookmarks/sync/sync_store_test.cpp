// The bookmark store end to end: a stand-in bookmark model drives the
// adapter, which writes a real encrypted bookmark.db; rows are read back with
// a connection of their own.
#include <gtest/gtest.h>
#include <pthread.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bookmarks/sync/bookmark_sync_model.h"
#include "bookmarks/sync/fake_bookmark_model.h"
#include "bookmarks/sync/local_syncer.h"
#include "bookmarks/sync/store_fixture.h"
#include "bookmarks/sync/store_password.h"
#include "dbaccess/db_sync_operator.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "settings/default_settings.h"
#include "settings/setting_manager.h"
#include "support/sanitizers.h"
#include "support/temp_environment.h"

namespace qvtest {
namespace {

struct RecordedTask {
  uint64_t number = 0;
  bool ok = false;
  std::vector<std::u16string> ids;
  std::vector<int> deleted;
  bool is_delete = false;
};

class SyncStoreTest : public StoreTest {
 protected:
  // A model on the test's store (user 0 unless told), tasks recorded.
  FakeBookmarkModel& Open(uint64_t user = 0, const std::u16string& path = u"") {
    model_ = std::make_unique<FakeBookmarkModel>();
    Record(*model_);
    open_result_ = model_->Open(path.empty() ? store() : path, user);
    return *model_;
  }
  void Record(FakeBookmarkModel& model) {
    model.adapter().bookmark_sync_model().local_syncer().SetTaskObserver(
        [this](const Sync::CLocalSyncer::SyncTask& task, bool ok) {
          RecordedTask t;
          t.number = task.number;
          t.ok = ok;
          for (const auto& e : task.entries) {
            t.ids.push_back(e.node_id);
            t.deleted.push_back(e.deleted ? 1 : 0);
            t.is_delete = e.kind == Sync::CLocalSyncer::SyncTask::Kind::kDelete;
          }
          tasks_.push_back(t);
        });
  }
  std::vector<RecordedTask> WriteTasks() const {
    std::vector<RecordedTask> out;
    for (const RecordedTask& t : tasks_) {
      if (!t.is_delete) out.push_back(t);
    }
    return out;
  }

  std::unique_ptr<FakeBookmarkModel> model_;
  bool open_result_ = false;
  std::vector<RecordedTask> tasks_;
};

// ---- Writing changes.

TEST_F(SyncStoreTest, AppendedChildrenTakeIncreasingPositionsOneTransactionEach) {
  FakeBookmarkModel& m = Open();
  ASSERT_TRUE(open_result_);
  CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
  m.AddUrl(f, 0, u"a", u"http://a.example/", 1001, Id("a"));
  m.AddUrl(f, 1, u"b", u"http://b.example/", 1002, Id("b"));
  m.AddUrl(f, 2, u"c", u"http://c.example/", 1003, Id("c"));
  m.AddUrl(f, 1, u"ab", u"http://ab.example/", 1004, Id("ab"));  // between a [01] and b [02]

  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(FindRow(rows, "f")->position, u"01");
  EXPECT_EQ(FindRow(rows, "f")->parent_id, Sync::kRootId);
  EXPECT_EQ(FindRow(rows, "a")->position, u"01");
  EXPECT_EQ(FindRow(rows, "b")->position, u"02");
  EXPECT_EQ(FindRow(rows, "c")->position, u"03");
  EXPECT_EQ(FindRow(rows, "ab")->position, u"0180");
  EXPECT_EQ(FindRow(rows, "a")->parent_id, Id("f"));
  EXPECT_EQ(FindRow(rows, "a")->url, u"http://a.example/");
  EXPECT_EQ(FindRow(rows, "a")->client_create_time, 1001);
  EXPECT_EQ(FindRow(rows, "f")->type, 1);
  EXPECT_EQ(FindRow(rows, "a")->type, 0);
  // One task per change.
  const auto tasks = WriteTasks();
  ASSERT_EQ(tasks.size(), 5u);
  for (const auto& t : tasks) EXPECT_EQ(t.ids.size(), 1u);
  for (size_t i = 1; i < tasks.size(); ++i) EXPECT_GT(tasks[i].number, tasks[i - 1].number);
}

TEST_F(SyncStoreTest, AddingBeforeAFirstChildAtPosition05StoresPosition02) {
  WriteRows({Row("f", "", "01", u"f"), Row("a", "f", "05", u"a", u"http://a.example/")});
  FakeBookmarkModel& m = Open();
  ASSERT_EQ(m.Describe(), "f[a]");
  m.AddUrl(m.FindByTitle(u"f"), 0, u"n", u"http://n.example/", 1000, Id("n"));
  EXPECT_EQ(FindRow(Rows(), "n")->position, u"02");
  // Reloaded in a new model, the order holds.
  model_.reset();
  EXPECT_EQ(Open().Describe(), "f[n a]");
}

TEST_F(SyncStoreTest, AddingAfterASiblingAtOrPastFFStoresALongerPosition) {
  // Rows another writer stored at [FF] and past it: a node appended after
  // them reaches the store, after them in order.
  struct Case {
    const char* last;  // position of the last stored sibling
    const char16_t* want;
  };
  const Case cases[] = {{"ff", u"ff01"}, {"ff05", u"ff06"}, {"ffff", u"ffff01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last);
    const std::u16string path = OtherPath(std::string("after") + c.last + ".db");
    WriteRows({Row("f", "", "01", u"f"), Row("a", "f", "05", u"a", u"http://a.example/"),
               Row("z", "f", c.last, u"z", u"http://z.example/")},
              path);
    FakeBookmarkModel& m = Open(0, path);
    ASSERT_EQ(m.Describe(), "f[a z]");
    m.AddUrl(m.FindByTitle(u"f"), 2, u"n", u"http://n.example/", 1000, Id("n"));
    const auto rows = Rows(path);
    ASSERT_NE(FindRow(rows, "n"), nullptr);
    EXPECT_EQ(FindRow(rows, "n")->position, c.want);
    model_.reset();
    EXPECT_EQ(Open(0, path).Describe(), "f[a z n]");
  }
}

TEST_F(SyncStoreTest, RemovingAFolderWritesChildrenFirstInOneTransaction) {
  // User 7 keeps tombstones (their upload is pending); user 0 drops them
  // once written.
  for (uint64_t user : {uint64_t{7}, uint64_t{0}}) {
    SCOPED_TRACE(user);
    tasks_.clear();
    const std::u16string path = OtherPath("remove" + std::to_string(user) + ".db");
    FakeBookmarkModel& m = Open(user, path);
    CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
    m.AddUrl(f, 0, u"a", u"http://a.example/", 1000, Id("a"));
    m.AddUrl(f, 1, u"b", u"http://b.example/", 1000, Id("b"));
    m.AddUrl(m.root(), 1, u"keep", u"http://keep.example/", 1000, Id("keep"));
    tasks_.clear();
    m.Remove(m.root(), 0);

    const auto writes = WriteTasks();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].ok);
    EXPECT_EQ(writes[0].ids, (std::vector<std::u16string>{Id("b"), Id("a"), Id("f")}));
    EXPECT_EQ(writes[0].deleted, (std::vector<int>{1, 1, 1}));

    const auto rows = Rows(path);
    if (user == 0) {
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].id, Id("keep"));
    } else {
      ASSERT_EQ(rows.size(), 4u);
      for (const char* name : {"f", "a", "b"}) {
        EXPECT_EQ(FindRow(rows, name)->deleted, 1) << name;
        EXPECT_EQ(FindRow(rows, name)->cloud_sync_status, 1) << name;
      }
    }
    model_.reset();
  }
}

TEST_F(SyncStoreTest, ReorderingThreeChildrenWritesPositions010203InOneTransaction) {
  FakeBookmarkModel& m = Open();
  CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
  CBookmarkNode* a = m.AddUrl(f, 0, u"a", u"http://a.example/", 1000, Id("a"));
  CBookmarkNode* b = m.AddUrl(f, 0, u"b", u"http://b.example/", 1000, Id("b"));  // before a
  CBookmarkNode* c = m.AddUrl(f, 1, u"c", u"http://c.example/", 1000, Id("c"));  // between b and a
  tasks_.clear();
  m.Reorder(f, {c, a, b});
  const auto writes = WriteTasks();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].ids, (std::vector<std::u16string>{Id("c"), Id("a"), Id("b")}));
  const auto rows = Rows();
  EXPECT_EQ(FindRow(rows, "c")->position, u"01");
  EXPECT_EQ(FindRow(rows, "a")->position, u"02");
  EXPECT_EQ(FindRow(rows, "b")->position, u"03");
}

TEST_F(SyncStoreTest, ChangesAndMovesRewriteTheRow) {
  FakeBookmarkModel& m = Open();
  CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
  CBookmarkNode* g = m.AddFolder(m.root(), 1, u"g", 1000, Id("g"));
  CBookmarkNode* a = m.AddUrl(f, 0, u"a", u"http://a.example/", 1000, Id("a"));
  m.AddUrl(g, 0, u"x", u"http://x.example/", 1000, Id("x"));
  m.SetTitle(a, u"renamed");
  m.Move(a, g, 1);
  const auto rows = Rows();
  const StoreRow* row = FindRow(rows, "a");
  EXPECT_EQ(row->title, u"renamed");
  EXPECT_EQ(row->parent_id, Id("g"));
  EXPECT_EQ(row->position, u"02");
  EXPECT_EQ(row->update_guid, m.adapter().bookmark_sync_model().guid());
  EXPECT_GE(row->client_update_time, 1000);
  model_.reset();
  EXPECT_EQ(Open().Describe(), "f[] g[x renamed]");
}

// A new node is inserted without a look-up; when another writer has put a
// row of the same id into the store meanwhile, the row is updated instead.
TEST_F(SyncStoreTest, ANewNodeWhoseRowAnotherWriterAddedUpdatesThatRow) {
  FakeBookmarkModel& m = Open();
  ASSERT_TRUE(open_result_);
  WriteRows({Row("x", "", "07", u"theirs", u"http://theirs.example/")});
  m.AddUrl(m.root(), 0, u"ours", u"http://ours.example/", 1000, Id("x"));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, u"ours");
  EXPECT_EQ(rows[0].url, u"http://ours.example/");
  EXPECT_EQ(rows[0].position, u"01");
  const auto writes = WriteTasks();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].ok);
  EXPECT_FALSE(m.adapter().bookmark_sync_model().local_syncer().has_pending());
}

TEST_F(SyncStoreTest, ChangesThatWouldDuplicateAKeyAreDropped) {
  FakeBookmarkModel& m = Open();
  CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
  m.AddUrl(f, 0, u"a", u"http://same.example/", 1000, Id("a"));
  // The model would refuse these; the store must not take them either.
  m.AddUrl(f, 1, u"b", u"http://same.example/", 1000, Id("b"));
  CBookmarkNode* c = m.AddUrl(f, 1, u"c", u"http://c.example/", 1000, Id("c"));
  c->fields.url = u"http://same.example/";
  m.adapter().OnNodeChanged(*c);
  // A folder and a bookmark with the same text do not conflict.
  m.AddFolder(f, 2, u"http://same.example/", 1000, Id("d"));
  const auto rows = Rows();
  EXPECT_EQ(FindRow(rows, "b"), nullptr);
  ASSERT_NE(FindRow(rows, "c"), nullptr);
  EXPECT_EQ(FindRow(rows, "c")->url, u"http://c.example/");
  EXPECT_NE(FindRow(rows, "d"), nullptr);
}

TEST_F(SyncStoreTest, RowsEqualThoseOfTheTextStatementAndTitlesOnlyTravelInTheBlob) {
  FakeBookmarkModel& m = Open();
  const std::u16string title = u"\u4e66\u7b7e 'quoted' \u00e9\U0001F600";
  CBookmarkNode* node = m.AddUrl(m.root(), 0, title, u"http://x.example/?q='1'", 1000, Id("t"));
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].title, title);
  // The data column is a blob holding the UTF-8 title; no other column does.
  const std::string utf8 = text::ToUtf8(title);
  EXPECT_NE(rows[0].data.find(utf8), std::string::npos);
  EXPECT_EQ(rows[0].quoted.rfind("X'", std::string::npos) != std::string::npos, true);
  EXPECT_EQ(rows[0].quoted.find(utf8), std::string::npos);

  // The same row written with the text statement (blob as X'…') is identical
  // in every value and type.
  WriteRows(rows, OtherPath("text.db"));
  auto again = Rows(OtherPath("text.db"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].quoted, rows[0].quoted);

  // Rewriting an existing row: the same as the text statement replacing it.
  m.SetTitle(node, u"second \u00fc");
  const auto changed = Rows();
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].title, u"second \u00fc");
  WriteRows(changed, OtherPath("text.db"));
  again = Rows(OtherPath("text.db"));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].quoted, changed[0].quoted);
}

TEST_F(SyncStoreTest, GroupedChangesAreWrittenAsOneTaskWithTheSameRows) {
  auto build = [](FakeBookmarkModel& m) {
    CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
    m.AddUrl(f, 0, u"a", u"http://a.example/", 1001, Id("a"));
    CBookmarkNode* b = m.AddUrl(f, 1, u"b", u"http://b.example/", 1002, Id("b"));
    m.AddUrl(f, 2, u"c", u"http://c.example/", 1003, Id("c"));
    m.Remove(f, 2);
    m.Move(b, m.root(), 1);
  };
  FakeBookmarkModel& single = Open(0, OtherPath("single.db"));
  build(single);
  model_.reset();
  const auto single_rows = Rows(OtherPath("single.db"));

  tasks_.clear();
  FakeBookmarkModel& grouped = Open();
  tasks_.clear();
  grouped.BeginExtensive();
  build(grouped);
  EXPECT_TRUE(WriteTasks().empty());
  grouped.EndExtensive();
  const auto writes = WriteTasks();
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].ok);
  const auto grouped_rows = Rows();
  ASSERT_EQ(grouped_rows.size(), single_rows.size());
  for (size_t i = 0; i < single_rows.size(); ++i) {
    EXPECT_EQ(grouped_rows[i].quoted_stable, single_rows[i].quoted_stable) << i;
  }
}

TEST_F(SyncStoreTest, CloseWritesGatheredChangesBeforeTheStoreCloses) {
  FakeBookmarkModel& m = Open();
  m.BeginExtensive();
  m.AddUrl(m.root(), 0, u"a", u"http://a.example/", 1000, Id("a"));
  EXPECT_TRUE(m.adapter().Close());
  EXPECT_NE(FindRow(Rows(), "a"), nullptr);
}

TEST_F(SyncStoreTest, AFailedWriteStaysPendingAndGoesOutWithTheNextFlush) {
  FakeBookmarkModel& m = Open();
  m.AddUrl(m.root(), 0, u"a", u"http://a.example/", 1000, Id("a"));
  // Another writer drops the table under the open store: the next write fails.
  Exec(u"DROP TABLE Item;");
  m.AddUrl(m.root(), 1, u"b", u"http://b.example/", 1000, Id("b"));
  ASSERT_FALSE(tasks_.back().ok);
  Sync::CSyncNode* b = m.adapter().bookmark_sync_model().FindNode(Id("b"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->local_sync_status, 1);

  Exec(Sync::ItemTableCreateSql());
  m.AddUrl(m.root(), 2, u"c", u"http://c.example/", 1000, Id("c"));
  ASSERT_TRUE(tasks_.back().ok);
  EXPECT_EQ(tasks_.back().ids, (std::vector<std::u16string>{Id("b"), Id("c")}));
  EXPECT_EQ(b->local_sync_status, 0);
  const auto rows = Rows();
  EXPECT_NE(FindRow(rows, "b"), nullptr);
  EXPECT_NE(FindRow(rows, "c"), nullptr);
}

// ---- Loading and repairs.

struct LoadCase {
  const char* name;
  std::vector<StoreRow> rows;
  std::string want_tree;
  // name -> expected parent name ("" = top level) in the store afterwards
  std::vector<std::pair<std::string, std::string>> want_parents;
};

TEST_F(SyncStoreTest, LoadRepairsInconsistentRowsAndWritesThemBack) {
  const LoadCase cases[] = {
      {"parent is a bookmark",
       {Row("u", "", "01", u"u", u"http://u.example/"), Row("c", "u", "01", u"c", u"http://c.example/")},
       "u c",
       {{"c", ""}}},
      {"parent missing",
       {Row("f", "", "01", u"f"), Row("o", "gone", "01", u"o", u"http://o.example/")},
       "f[] o",
       {{"o", ""}}},
      {"parents in a loop",
       {Row("x", "y", "01", u"x"), Row("y", "x", "01", u"y"), Row("z", "x", "02", u"z", u"http://z.example/")},
       "x[y[] z]",
       {{"x", ""}, {"y", "x"}, {"z", "x"}}},
      {"deleted parent of a live child is revived",
       {Row("d", "", "01", u"d", u"", 100, /*deleted=*/1), Row("k", "d", "01", u"k", u"http://k.example/")},
       "d[k]",
       {{"d", ""}, {"k", "d"}}},
      // A row carrying the root's own id: the load ends (it ran forever,
      // walking the top level as that row's children again and again).
      {"a row carrying the root's id",
       {Row("f", "", "01", u"f"), [] {
          StoreRow row = Row("z", "", "02", u"z", u"http://z.example/");
          row.id = Sync::kRootId;
          return row;
        }()},
       "f[] z",
       {{"f", ""}}},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = OtherPath(std::string("load") + std::to_string(&c - cases) + ".db");
    WriteRows(c.rows, path);
    {
      FakeBookmarkModel& m = Open(0, path);
      EXPECT_TRUE(open_result_);
      EXPECT_EQ(m.Describe(), c.want_tree);
      EXPECT_EQ(m.tree_built_calls, 1);
      EXPECT_EQ(m.load_complete_calls, 1);
      model_.reset();
    }
    const auto rows = Rows(path);
    for (const auto& [name, parent] : c.want_parents) {
      const StoreRow* row = FindRow(rows, name);
      ASSERT_NE(row, nullptr) << name;
      EXPECT_EQ(row->parent_id, parent.empty() ? std::u16string(Sync::kRootId) : Id(parent)) << name;
      EXPECT_EQ(row->deleted, 0) << name;
    }
  }
}

TEST_F(SyncStoreTest, DuplicateUrlsKeepTheLaterChangeAndEqualTimesTheGreaterId) {
  // User 7: the duplicates stay as tombstones (upload pending) and show what was written.
  WriteRows({Row("f", "", "01", u"f"), Row("a1", "f", "01", u"a", u"http://dup.example/", 300),
             Row("a2", "f", "02", u"a", u"http://dup.example/", 200),
             Row("b1", "f", "03", u"b", u"http://tie.example/", 100),
             Row("b2", "f", "04", u"b", u"http://tie.example/", 100)});
  FakeBookmarkModel& m = Open(7);
  EXPECT_EQ(m.Describe(), "f[a b]");
  model_.reset();
  auto rows = Rows();
  EXPECT_EQ(FindRow(rows, "a1")->deleted, 0);
  EXPECT_EQ(FindRow(rows, "a2")->deleted, 1);
  EXPECT_EQ(FindRow(rows, "b1")->deleted, 1);  // Id("b1") < Id("b2")
  EXPECT_EQ(FindRow(rows, "b2")->deleted, 0);
  EXPECT_EQ(FindRow(rows, "a2")->cloud_sync_status, 1);

  // User 0: written as tombstones, then dropped from the store.
  WriteRows({Row("a1", "f", "01", u"a", u"http://dup.example/", 300),
             Row("a2", "f", "02", u"a", u"http://dup.example/", 200, 0, 0)},
            OtherPath("zero.db"));
  Open(0, OtherPath("zero.db"));
  model_.reset();
  rows = Rows(OtherPath("zero.db"));
  EXPECT_EQ(FindRow(rows, "a2"), nullptr);
  EXPECT_NE(FindRow(rows, "a1"), nullptr);
}

// Of two loaded rows with one address, the one dropped may be the one its
// key was first listed for, or not: either way the address stays taken by the
// one that stays.
TEST_F(SyncStoreTest, ADroppedDuplicateLeavesItsAddressTakenByTheOneThatStays) {
  for (const bool dropped_listed_first : {true, false}) {
    SCOPED_TRACE(dropped_listed_first);
    const std::u16string path = OtherPath(dropped_listed_first ? "first.db" : "second.db");
    std::vector<StoreRow> rows{Row("f", "", "01", u"f"),
                               Row("old", "f", "01", u"a", u"http://dup.example/", 200, 0, 0),
                               Row("new", "f", "02", u"a", u"http://dup.example/", 300)};
    if (!dropped_listed_first) std::swap(rows[1], rows[2]);
    WriteRows(rows, path);
    FakeBookmarkModel& m = Open(0, path);
    CBookmarkNode* f = m.FindByTitle(u"f");
    ASSERT_NE(f, nullptr);
    m.AddUrl(f, 1, u"b", u"http://dup.example/", 1000, Id("b"));
    model_.reset();
    const auto stored = Rows(path);
    EXPECT_EQ(FindRow(stored, "old"), nullptr);
    EXPECT_NE(FindRow(stored, "new"), nullptr);
    EXPECT_EQ(FindRow(stored, "b"), nullptr) << "a second row for a taken address";
  }
}

TEST_F(SyncStoreTest, DuplicateFoldersMergeIntoTheOldest) {
  WriteRows({Row("f1", "", "01", u"f", u"", 100), Row("f2", "", "02", u"f", u"", 200),
             Row("a", "f1", "01", u"a", u"http://a.example/"), Row("b", "f2", "01", u"b", u"http://b.example/"),
             Row("c", "f2", "02", u"c", u"http://a.example/", 50)});
  FakeBookmarkModel& m = Open();
  // b and c move into f1 after a; c then duplicates a's URL there and, changed
  // earlier, goes.
  EXPECT_EQ(m.Describe(), "f[a b]");
  model_.reset();
  const auto rows = Rows();
  EXPECT_EQ(FindRow(rows, "f2"), nullptr);
  EXPECT_EQ(FindRow(rows, "b")->parent_id, Id("f1"));
  EXPECT_EQ(FindRow(rows, "b")->position, u"02");
}

TEST_F(SyncStoreTest, EqualPositionsSpreadBetweenTheFirstAndTheNextSibling) {
  WriteRows({Row("f", "", "01", u"f"), Row("a", "f", "05", u"a", u"http://a.example/", 100),
             Row("b", "f", "05", u"b", u"http://b.example/", 100),
             Row("c", "f", "05", u"c", u"http://c.example/", 50),
             Row("d", "f", "09", u"d", u"http://d.example/", 100)});
  FakeBookmarkModel& m = Open();
  // Order by update time, then id: c (50), a, b.
  EXPECT_EQ(m.Describe(), "f[c a b d]");
  model_.reset();
  const auto rows = Rows();
  EXPECT_EQ(FindRow(rows, "c")->position, u"05");
  EXPECT_EQ(FindRow(rows, "a")->position, u"07");
  EXPECT_EQ(FindRow(rows, "b")->position, u"08");
}

TEST_F(SyncStoreTest, TombstonesAreDroppedAtLoadUnlessAnUploadIsPending) {
  WriteRows({Row("t", "", "01", u"t", u"http://t.example/", 100, 1, 0),
             Row("p", "", "02", u"p", u"http://p.example/", 100, 1, 1),
             Row("l", "", "03", u"l", u"http://l.example/")});
  FakeBookmarkModel& m = Open();
  EXPECT_EQ(m.Describe(), "l");
  model_.reset();
  const auto rows = Rows();
  EXPECT_EQ(FindRow(rows, "t"), nullptr);
  ASSERT_NE(FindRow(rows, "p"), nullptr);
  EXPECT_EQ(FindRow(rows, "p")->deleted, 1);
}

// ---- Deep stores.

// The folders of the chain that starts at `top`, each the only folder child
// of the one before; the bookmark at the chain's end in `leaf`.
size_t ChainLength(const CBookmarkNode* top, const CBookmarkNode** leaf) {
  size_t length = 0;
  const CBookmarkNode* n = top;
  *leaf = nullptr;
  while (n && n->is_folder()) {
    ++length;
    const CBookmarkNode* next = nullptr;
    for (const auto& c : n->children) {
      if (c->is_folder()) next = c.get();
      else *leaf = c.get();
    }
    n = next;
  }
  return length;
}

// Runs `body` on a thread with a stack of the product's size (1 MiB, the
// default of its 32-bit main thread), so that a walk that takes stack per
// level fails at a depth a test builds quickly.
void RunOnProductStack(const std::function<void()>& body) {
#ifdef QV_UNDER_SANITIZER
  constexpr size_t kStack = size_t{16} << 20;  // sanitizers' frames are far larger
#else
  constexpr size_t kStack = size_t{1} << 20;
#endif
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, kStack), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&body)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST_F(SyncStoreTest, AStoreNestedFarDeeperThanTheStackLoadsRebuildsDumpsAndRemoves) {
  // Another writer (or a damaged store) can nest folders without the model's
  // depth limit; every walk over such a store must hold.
  constexpr size_t kDepth = 50000;
  auto name = [](size_t i) { return "d" + std::to_string(i); };
  std::vector<StoreRow> rows;
  rows.reserve(kDepth + 2);
  rows.push_back(Row("top", "", "02", u"top", u"http://top.example/"));
  for (size_t i = 0; i < kDepth; ++i) rows.push_back(Row(name(i), i == 0 ? "" : name(i - 1), "01", u"f"));
  rows.push_back(Row("leaf", name(kDepth - 1), "01", u"leaf", u"http://leaf.example/"));
  WriteRows(rows);

  RunOnProductStack([&] {
    // A signed-in user: tombstones stay for their upload, so the removal
    // below is one write.
    FakeBookmarkModel& m = Open(7);
    ASSERT_TRUE(open_result_);
    ASSERT_EQ(m.root()->children.size(), 2u);
    const CBookmarkNode* leaf = nullptr;
    EXPECT_EQ(ChainLength(m.root()->child(0), &leaf), kDepth);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(leaf->fields.url, u"http://leaf.example/");
    EXPECT_EQ(m.root()->child(1)->fields.title, u"top");

    // The rebuild keeps the model's own nodes.
    const CBookmarkNode* first = m.root()->child(0);
    m.adapter().RebuildFromSyncModel();
    ASSERT_EQ(m.root()->children.size(), 2u);
    EXPECT_EQ(m.root()->child(0), first);
    EXPECT_EQ(ChainLength(m.root()->child(0), &leaf), kDepth);
    EXPECT_NE(leaf, nullptr);

    // The dump nests every node and stays in step with the store's size.
    const std::u16string dump = OtherPath("deep.xml");
    ASSERT_TRUE(m.adapter().DumpSyncModel(dump));
    const auto size = platform::FileSize(dump);
    ASSERT_TRUE(size);
    EXPECT_LT(*size, (kDepth + 2) * 1024);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(text::ToUtf8(dump).c_str()));
    size_t nested = 0;
    for (pugi::xml_node n = doc.child("SyncModel").child("SyncNode"); n; n = n.child("SyncNode")) ++nested;
    EXPECT_EQ(nested, kDepth + 1);  // the chain and its bookmark
    EXPECT_TRUE(doc.child("SyncModel").child("AbnormalSyncNode").empty());

    // Removing the chain writes every tombstone in one task, children first.
    tasks_.clear();
    m.Remove(m.root(), 0);
    const auto tasks = WriteTasks();
    ASSERT_EQ(tasks.size(), 1u);
    ASSERT_EQ(tasks[0].ids.size(), kDepth + 1);
    EXPECT_EQ(tasks[0].ids.front(), Id("leaf"));
    EXPECT_EQ(tasks[0].ids.back(), Id(name(0)));
    model_.reset();
    EXPECT_EQ(Open(7).Describe(), "top");
    model_.reset();
  });
}

// ---- Opening, backup and recreation.

TEST_F(SyncStoreTest, AStoreThatLoadedWithRowsIsBackedUpAndRestoredWhenUnreadable) {
  WriteRows({Row("a", "", "01", u"a", u"http://a.example/")});
  Open();
  model_.reset();
  ASSERT_TRUE(platform::FileExists(backup()));

  // Not a database at all: restored from the backup.
  WriteFile(text::ToUtf8(store()), std::string(4096, 'x'));
  FakeBookmarkModel& m = Open();
  EXPECT_TRUE(open_result_);
  EXPECT_EQ(m.Describe(), "a");
  model_.reset();

  // The table dropped: restored as well.
  Exec(u"DROP TABLE Item;");
  EXPECT_TRUE(Open().adapter().bookmark_sync_model().local_syncer().store_path() == store());
  EXPECT_TRUE(open_result_);
  EXPECT_EQ(model_->Describe(), "a");
}

TEST_F(SyncStoreTest, AnUnreadableStoreWithoutBackupIsRecreatedEmpty) {
  struct Case {
    const char* name;
    std::string content;  // empty: a database without the table
  };
  const Case cases[] = {{"garbage", std::string(5000, '\x5a')}, {"no table", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = OtherPath(std::string(c.name) + ".db");
    if (c.content.empty()) {
      Exec(u"CREATE TABLE other (x);", path);
    } else {
      WriteFile(text::ToUtf8(path), c.content);
    }
    Sync::CBookmarkSyncAdapter* adapter = nullptr;
    {
      FakeBookmarkModel& m = Open(0, path);
      adapter = &m.adapter();
      EXPECT_TRUE(open_result_);
      EXPECT_EQ(m.Describe(), "");
      m.AddUrl(m.root(), 0, u"a", u"http://a.example/", 1000, Id("a"));
      EXPECT_TRUE(adapter->Close());
      model_.reset();
    }
    // The recreated file is an encrypted store under the store password.
    EXPECT_EQ(Rows(path).size(), 1u);
    auto op = vuzurur::CreateDBSyncOperator();
    EXPECT_FALSE(op->Open(path, "", 0) && op->IsTableExist(u"Item"));
  }
}

// ---- Links at the store's files, and stores that do not load.

TEST_F(SyncStoreTest, ALinkAtTheBackupIsReplacedAsTheLinkNotWrittenThrough) {
  const std::string outside = env_.MakeFolder("outside") + "/user.txt";
  WriteFile(outside, "8 bytes!");
  std::filesystem::create_symlink(outside, text::ToUtf8(backup()));
  WriteRows({Row("a", "", "01", u"a", u"http://a.example/")});
  Open();
  ASSERT_TRUE(open_result_);
  model_.reset();
  EXPECT_TRUE(ReadFile(outside) == "8 bytes!");
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(text::ToUtf8(backup()))));
  EXPECT_EQ(Rows(backup()).size(), 1u);
}

TEST_F(SyncStoreTest, ALinkAtTheStoreIsReplacedAsTheLinkWhenTheBackupIsRestored) {
  const std::string outside = env_.MakeFolder("outside") + "/user.txt";
  WriteFile(outside, "8 bytes!");
  WriteRows({Row("a", "", "01", u"a", u"http://a.example/")}, backup());
  std::filesystem::create_symlink(outside, text::ToUtf8(store()));
  FakeBookmarkModel& m = Open();
  EXPECT_TRUE(open_result_);
  EXPECT_EQ(m.Describe(), "a");
  model_.reset();
  EXPECT_TRUE(ReadFile(outside) == "8 bytes!");
  EXPECT_FALSE(std::filesystem::is_symlink(std::filesystem::symlink_status(text::ToUtf8(store()))));
  EXPECT_EQ(Rows().size(), 1u);
  // What stood at the store, the link, is kept aside as it was.
  EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(text::ToUtf8(store() + u".corrupt"))));
}

TEST_F(SyncStoreTest, AStoreThatDoesNotLoadIsKeptAsideBeforeItIsReplaced) {
  const std::string trace = env_.MakeFolder("trace") + "/trace.txt";
  struct TraceConsumer {
    explicit TraceConsumer(const std::string& file) { ::setenv("QV_TRACE_FILE", file.c_str(), 1); }
    ~TraceConsumer() { ::unsetenv("QV_TRACE_FILE"); }
  } consumer(trace);
  struct Case {
    const char* name;
    std::string content;  // empty: an Item table of another shape, with a row
    bool backup;          // a readable backup exists (restored) or not (recreated empty)
    const char* tree;
    bool load_ok;  // a table that opens but cannot be read fails this load
  };
  const Case cases[] = {
      {"garbage", std::string(5000, '\x5a'), false, "", true},
      {"Item of another shape", "", false, "", false},
      {"garbage with a backup", std::string(5000, '\x5b'), true, "b", true},
      {"Item of another shape with a backup", "", true, "b", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string path = OtherPath(std::string(c.name) + ".db");
    const std::u16string corrupt = path + u".corrupt";
    if (c.content.empty()) {
      Exec(u"CREATE TABLE Item (id TEXT, other INTEGER); INSERT INTO Item VALUES ('x', 1);", path);
    } else {
      WriteFile(text::ToUtf8(path), c.content);
    }
    if (c.backup) WriteRows({Row("b", "", "01", u"b", u"http://b.example/")}, path + u".bak");
    const auto before = platform::ReadWholeFile(path);
    ASSERT_TRUE(before);
    WriteFile(trace, "");
    FakeBookmarkModel& m = Open(0, path);
    EXPECT_EQ(open_result_, c.load_ok);
    EXPECT_EQ(m.Describe(), c.tree);
    model_.reset();
    // The file as it was, beside the store, and a trace line naming it.
    EXPECT_TRUE(platform::ReadWholeFile(corrupt) == before);
    EXPECT_NE(ReadFile(trace).find(text::ToUtf8(corrupt)), std::string::npos) << ReadFile(trace);
    EXPECT_EQ(Rows(path).size(), c.backup ? 1u : 0u);
  }
}

TEST_F(SyncStoreTest, OnlyAStoreThatDoesNotLoadIsKeptAside) {
  // A store made new and one that loads are not kept; an unreadable one
  // restored from the backup is.
  FakeBookmarkModel& m = Open();
  m.AddUrl(m.root(), 0, u"a", u"http://a.example/", 1000, Id("a"));
  model_.reset();
  Open();
  model_.reset();
  EXPECT_FALSE(platform::FileExists(store() + u".corrupt"));
  EXPECT_TRUE(platform::FileExists(backup()));

  WriteFile(text::ToUtf8(store()), std::string(4096, 'x'));
  EXPECT_EQ(Open().Describe(), "a");
  model_.reset();
  EXPECT_TRUE(platform::ReadWholeFile(store() + u".corrupt") == std::string(4096, 'x'));
}

TEST_F(SyncStoreTest, AnEmptyTableLoadsAndLeavesTheBackupAlone) {
  WriteRows({Row("old", "", "01", u"old", u"http://old.example/")}, backup());
  const auto before = platform::ReadWholeFile(backup());
  WriteRows({});
  FakeBookmarkModel& m = Open();
  EXPECT_TRUE(open_result_);
  EXPECT_TRUE(m.last_load_success);
  EXPECT_EQ(m.Describe(), "");
  EXPECT_EQ(platform::ReadWholeFile(backup()), before);
}

TEST_F(SyncStoreTest, EveryStoreOpensWithThePasswordSetting) {
  settings::ISetting* common = settings::GetSettingManager()->GetDefaultSetting();
  ASSERT_NE(common, nullptr);
  const std::u16string other = u"Other#Pass1";
  ASSERT_TRUE(common->SetString(settings::kBookmarkStorePasswordKey, other.c_str(), 0));
  EXPECT_EQ(Sync::BookmarkStorePassword(), "Other#Pass1");
  FakeBookmarkModel& m = Open();
  m.AddUrl(m.root(), 0, u"a", u"http://a.example/", 1000, Id("a"));
  model_.reset();
  auto op = vuzurur::CreateDBSyncOperator();
  EXPECT_TRUE(op->Open(store(), "Other#Pass1", 0) && op->IsTableExist(u"Item"));
  op->Close();
  EXPECT_FALSE(op->Open(store(), "Vq8#Tm3!Rz", 0) && op->IsTableExist(u"Item"));
  // Back to the default value.
  ASSERT_TRUE(common->SetString(settings::kBookmarkStorePasswordKey, u"", 0));
  EXPECT_EQ(Sync::BookmarkStorePassword(), "Vq8#Tm3!Rz");
}

// ---- Reading another store, switching users.

TEST_F(SyncStoreTest, ReadOtherStoreBuildsTheLiveTreeAndLeavesBothStoresAlone) {
  const std::u16string other = OtherPath("other.db");
  StoreRow tagged = Row("s", "", "04", u"s");
  tagged.special_tag = u"discovery";
  WriteRows({Row("f", "", "01", u"f"), Row("a", "f", "01", u"a", u"http://a.example/"),
             Row("g", "", "02", u"g", u"", 100, /*deleted=*/1, 1), Row("b", "g", "01", u"b", u"http://b.example/"),
             Row("c", "", "03", u"c", u"http://c.example/"), tagged},
            other);
  const auto other_before = platform::ReadWholeFile(other);
  FakeBookmarkModel& m = Open();
  m.AddUrl(m.root(), 0, u"own", u"http://own.example/", 1000, Id("own"));
  const auto own_before = Rows();

  std::unique_ptr<CBookmarkNode> tree(m.adapter().ReadOtherStore(other));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->fields.id, Sync::kRootId);
  EXPECT_EQ(m.Describe(tree.get()), "f[a] c s[]");
  EXPECT_EQ(tree->children[2]->fields.special_tag, u"");
  EXPECT_EQ(m.Describe(), "own");
  EXPECT_EQ(platform::ReadWholeFile(other), other_before);
  EXPECT_EQ(Rows().size(), own_before.size());

  const std::u16string missing = OtherPath("missing.db");
  EXPECT_EQ(m.adapter().ReadOtherStore(missing), nullptr);
  EXPECT_FALSE(platform::FileExists(missing));
}

TEST_F(SyncStoreTest, SwitchingUsersLoadsTheOtherStoreAndLeavesTheFirst) {
  WriteRows({Row("a", "", "01", u"a", u"http://a.example/")});
  WriteRows({Row("b", "", "01", u"b", u"http://b.example/")}, OtherPath("user9.db"));
  FakeBookmarkModel& m = Open();
  EXPECT_EQ(m.Describe(), "a");
  EXPECT_FALSE(m.adapter().bookmark_sync_model().cloud_sync_enabled());
  ASSERT_TRUE(m.SwitchUser(9, OtherPath("user9.db")));
  EXPECT_EQ(m.Describe(), "b");
  EXPECT_TRUE(m.adapter().bookmark_sync_model().cloud_sync_enabled());
  EXPECT_EQ(m.adapter().bookmark_sync_model().user_id(), 9u);
  m.AddUrl(m.root(), 1, u"c", u"http://c.example/", 1000, Id("c"));
  model_.reset();
  EXPECT_EQ(Rows().size(), 1u);
  EXPECT_EQ(Rows(OtherPath("user9.db")).size(), 2u);
}

TEST_F(SyncStoreTest, RebuildKeepsTheModelsNodesAndDropsOnesTheStoreLacks) {
  FakeBookmarkModel& m = Open();
  CBookmarkNode* f = m.AddFolder(m.root(), 0, u"f", 1000, Id("f"));
  CBookmarkNode* a = m.AddUrl(f, 0, u"a", u"http://a.example/", 1000, Id("a"));
  // A node the sync model never heard of, and a stale title.
  auto* stray = new CBookmarkNode();
  stray->fields = {Id("stray"), false, u"stray", u"http://stray.example/", 1, u""};
  m.AppendChild(*m.root(), stray);
  a->fields.title = u"stale";
  m.adapter().RebuildFromSyncModel();
  EXPECT_EQ(m.Describe(), "f[a]");
  EXPECT_EQ(m.FindByTitle(u"a"), a);  // the same node object, refreshed
}

}  // namespace
}  // namespace qvtest
