#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace varnelo::pg {

using Clock = std::chrono::steady_clock;

// A failed exchange with the server. lost() tells a connection that is gone
// (refused, cut, restarted, or silent past its deadline) from a statement the
// server refused: the first is worth reconnecting for, the second is not.
class Error : public std::exception {
 public:
  Error(std::string message, bool lost, std::string sqlState = {})
      : message_(std::move(message)), lost_(lost), sqlState_(std::move(sqlState)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  bool lost() const { return lost_; }
  // The server's SQLSTATE ("40001", ...); empty when the connection failed.
  const std::string& sqlState() const { return sqlState_; }
  // A conflict the server resolved by refusing one side (a deadlock, a
  // serialization failure, a lock or statement timeout): worth trying again.
  bool transient() const;

 private:
  std::string message_;
  bool lost_;
  std::string sqlState_;
};

// A statement's rows, owned. Values are read as text (the server's text
// format); NULL reads as empty.
class Result {
 public:
  explicit Result(pg_result* result);
  ~Result();
  Result(Result&& other) noexcept;
  Result& operator=(Result&&) = delete;
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int Rows() const;
  std::string_view Text(int row, int column) const;
  int64_t Integer(int row, int column) const;
  bool IsNull(int row, int column) const;

 private:
  pg_result* result_;
};

// A statement's parameters, as text; nullopt is SQL NULL.
using Parameters = std::vector<std::optional<std::string>>;

// One connection to the server. Every exchange is sent without blocking and
// waited for with poll() up to a deadline, so a server that stops answering
// (a frozen link) fails the call instead of hanging it; the connection is then
// closed, since its state is unknown.
//
// A stop ends the exchange in flight at once (the connection is lost). An
// exchange begun after the stop runs to a short deadline of its own: a
// stopped program still hands its jobs back and writes its output, but never
// waits long for a server that is away.
class Connection {
 public:
  // How long an exchange begun after the stop may take.
  static constexpr std::chrono::milliseconds kAfterStop{5000};

  // Connects to a libpq connection string or URI; the password comes from it
  // or from libpq's own sources (PGPASSWORD, ~/.pgpass, a service file). A
  // text libpq cannot read is refused without quoting it (it may hold a
  // password).
  Connection(const std::string& conninfo, std::chrono::milliseconds deadline,
             std::stop_token stop = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Runs a statement with parameters ($1, $2, ...) and gives its rows.
  Result Execute(std::string_view sql, const Parameters& parameters = {});
  // Prepares a named statement, and runs it.
  void Prepare(const std::string& name, std::string_view sql);
  Result ExecutePrepared(const std::string& name, const Parameters& parameters);

  // How long each exchange may take.
  void SetDeadline(std::chrono::milliseconds deadline) { deadline_ = deadline; }
  bool usable() const;

 private:
  // Waits for the whole answer of what was just sent, up to the deadline.
  Result Await(std::string_view what);
  [[noreturn]] void Lose(const std::string& why);
  // Waits until the socket is ready (for writing, or else for reading); false
  // when the time is up or a stop ended the wait.
  bool WaitSocket(bool forWrite, Clock::time_point until, bool stoppable);
  // How long the exchange about to begin may take, and whether a stop ends it.
  std::chrono::milliseconds Allowed(bool& stoppable) const;
  // libpq's text with the password replaced by ***.
  std::string Scrubbed(const char* text) const;

  pg_conn* conn_ = nullptr;
  std::chrono::milliseconds deadline_;
  std::stop_token stop_;
  std::vector<std::string> secrets_;  // the password, as given and as decoded
};

// A transaction that rolls back unless committed (and when the connection is
// gone, the server has rolled it back already).
class Transaction {
 public:
  explicit Transaction(Connection& connection);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Connection& connection_;
  bool open_ = true;
};

// Quotes an identifier ("name") for SQL text. Names the program makes are
// checked before they get here; quoting keeps their letters' case.
std::string QuoteIdentifier(std::string_view name);
// An array literal of text values for a text[] parameter.
std::string TextArray(const std::vector<std::string_view>& values);
// The connection text as it may be shown: the password in its authority or
// in a password= parameter replaced by ***.
std::string ShownConnection(std::string_view conninfo);

}  // namespace varnelo::pg
