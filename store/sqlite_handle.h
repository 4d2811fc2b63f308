#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace varnelo::sqlite {

// The few SQLite calls the store makes, each owning what it opens. Failures
// throw Error with SQLite's own message; the store turns them into the reason
// its callers show.
class Error : public std::exception {
 public:
  explicit Error(std::string message, int code = 1) : message_(std::move(message)), code_(code) {}
  const char* what() const noexcept override { return message_.c_str(); }
  // SQLite's extended result code (SQLITE_CORRUPT, SQLITE_FULL, ...).
  int code() const { return code_; }
  // The primary result code, without the extended part.
  int primary() const { return code_ & 0xff; }

 private:
  std::string message_;
  int code_;
};

class Database {
 public:
  // Opens the file for reading and writing; create makes an empty database of
  // a missing or empty file, otherwise a missing file is an error.
  Database(const std::filesystem::path& path, bool create);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Runs statements that return no rows.
  void Execute(std::string_view sql);
  // The first column of the first row of a query, as an integer (0 without rows).
  int64_t QueryInteger(std::string_view sql);
  sqlite3* handle() const { return db_; }
  [[noreturn]] void Fail(std::string_view what) const;

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, kept for the life of the store and reset after each use.
class Statement {
 public:
  Statement(Database& db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, std::string_view text);
  // Binds text that stays alive and unchanged until the statement is reset,
  // without copying it.
  Statement& BindKept(int index, std::string_view text);
  // Steps once: true while there is a row to read.
  bool Step();
  // Steps to the end, for statements without rows.
  void Run();
  void Reset();

  int64_t Integer(int column) const;
  std::string_view Text(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace varnelo::sqlite
