/*
 * Builds rows from short names, writes them to the Item table of a bookmark database and reads
 * them back for comparison. Title, URL and special tag have no columns of their own: WriteRows
 * packs them into the protobuf message in the data column, and Rows parses them out again. Each
 * database helper opens its own operator with the store password and falls back to the fixture's
 * store when no path is given.
 */
#include "bookmarks/sync/store_fixture.h"

#include "base/format.h"
#include "bookmarks/sync/local_syncer.h"
#include "bookmarks/sync/store_password.h"
#include "dbaccess/db_sync_operator.h"
#include "platform/text.h"
#include "sync.pb.h"

namespace qvtest {
namespace {
// Written to creat_guid and update_guid when a row leaves them empty.
constexpr char16_t kGuid[] = u"0123456789ABCDEF0123456789ABCDEF";
}  // namespace

std::u16string Id(const std::string& name) {
  std::string hex;
  for (char c : name) hex += text::BytesToHex(std::string(1, c));
  // Pads short names and cuts long ones: "a" becomes 61 and thirty zeros. Names that share their
  // first 16 bytes get the same id.
  hex.resize(32, '0');
  return text::FromAscii(hex);
}

StoreRow Row(const std::string& name, const std::string& parent, const std::string& position_hex,
             const std::u16string& title, const std::u16string& url, int64_t update_time, int32_t deleted,
             int32_t cloud) {
  StoreRow r;
  r.id = Id(name);
  r.parent_id = parent.empty() ? std::u16string(u"00000000000000000000000000000000") : Id(parent);
  r.position = text::FromAscii(position_hex);
  // The URL alone decides the kind: empty makes a folder (1), anything else a bookmark (0).
  r.type = url.empty() ? 1 : 0;
  r.title = title;
  r.url = url;
  r.deleted = deleted;
  r.client_create_time = 50;
  r.client_update_time = update_time;
  r.cloud_sync_status = cloud;
  return r;
}

// Only the folder is created here. The database file does not exist until WriteRows, Exec or a
// model opens the path.
StoreTest::StoreTest() {
  folder_ = text::FromUtf8(env_.MakeFolder("store"));
  store_ = folder_ + u"/bookmark.db";
}

std::u16string StoreTest::OtherPath(const std::string& name) const { return folder_ + u"/" + text::FromUtf8(name); }

std::vector<StoreRow> StoreTest::Rows(const std::u16string& path_in) {
  const std::u16string path = path_in.empty() ? store_ : path_in;
  std::vector<StoreRow> out;
  auto op = vuzurur::CreateDBSyncOperator();
  EXPECT_TRUE(op->Open(path, Sync::BookmarkStorePassword(), 0));
  // The quote() columns keep what the typed getters would blur, such as the number 1 against the
  // text '1'. They also turn NULL into text, without which one NULL would make the whole joined
  // string NULL. Columns 12 and 13 split the values into those that vary from run to run and the
  // stable ones.
  auto reader = op->ExecuteReader(
      u"SELECT id, parent_id, position, type, data, deleted, version, client_create_time, client_update_time, "
      u"cloud_sync_status, creat_guid, update_guid, quote(creat_guid) || quote(update_guid) || "
      u"quote(client_update_time), quote(id) || quote(parent_id) || quote(position) || quote(type) || quote(data) || "
      u"quote(deleted) || quote(version) || quote(server_create_time) || quote(server_update_time) || "
      u"quote(client_create_time) || quote(cloud_sync_status) FROM Item ORDER BY id");
  EXPECT_TRUE(reader != nullptr);
  if (!reader) return out;
  while (reader->Read()) {
    StoreRow r;
    r.id = reader->GetString16(0);
    r.parent_id = reader->GetString16(1);
    r.position = reader->GetString16(2);
    r.type = reader->GetInt(3);
    r.data = reader->GetBlob(4);
    sw::sync::Data data;
    // A blob that does not parse fails the test, but the row is still returned.
    EXPECT_TRUE(data.ParseFromString(r.data));
    r.title = text::FromUtf8(data.bookmark().title());
    r.url = text::FromUtf8(data.bookmark().url());
    r.special_tag = text::FromUtf8(data.bookmark().special_tag());
    r.deleted = reader->GetInt(5);
    r.version = reader->GetInt64(6);
    r.client_create_time = reader->GetInt64(7);
    r.client_update_time = reader->GetInt64(8);
    r.cloud_sync_status = reader->GetInt(9);
    r.create_guid = reader->GetString16(10);
    r.update_guid = reader->GetString16(11);
    r.quoted_stable = reader->GetString(13);
    r.quoted = reader->GetString(12) + r.quoted_stable;
    out.push_back(std::move(r));
  }
  return out;
}

const StoreRow* StoreTest::FindRow(const std::vector<StoreRow>& rows, const std::string& name) {
  const std::u16string id = Id(name);
  for (const StoreRow& r : rows) {
    // Points into the caller's vector, so the vector must outlive the result and stay unchanged.
    if (r.id == id) return &r;
  }
  return nullptr;
}

void StoreTest::Exec(const std::u16string& sql, const std::u16string& path_in) {
  const std::u16string path = path_in.empty() ? store_ : path_in;
  auto op = vuzurur::CreateDBSyncOperator();
  // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for fatal
  // failures itself.
  ASSERT_TRUE(op->Open(path, Sync::BookmarkStorePassword(), 0));
  ASSERT_TRUE(op->Execute(sql)) << text::ToUtf8(sql);
}

void StoreTest::WriteRows(const std::vector<StoreRow>& rows, const std::u16string& path_in) {
  const std::u16string path = path_in.empty() ? store_ : path_in;
  auto op = vuzurur::CreateDBSyncOperator();
  ASSERT_TRUE(op->Open(path, Sync::BookmarkStorePassword(), 0));
  // An existing table is kept, so a second call adds to the rows already there.
  if (!op->IsTableExist(u"Item")) {
    ASSERT_TRUE(op->Execute(Sync::ItemTableCreateSql()));
  }
  // One transaction: a large fixture is written in a moment.
  ASSERT_TRUE(op->BeginTransaction());
  for (const StoreRow& r : rows) {
    sw::sync::Data data;
    data.mutable_bookmark()->set_url(text::ToUtf8(r.url));
    data.mutable_bookmark()->set_title(text::ToUtf8(r.title));
    data.mutable_bookmark()->set_special_tag(text::ToUtf8(r.special_tag));
    // A ready-made blob takes precedence over the title, URL and tag, which lets a test store any
    // bytes it likes.
    const std::string blob = r.data.empty() ? data.SerializeAsString() : r.data;
    // The values are pasted into the statement. Title and URL are inside the hexadecimal blob and
    // may hold any character, but ids, positions and guids must not contain a single quote.
    const std::u16string sql = text::Format(
        u"REPLACE INTO %s (id, parent_id, position, type, data, deleted, version, server_create_time, "
        u"server_update_time, client_create_time, client_update_time, creat_guid, update_guid, cloud_sync_status) "
        u"VALUES ('%s', '%s', '%s', %d, X'%s', %d, %I64d, %I64d, %I64d, %I64d, %I64d, '%s', '%s', %d);",
        u"Item", r.id, r.parent_id, r.position, r.type, text::BytesToHex16(blob), r.deleted,
        r.version, int64_t{0}, int64_t{0}, r.client_create_time, r.client_update_time,
        r.create_guid.empty() ? kGuid : r.create_guid, r.update_guid.empty() ? kGuid : r.update_guid,
        r.cloud_sync_status);
    ASSERT_TRUE(op->Execute(sql)) << text::ToUtf8(sql);
  }
  ASSERT_TRUE(op->Commit());
}

}  // namespace qvtest
