// The sync model's reads and the cloud side's bookkeeping, on loaded stores.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <memory>
#include <string>

#include "base/md5.h"
#include "bookmarks/sync/bookmark_sync_adapter.h"
#include "bookmarks/sync/bookmark_sync_model.h"
#include "bookmarks/sync/cloud_syncer.h"
#include "bookmarks/sync/fake_bookmark_model.h"
#include "bookmarks/sync/node_id.h"
#include "bookmarks/sync/store_fixture.h"
#include "bookmarks/sync/sync_manager.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace qvtest {
namespace {

// An MD5 digest has 16 bytes, hence exactly 32 digits; upper case is refused.
bool IsLowerHexId(const std::u16string& id) {
  if (id.size() != 32) return false;
  for (char16_t c : id) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'))) return false;
  }
  return true;
}

TEST(GenerateNodeIdTest, IdsDifferByTheirRandomPartAndKindAndAreLowerHex) {
  const std::u16string a = Sync::GenerateNodeId(u"GUID", 0, false, u"t", u"http://x.example/", 1);
  const std::u16string b = Sync::GenerateNodeId(u"GUID", 0, false, u"t", u"http://x.example/", 2);
  // The same text and random number as for a, passed as a folder title instead of a URL, so the
  // kind is what should set the two ids apart.
  const std::u16string folder = Sync::GenerateNodeId(u"GUID", 0, true, u"http://x.example/", u"", 1);
  EXPECT_TRUE(IsLowerHexId(a));
  EXPECT_NE(a, b);
  EXPECT_NE(a, folder);
  // Long URLs are hashed whole: ids of two URLs differing only far out differ.
  const std::u16string long_url(3000, u'a');
  EXPECT_NE(Sync::GenerateNodeId(u"G", 0, false, u"", long_url + u"1", 7),
            Sync::GenerateNodeId(u"G", 0, false, u"", long_url + u"2", 7));
}

// The id is the MD5 of "GUID_USER_bookmarks_KIND_TEXT_SECONDS_RANDOM" in
// UTF-16LE, SECONDS being the time of the call.
TEST(GenerateNodeIdTest, IdIsTheDigestOfItsTextInUtf16) {
  struct Case {
    uint64_t user;
    bool folder;
    std::u16string title, url;
    uint32_t random;
  };
  // Covers the largest 64-bit user id, text outside ASCII, a long URL and a random number with its
  // top bit set. That bit is masked off before printing, so 0x80000005 appears in the text as 5.
  const Case cases[] = {
      {0, false, u"t", u"http://x.example/\u00e9", 7},
      {18446744073709551615ull, true, u"\u65b0\u95fb_folder", u"", 0x80000005u},
      {42, false, u"", std::u16string(300, u'\u4e2d'), 0},
  };
  for (const Case& c : cases) {
    const int64_t before = platform::NowUnixSeconds();
    const std::u16string id = Sync::GenerateNodeId(u"GUID", c.user, c.folder, c.title, c.url, c.random);
    const int64_t after = platform::NowUnixSeconds();
    bool matched = false;
    // The second used inside the call cannot be seen from here, so each one between the two clock
    // readings is tried. This keeps the test stable when the clock ticks during the call.
    for (int64_t t = before; t <= after && !matched; ++t) {
      const std::u16string text = u"GUID_" + text::FromAscii(std::to_string(c.user)) + u"_bookmarks_" +
                                  (c.folder ? u"folder_" + c.title : u"url_" + c.url) + u"_" +
                                  text::FromAscii(std::to_string(t)) + u"_" +
                                  text::FromAscii(std::to_string(c.random & 0x7FFFFFFF));
      matched = id == base::Md5::HexOf16(text::ToUtf16LeBytes(text));
    }
    EXPECT_TRUE(matched) << c.user;
  }
}

class SyncModelTest : public StoreTest {
 protected:
  // Rows must be written before this call, since the store is loaded here. Opening again destroys
  // the previous model, and with it whatever sync() returned.
  FakeBookmarkModel& Open(uint64_t user = 0) {
    model_ = std::make_unique<FakeBookmarkModel>();
    EXPECT_TRUE(model_->Open(store(), user));
    return *model_;
  }
  Sync::CBookmarkSyncModel& sync() { return model_->adapter().bookmark_sync_model(); }
  std::unique_ptr<FakeBookmarkModel> model_;
};

TEST_F(SyncModelTest, ChecksumCoversLiveIdsInOrderLowerCased) {
  StoreRow a = Row("a", "", "01", u"a", u"http://a.example/");
  a.id = u"A0000000000000000000000000000000";  // upper case as stored by someone else
  a.version = 5;
  StoreRow b = Row("b", "", "02", u"b", u"http://b.example/");
  b.version = 7;
  // The large version makes a mistake obvious: the live rows add up to 5 + 7 = 12, and counting
  // this one would give 112.
  StoreRow gone = Row("c", "", "03", u"c", u"http://c.example/", 100, /*deleted=*/1, /*cloud=*/1);
  gone.version = 100;
  // By position a would come before b, by id b comes first, so the digest also tells which of the
  // two orders was used.
  WriteRows({b, gone, a});
  Open(7);
  sw::sync::Checksum checksum;
  sync().ComputeChecksum(checksum);
  // Id order is that of the stored ids ("62..." before "A0..."); the text hashed is lower case.
  EXPECT_EQ(checksum.ids_digest(),
            base::Md5::HexOf(text::ToUtf8(Id("b")) + "a0000000000000000000000000000000"));
  EXPECT_EQ(checksum.version_sum(), 12);
}

TEST_F(SyncModelTest, DumpWritesTheTreeWithEveryAttribute) {
  StoreRow tagged = Row("f", "", "01", u"f");
  tagged.special_tag = u"discovery";
  WriteRows({tagged, Row("a", "f", "01", u"\u4e66", u"http://a.example/"), Row("b", "", "02", u"b", u"http://b/")});
  Open(3);
  const std::u16string path = OtherPath("dump.xml");
  ASSERT_TRUE(model_->adapter().DumpSyncModel(path));

  pugi::xml_document doc;
  // By default pugixml drops the XML declaration, so the extra flag is needed for the checks on
  // the first child.
  ASSERT_TRUE(doc.load_file(text::ToUtf8(path).c_str(), pugi::parse_default | pugi::parse_declaration));
  const pugi::xml_node decl = doc.first_child();
  EXPECT_EQ(decl.type(), pugi::node_declaration);
  EXPECT_STREQ(decl.attribute("encoding").value(), "utf-8");
  const pugi::xml_node root = doc.child("SyncModel");
  EXPECT_STREQ(root.attribute("user_id").value(), "3");
  EXPECT_STREQ(root.attribute("local_sync_enable").value(), "true");
  EXPECT_STREQ(root.attribute("cloud_sync_enable").value(), "true");
  EXPECT_EQ(text::FromUtf8(root.attribute("guid").value()), sync().guid());

  // Looking up a child by name returns the first match, here the folder at position 01; b is
  // reached later as its next sibling.
  const pugi::xml_node f = root.child("SyncNode");
  EXPECT_STREQ(f.attribute("type").value(), "folder");
  EXPECT_STREQ(f.attribute("special_tag").value(), "discovery");
  EXPECT_STREQ(f.attribute("deleted").value(), "false");
  EXPECT_STREQ(f.attribute("position").value(), "01");
  const pugi::xml_node a = f.child("SyncNode");
  EXPECT_STREQ(a.attribute("type").value(), "normal");
  EXPECT_STREQ(a.attribute("title").value(), "\xE4\xB9\xA6");
  EXPECT_STREQ(a.attribute("parent_id").value(), text::ToUtf8(Id("f")).c_str());
  EXPECT_STREQ(a.attribute("client_update_time").value(), "100");
  // The attribute is missing altogether for an untagged node, not present with an empty value.
  EXPECT_TRUE(a.attribute("special_tag").empty());
  EXPECT_STREQ(f.next_sibling("SyncNode").attribute("url").value(), "http://b/");
  // A sound tree adds no entry for abnormal nodes to the dump.
  EXPECT_TRUE(root.child("AbnormalSyncNode").empty());
}

TEST_F(SyncModelTest, DiagnoseNodeFindsNothingInARepairedTree) {
  // The rows are stored with two defects: c has the bookmark u as its parent, and x and y share
  // position 02. Loading has to mend both for the diagnosis to come back clean for all four nodes.
  WriteRows({Row("u", "", "01", u"u", u"http://u.example/"), Row("c", "u", "01", u"c", u"http://c.example/"),
             Row("x", "", "02", u"x", u"http://x.example/"), Row("y", "", "02", u"y", u"http://y.example/")});
  Open();
  Sync::NodeList found;
  for (const char* name : {"u", "c", "x", "y"}) {
    Sync::CSyncNode* node = sync().FindNode(Id(name));
    // Stops at a missing node, because the next line dereferences the pointer.
    ASSERT_NE(node, nullptr) << name;
    EXPECT_EQ(sync().DiagnoseNode(*node, found), Sync::kAbnormalNone) << name;
  }
}

TEST_F(SyncModelTest, CloudSyncerRegistersForItsUserAndNeverSends) {
  WriteRows({Row("a", "", "01", u"a", u"http://a.example/"),
             Row("d", "", "02", u"d", u"http://d.example/", 100, /*deleted=*/1, /*cloud=*/1)});
  Open(42);
  Sync::CSyncManager* manager = Sync::GetSyncManager();
  Sync::CCloudSyncer& cloud = sync().cloud_syncer();
  const uint32_t id = cloud.registration_id();
  // Zero stands for "not registered", which is also the value expected after Close.
  ASSERT_NE(id, 0u);
  EXPECT_EQ(manager->SyncerOf(id), &cloud);
  const auto for_bookmarks = manager->RegistrationsFor(Sync::kDataTypeBookmarks);
  EXPECT_NE(std::find(for_bookmarks.begin(), for_bookmarks.end(), id), for_bookmarks.end());

  sw::sync::SyncRequest request;
  cloud.BuildRequest(request);
  // True only when every required protobuf field is set, so the request can be serialized further
  // down.
  EXPECT_TRUE(request.IsInitialized());
  EXPECT_EQ(request.user_id(), 42u);
  ASSERT_EQ(request.collections_size(), 1);
  EXPECT_EQ(request.collections(0).data_type(), sw::sync::DATA_TYPE_BOOKMARKS);
  // Two rows were written but only a is listed; d is deleted and stays out of the versions sent.
  ASSERT_EQ(request.collections(0).item_versions_size(), 1);
  EXPECT_EQ(request.collections(0).item_versions(0).id(), text::ToUtf8(Id("a")));
  // Even a complete request is turned down, and the manager reports that as false.
  EXPECT_FALSE(manager->SendRequest(request.SerializeAsString()));

  // Closing must take the syncer out of the manager, or the manager would keep a pointer to an
  // object that dies with the model. The reference cloud is still read afterwards, so Close has to
  // leave the syncer itself alive.
  EXPECT_TRUE(model_->adapter().Close());
  EXPECT_EQ(manager->SyncerOf(id), nullptr);
  EXPECT_EQ(cloud.registration_id(), 0u);
}

}  // namespace
}  // namespace qvtest
