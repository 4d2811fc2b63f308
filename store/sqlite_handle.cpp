/*
 * Wraps the SQLite C calls the store makes. Database owns the connection, Statement owns one
 * prepared statement on it, and Transaction brackets writes between BEGIN IMMEDIATE and COMMIT or
 * ROLLBACK. Every failure throws Error with SQLite's message and extended code. Each Statement and
 * Transaction holds a reference to its Database, so neither may outlive it.
 */
#include "store/sqlite_handle.h"

#include <sqlite3.h>

namespace varnelo::sqlite {

Database::Database(const std::filesystem::path& path, bool create) {
  const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.string().c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle that carries the message and must be closed;
    // only without one does the bare code give the text.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    const int code = db_ ? sqlite3_extended_errcode(db_) : rc;
    sqlite3_close(db_);
    db_ = nullptr;
    throw Error("cannot open " + path.string() + ": " + message, code);
  }
  // Extended codes are on, which is why Error::primary masks the code down to SQLITE_CORRUPT and
  // the like.
  sqlite3_extended_result_codes(db_, 1);
  // Another program reading the file (the sqlite3 shell) may hold it briefly.
  sqlite3_busy_timeout(db_, 5000);
}

Database::~Database() { sqlite3_close(db_); }

void Database::Fail(std::string_view what) const {
  throw Error(std::string(what) + ": " + sqlite3_errmsg(db_), sqlite3_extended_errcode(db_));
}

void Database::Execute(std::string_view sql) {
  char* message = nullptr;
  // sqlite3_exec runs each statement in the string in turn, so a whole schema or upgrade script
  // goes through one call; it stops at the first failure.
  if (sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw Error(text, sqlite3_extended_errcode(db_));
  }
}

int64_t Database::QueryInteger(std::string_view sql) {
  Statement statement(*this, sql);
  return statement.Step() ? statement.Integer(0) : 0;
}

Statement::Statement(Database& db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v3(db.handle(), sql.data(), static_cast<int>(sql.size()),
                         SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
    db.Fail("cannot prepare a statement");
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("cannot bind a value");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string may go away right
  // after.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    db_.Fail("cannot bind a text");
  }
  return *this;
}

Statement& Statement::BindKept(int index, std::string_view text) {
  // SQLITE_STATIC copies nothing: the text must stay alive until the next Reset or rebind of this
  // index.
  if (sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8) !=
      SQLITE_OK) {
    db_.Fail("cannot bind a text");
  }
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  const std::string message = sqlite3_errmsg(db_.handle());
  const int code = sqlite3_extended_errcode(db_.handle());
  // Message and code are read before the reset, and the reset lets the statement be stepped again.
  sqlite3_reset(stmt_);
  throw Error(message, code);
}

void Statement::Run() {
  while (Step()) {
  }
  Reset();
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // Clearing bindings drops any pointer left by BindKept.
  sqlite3_clear_bindings(stmt_);
}

int64_t Statement::Integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // A NULL column reads as empty; the view lasts only until the next Step or Reset.
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column))};
}

// IMMEDIATE takes the write lock now, waiting up to the busy timeout, instead of failing at the
// first write.
Transaction::Transaction(Database& db) : db_(db) { db_.Execute("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  // A Commit that threw never cleared open_, so its transaction is rolled back here.
  if (!open_) return;
  try {
    db_.Execute("ROLLBACK");
  } catch (const Error&) {
    // Nothing more to undo: SQLite has already rolled the transaction back.
  }
}

void Transaction::Commit() {
  db_.Execute("COMMIT");
  open_ = false;
}

}  // namespace varnelo::sqlite
