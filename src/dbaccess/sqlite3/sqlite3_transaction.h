// A transaction on a connection: begins on begin(), ends on commit() or
// rollback(). One that was begun and not ended is rolled back when the object
// is destroyed. Failing calls throw Sqlite3Exception.
#pragma once

namespace vuzurur::sqlite {

class Sqlite3Connection;

class Sqlite3Transaction {
 public:
  // Does not own `connection`, which must outlive the transaction. With
  // `start` the transaction begins at once.
  explicit Sqlite3Transaction(Sqlite3Connection& connection, bool start = false);
  ~Sqlite3Transaction();
  Sqlite3Transaction(const Sqlite3Transaction&) = delete;
  Sqlite3Transaction& operator=(const Sqlite3Transaction&) = delete;

  void begin();
  void commit();
  void rollback();

 private:
  // Whether the connection is still inside a transaction (a failed commit
  // may or may not have ended it).
  bool connection_in_transaction() const noexcept;

  Sqlite3Connection& connection_;
  bool active_ = false;
};

}  // namespace vuzurur::sqlite
