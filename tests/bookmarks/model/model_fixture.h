// A bookmark model on a real store in a throw-away environment, with an
// observer that records what it was told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bookmarks/model/bookmark_model.h"
#include "bookmarks/model/tree_text.h"
#include "support/temp_environment.h"

namespace qvtest {

// Turns each notification into one short string, so a test can compare the kinds, order and
// indexes of events in one go. Node pointers are not stored, so the log stays usable after the
// nodes are gone.
class RecordingObserver final : public Bookmarks::IBookmarkModelObserver {
 public:
  virtual ~RecordingObserver() = default;
  std::vector<std::string> events;

  void OnNodeAdded(Bookmarks::IBookmarkModel*, const Bookmarks::CBookmarkNode*, size_t i) override {
    events.push_back("added " + std::to_string(i));
  }
  void OnNodeMoved(Bookmarks::IBookmarkModel*, const Bookmarks::CBookmarkNode*, size_t a,
                   const Bookmarks::CBookmarkNode*, size_t b) override {
    events.push_back("moved " + std::to_string(a) + ">" + std::to_string(b));
  }
  void OnWillRemoveNode(Bookmarks::IBookmarkModel*, const Bookmarks::CBookmarkNode*, size_t i,
                        const Bookmarks::CBookmarkNode*) override {
    events.push_back("will remove " + std::to_string(i));
  }
  void OnNodeRemoved(Bookmarks::IBookmarkModel*, const Bookmarks::CBookmarkNode*, size_t i,
                     const Bookmarks::CBookmarkNode*) override {
    events.push_back("removed " + std::to_string(i));
  }
  void OnNodeChanged(Bookmarks::IBookmarkModel*, const Bookmarks::CBookmarkNode*) override {
    events.push_back("changed");
  }
  void OnUserSwitched(Bookmarks::IBookmarkModel*, uint64_t from, uint64_t to, bool ok) override {
    // Users 0 and 7 with ok set give "switched 0>7 ok".
    events.push_back("switched " + std::to_string(from) + ">" + std::to_string(to) + (ok ? " ok" : " failed"));
  }
  void OnImportFinished(Bookmarks::IBookmarkModel*, bool ok) override {
    events.push_back(std::string("imported ") + (ok ? "ok" : "failed"));
  }
  void OnExportFinished(Bookmarks::IBookmarkModel*, bool ok) override {
    events.push_back(std::string("exported ") + (ok ? "ok" : "failed"));
  }
  void OnExtensiveChangesBegin(Bookmarks::IBookmarkModel*) override { events.push_back("begin"); }
  void OnExtensiveChangesEnd(Bookmarks::IBookmarkModel*) override { events.push_back("end"); }
};

// The tree stored at `store` as a fresh model loads it.
inline std::string StoredTree(const std::u16string& store, uint64_t user = 0) {
  Bookmarks::CBookmarkModel reader;
  // The steps run in order and stop at the first failure. The marker text differs from the empty
  // string that a root without children gives.
  if (!reader.InitWithStore(user, store) || !reader.Load() || !reader.GetRoot()) return "<unreadable>";
  const std::string tree = DescribeChildren(*reader.GetRoot());
  reader.Close();
  return tree;
}

class BookmarkModelTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes the framework skip the test body but still run TearDown. The
  // observer is added only after Load, so events from loading do not appear in its log.
  void SetUp() override {
    model_ = std::make_unique<Bookmarks::CBookmarkModel>();
    model_->Init();
    ASSERT_TRUE(model_->Load());
    ASSERT_TRUE(model_->IsLoaded());
    model_->AddObserver(&observer_);
  }
  void TearDown() override {
    // The pointer is already null when the test has called Reloaded.
    if (model_) {
      model_->RemoveObserver(&observer_);
      model_->Close();
      model_.reset();
    }
  }

  Bookmarks::CBookmarkNode* root() { return model_->GetRoot(); }
  std::string Tree() { return DescribeChildren(*root()); }
  // Closes the model and reads its store back through a new one.
  std::string Reloaded() {
    // The first model is closed and destroyed before the second opens the same store. Afterwards
    // model_ is null, so root(), Tree(), Folder() and Url() can no longer be called, and node
    // pointers from the old model must not be used.
    model_->Close();
    model_.reset();
    return StoredTree(Bookmarks::BookmarkStorePath(0));
  }
  Bookmarks::CBookmarkNode* Folder(Bookmarks::CBookmarkNode* parent, const std::u16string& title) {
    Bookmarks::CBookmarkNode* out = nullptr;
    // Using the current child count as the index appends the folder. EXPECT is needed because
    // ASSERT cannot appear in a function that returns a value.
    EXPECT_EQ(model_->AddFolder(parent, parent->child_count(), title, 100, &out), Bookmarks::kDone);
    return out;
  }
  Bookmarks::CBookmarkNode* Url(Bookmarks::CBookmarkNode* parent, const std::u16string& title,
                                const std::u16string& url, int64_t date = 100) {
    Bookmarks::CBookmarkNode* out = nullptr;
    EXPECT_EQ(model_->AddUrl(parent, parent->child_count(), title, url, date, &out), Bookmarks::kDone);
    return out;
  }

  // Members are destroyed in reverse order, so the environment outlives the model, while the
  // observer would go before it. TearDown therefore detaches the observer and drops the model
  // first.
  TempEnvironment env_;
  std::unique_ptr<Bookmarks::CBookmarkModel> model_;
  RecordingObserver observer_;
};

}  // namespace qvtest
