/*
 * Checks how bookmark nodes travel through the protobuf messages, both as exact bytes and as
 * fields read back. Nodes go out through WritePayload or WriteItem and come in through ReadPayload
 * or ReadItem, with serialising and parsing between them where the wire form matters. Hand-built
 * byte strings supply input the generated setters would not produce, such as unknown fields and
 * enum values outside their set. The remaining tests pin down when required fields make a message
 * count as initialised.
 */
#include <gtest/gtest.h>

#include <string>

#include "bookmarks/sync/bookmark_sync_node.h"
#include "bookmarks/sync/sync_node.h"
#include "sync.pb.h"

namespace Sync {
namespace {

// Appends byte by byte, so zero bytes stay in the string; a C string literal would end at the
// first one.
std::string Bytes(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

TEST(WireMessagesTest, FolderBlobCarriesAllThreeFieldsEvenWhenEmpty) {
  CBookmarkSyncNode folder(kNodeTypeFolder);
  folder.title = u"ab";
  sw::sync::Data data;
  // Proto2 leaves out an unset string but writes a set empty one as tag and zero length, so the
  // length 2 + 4 + 2 = 8 proves url and special_tag were set.
  folder.WritePayload(data);
  // Data.bookmark (0x12, length 8): url "" (0x0A 0x00), title "ab", special_tag "".
  EXPECT_EQ(data.SerializeAsString(), Bytes({0x12, 0x08, 0x0A, 0x00, 0x1A, 0x02, 'a', 'b', 0x32, 0x00}));
  EXPECT_EQ(data.GetTypeName(), "sw.sync.Data");
}

TEST(WireMessagesTest, FieldsThisProgramDoesNotSetParseAndAreDroppedOnTheNextWrite) {
  sw::sync::Data in;
  sw::sync::Bookmark* b = in.mutable_bookmark();
  b->set_url("http://a.example/");
  b->set_title("T\xC3\xA9");  // "Té"
  b->set_extra_text("extra");
  b->set_extra_number(-7);
  in.set_payload("opaque");
  std::string bytes = in.SerializeAsString();
  // An unknown field number (99, varint) is skipped too.
  bytes += Bytes({0x98, 0x06, 0x05});

  sw::sync::Data parsed;
  ASSERT_TRUE(parsed.ParseFromString(bytes));
  // The extras get lost here: the node carries over only what it reads, and the later write starts
  // from a fresh message.
  CBookmarkSyncNode node;
  node.ReadPayload(parsed);
  EXPECT_EQ(node.title, u"T\u00e9");
  EXPECT_EQ(node.url, u"http://a.example/");
  EXPECT_EQ(node.special_tag, u"");

  sw::sync::Data out;
  node.WritePayload(out);
  EXPECT_FALSE(out.bookmark().has_extra_text());
  EXPECT_FALSE(out.bookmark().has_extra_number());
  EXPECT_FALSE(out.has_payload());
  EXPECT_EQ(out.SerializeAsString().find("extra"), std::string::npos);
}

TEST(WireMessagesTest, DataWithoutBookmarkReadsAsEmptyTexts) {
  sw::sync::Data empty;
  CBookmarkSyncNode node;
  // A stale title shows that reading an absent bookmark clears the text instead of leaving it.
  node.title = u"old";
  EXPECT_FALSE(node.HasPayload(empty));
  node.ReadPayload(empty);
  EXPECT_EQ(node.title, u"");
  EXPECT_EQ(node.url, u"");
}

TEST(WireMessagesTest, ItemTypeOutsideItsSetIsUnsetAndTheNodeIsABookmark) {
  // id "x", type 3 (tag 0x38), no parent_id.
  const std::string bytes = Bytes({0x0A, 0x01, 'x', 0x38, 0x03});
  sw::sync::Item item;
  ASSERT_TRUE(item.ParseFromString(bytes));
  EXPECT_FALSE(item.has_type());
  EXPECT_TRUE(item.IsInitialized());

  // Starts as a folder, so the check below proves that ReadItem resets the type when the item has
  // none.
  CBookmarkSyncNode node(kNodeTypeFolder);
  ReadItem(item, node);
  EXPECT_FALSE(node.is_folder());
  EXPECT_EQ(node.parent_id, kRootId);
  EXPECT_EQ(node.id, u"x");
}

TEST(WireMessagesTest, ItemRoundTripKeepsTheNode) {
  CBookmarkSyncNode node(kNodeTypeFolder);
  node.id = u"0123456789abcdef0123456789abcdef";
  node.parent_id = u"fedcba9876543210fedcba9876543210";
  node.position = CUniquePosition(Bytes({0xFE, 0x01}));
  node.title = u"\u65b0\u5efa";
  node.version = -3;  // int64 as a plain ten-byte varint
  node.client_update_time = 1700000000;
  node.deleted = true;
  sw::sync::Item item;
  WriteItem(node, item);
  EXPECT_EQ(item.type(), sw::sync::ITEM_TYPE_FOLDER);

  sw::sync::Item parsed;
  // ParseFromString also fails on a missing required field, so this covers initialisation too.
  ASSERT_TRUE(parsed.ParseFromString(item.SerializeAsString()));
  CBookmarkSyncNode back;
  ReadItem(parsed, back);
  EXPECT_EQ(back.id, node.id);
  EXPECT_EQ(back.parent_id, node.parent_id);
  EXPECT_EQ(back.position, node.position);
  EXPECT_TRUE(back.is_folder());
  EXPECT_EQ(back.title, node.title);
  EXPECT_EQ(back.version, -3);
  EXPECT_EQ(back.client_update_time, 1700000000);
  EXPECT_TRUE(back.deleted);
}

TEST(WireMessagesTest, RequiredFieldsOfNestedMessagesDecideInitialisation) {
  sw::sync::Collection collection;
  EXPECT_FALSE(collection.IsInitialized());  // data_type missing
  collection.set_data_type(sw::sync::DATA_TYPE_BOOKMARKS);
  EXPECT_TRUE(collection.IsInitialized());
  sw::sync::Item* versions = collection.add_item_versions();
  // Setting only the version leaves the nested id unset, which makes the whole collection
  // uninitialised.
  versions->set_version(1);
  EXPECT_FALSE(collection.IsInitialized());  // an item without id
  versions->set_id("a");
  EXPECT_TRUE(collection.IsInitialized());

  sw::sync::SyncRequest request;
  *request.add_collections() = collection;
  EXPECT_FALSE(request.IsInitialized());  // user_id missing
  request.set_user_id(5);
  EXPECT_TRUE(request.IsInitialized());

  sw::sync::SyncResponse response;
  response.add_update_responses();  // its collection is missing
  EXPECT_FALSE(response.IsInitialized());
  EXPECT_EQ(response.GetTypeName(), "sw.sync.SyncResponse");
}

TEST(WireMessagesTest, ResultCodesOutsideTheSetAreDropped) {
  // ItemDetail: id "a", result 4 (not in the set): it parses (partially, as
  // its required result is now unset). CommitResponse: result 99.
  sw::sync::ItemDetail detail;
  // Plain ParseFromString would return false here because the required result is unset; the
  // partial form accepts it.
  ASSERT_TRUE(detail.ParsePartialFromString(Bytes({0x0A, 0x01, 'a', 0x10, 0x04})));
  EXPECT_FALSE(detail.has_result());
  EXPECT_FALSE(detail.IsInitialized());
  sw::sync::CommitResponse commit;
  // 0x63 is 99, which this message's enum does contain, so unlike the 4 above it is kept.
  ASSERT_TRUE(commit.ParseFromString(Bytes({0x08, 0x01, 0x10, 0x63})));
  EXPECT_EQ(commit.result(), sw::sync::RESULT_CODE_99);
  // Truncated input fails to parse.
  EXPECT_FALSE(commit.ParseFromString(Bytes({0x08})));
}

}  // namespace
}  // namespace Sync
