/*
 * Checks the history objects through their reference-counted interfaces. An entity is created
 * empty and answers its getters once a record is attached; QueryInterface hands out pointers that
 * the caller must release. The module's use count follows objects that are referenced, however
 * many references each one has.
 */
#include "history/history_entity.h"

#include <gtest/gtest.h>

#include "history/history_handoff.h"
#include "history/history_manager.h"
#include "history/module_usage.h"

namespace {

using History::CHistoryEntity;
using History::IHistoryEntity;

TEST(HistoryEntityTest, GettersFailUntilARecordIsAttached) {
  // The concrete pointer is kept beside the interface because the record is attached through it,
  // after the first getters have failed.
  auto* raw = new CHistoryEntity();
  raw->AddRef();
  base::ComPtr<IHistoryEntity> entity(raw);

  std::u16string url = u"unchanged";
  int64_t acctime = 5;
  EXPECT_EQ(entity->GetUrl(url), base::kFail);
  EXPECT_EQ(entity->GetAcctime(acctime), base::kFail);
  EXPECT_EQ(url, u"unchanged");
  EXPECT_EQ(acctime, 5);

  auto record = std::make_shared<History::tagHistoryEntity>();
  record->id = 7;
  record->url = u"http://a.example";
  record->title = u"A";
  record->domain = u"a.example";
  record->guid = u"g";
  record->acctime = 1234;
  record->hitcount = 3;
  raw->SetRecord(record);

  int32_t id = 0, hits = 0;
  std::u16string title, domain, guid;
  EXPECT_EQ(entity->GetId(id), base::kOk);
  EXPECT_EQ(entity->GetUrl(url), base::kOk);
  EXPECT_EQ(entity->GetTitle(title), base::kOk);
  EXPECT_EQ(entity->GetDomain(domain), base::kOk);
  EXPECT_EQ(entity->GetGuid(guid), base::kOk);
  EXPECT_EQ(entity->GetAcctime(acctime), base::kOk);
  EXPECT_EQ(entity->GetHitcount(hits), base::kOk);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(url, u"http://a.example");
  EXPECT_EQ(title, u"A");
  EXPECT_EQ(domain, u"a.example");
  EXPECT_EQ(guid, u"g");
  EXPECT_EQ(acctime, 1234);
  EXPECT_EQ(hits, 3);
}

TEST(HistoryEntityTest, AnswersItsOwnInterfaceAndIUnknownOnly) {
  auto entity = History::MakeHistoryEntity(nullptr);
  void* out = nullptr;
  ASSERT_EQ(entity->QueryInterface(History::kIHistoryEntityId, &out), base::kOk);
  EXPECT_EQ(out, static_cast<void*>(entity.get()));
  // A successful QueryInterface returns a counted reference, so each one is released here;
  // otherwise the entity would outlive its owner.
  static_cast<IHistoryEntity*>(out)->Release();
  ASSERT_EQ(entity->QueryInterface(History::kIUnknownId, &out), base::kOk);
  static_cast<IHistoryEntity*>(out)->Release();
  EXPECT_EQ(entity->QueryInterface(History::kIHistoryManagerId, &out), base::kNoInterface);
  // The variable still held the pointer from the previous query, so null shows that a refused
  // request clears it.
  EXPECT_EQ(out, nullptr);
}

TEST(HistoryEntityTest, ReferencedObjectsKeepTheModuleInUse) {
  // Later counts are compared with this starting value, so objects already alive in the process do
  // not disturb the test.
  const long before = History::ModuleUseCount();
  {
    auto entity = History::MakeHistoryEntity(nullptr);
    EXPECT_EQ(History::ModuleUseCount(), before + 1);
    IHistoryEntity* second = entity.get();
    second->AddRef();  // more references to one object count once
    EXPECT_EQ(History::ModuleUseCount(), before + 1);
    second->Release();
  }
  EXPECT_EQ(History::ModuleUseCount(), before);

  History::IHistoryManager* manager = History::CreateHistoryManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(History::ModuleUseCount(), before);  // created without a reference
  manager->AddRef();
  EXPECT_EQ(History::ModuleUseCount(), before + 1);
  void* observers = nullptr;
  // The second interface shares the object's count: AddRef makes it 1, this query 2, the manager's
  // release 1 and the observer's 0. Only that last step takes the module's count back to its
  // start.
  ASSERT_EQ(manager->QueryInterface(History::kIHistoryObserverMgrId, &observers), base::kOk);
  EXPECT_EQ(manager->Release(), 1u);  // the observer interface holds the object
  EXPECT_EQ(static_cast<History::IHistoryObserverMgr*>(observers)->Release(), 0u);
  EXPECT_EQ(History::ModuleUseCount(), before);
}

}  // namespace
