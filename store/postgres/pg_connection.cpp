#include "store/postgres/pg_connection.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace varnelo::pg {
namespace {

std::string Trimmed(const char* text) {
  std::string message = text ? text : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? std::string("unknown error") : message;
}

std::string Seconds(std::chrono::milliseconds deadline) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(deadline).count()) + " s";
}

}  // namespace

bool Error::transient() const {
  // serialization_failure, deadlock_detected, lock_not_available,
  // query_canceled (a statement or lock timeout).
  return sqlState_ == "40001" || sqlState_ == "40P01" || sqlState_ == "55P03" ||
         sqlState_ == "57014";
}

Result::Result(pg_result* result) : result_(result) {}
Result::~Result() { PQclear(result_); }
Result::Result(Result&& other) noexcept : result_(other.result_) { other.result_ = nullptr; }

int Result::Rows() const { return result_ ? PQntuples(result_) : 0; }

std::string_view Result::Text(int row, int column) const {
  const char* value = PQgetvalue(result_, row, column);
  return {value, static_cast<size_t>(PQgetlength(result_, row, column))};
}

int64_t Result::Integer(int row, int column) const {
  if (IsNull(row, column)) return 0;
  return std::strtoll(PQgetvalue(result_, row, column), nullptr, 10);
}

bool Result::IsNull(int row, int column) const { return PQgetisnull(result_, row, column) != 0; }

namespace {

// The password of a connection text, as libpq reads it (decoded) and as it
// stands in a URI (maybe %-encoded), so that neither is ever shown.
std::vector<std::string> Secrets(const std::string& conninfo, const PQconninfoOption* options) {
  std::vector<std::string> secrets;
  for (const PQconninfoOption* option = options; option && option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val && *option->val) {
      secrets.emplace_back(option->val);
    }
  }
  const std::string shown = ShownConnection(conninfo);
  // Where ShownConnection put *** the text had the raw password.
  if (const size_t at = shown.find("***"); at != std::string::npos) {
    const size_t rawEnd = conninfo.size() - (shown.size() - at - 3);
    if (rawEnd > at) secrets.push_back(conninfo.substr(at, rawEnd - at));
  }
  return secrets;
}

}  // namespace

Connection::Connection(const std::string& conninfo, std::chrono::milliseconds deadline,
                       std::stop_token stop)
    : deadline_(deadline), stop_(std::move(stop)) {
  char* parseError = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parseError);
  if (options == nullptr) {
    // libpq's reason quotes the text, password and all.
    PQfreemem(parseError);
    throw Error(
        "the connection URI cannot be read (check its %-encoding, port and parameter names)",
        false);
  }
  secrets_ = Secrets(conninfo, options);
  PQconninfoFree(options);
  // libpq ends the credentials at the first '/', so it would take the rest of
  // such a password for a host and a port and quote it in its reasons.
  for (const std::string& secret : secrets_) {
    if (secret.find('/') != std::string::npos) {
      throw Error("the password in the connection URI holds '/': write it as %2F", false);
    }
  }

  bool stoppable = true;
  const std::chrono::milliseconds allowed = Allowed(stoppable);
  const auto until = Clock::now() + allowed;
  conn_ = PQconnectStart(conninfo.c_str());
  if (conn_ == nullptr) throw Error("cannot connect: out of memory", true);
  if (PQstatus(conn_) == CONNECTION_BAD) Lose(Scrubbed(PQerrorMessage(conn_)));
  // Right after PQconnectStart libpq waits for the socket to take the
  // connection's first bytes, as after a PGRES_POLLING_WRITING.
  PostgresPollingStatusType status = PGRES_POLLING_WRITING;
  while (status != PGRES_POLLING_OK) {
    if (!WaitSocket(status == PGRES_POLLING_WRITING, until, stoppable)) {
      Lose(stoppable && stop_.stop_requested() ? std::string("stopped")
                                               : "no connection within " + Seconds(allowed));
    }
    status = PQconnectPoll(conn_);
    if (status == PGRES_POLLING_FAILED) Lose(Scrubbed(PQerrorMessage(conn_)));
  }
  if (PQsetnonblocking(conn_, 1) != 0) Lose(Scrubbed(PQerrorMessage(conn_)));
}

Connection::~Connection() { PQfinish(conn_); }

bool Connection::usable() const { return conn_ != nullptr && PQstatus(conn_) == CONNECTION_OK; }

void Connection::Lose(const std::string& why) {
  PQfinish(conn_);
  conn_ = nullptr;
  throw Error(why, true);
}

std::string Connection::Scrubbed(const char* text) const {
  std::string message = Trimmed(text);
  for (const std::string& secret : secrets_) {
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3)) {
      message.replace(at, secret.size(), "***");
    }
  }
  return message;
}

std::chrono::milliseconds Connection::Allowed(bool& stoppable) const {
  stoppable = !stop_.stop_requested();
  return stoppable ? deadline_ : std::min(deadline_, kAfterStop);
}

bool Connection::WaitSocket(bool forWrite, Clock::time_point until, bool stoppable) {
  // Short slices, so that a stop is seen within a tenth of a second.
  constexpr std::chrono::milliseconds kSlice{100};
  for (;;) {
    if (stoppable && stop_.stop_requested()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    pollfd fd{.fd = PQsocket(conn_),
              .events = static_cast<short>(forWrite ? POLLOUT | POLLIN : POLLIN),
              .revents = 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(std::min(left, kSlice).count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

Result Connection::Execute(std::string_view sql, const Parameters& parameters) {
  if (!usable()) throw Error("not connected", true);
  const std::string text(sql);
  int sent = 0;
  if (parameters.empty()) {
    // Without parameters the text may hold several statements (a schema).
    sent = PQsendQuery(conn_, text.c_str());
  } else {
    std::vector<const char*> values;
    values.reserve(parameters.size());
    for (const std::optional<std::string>& value : parameters) {
      values.push_back(value ? value->c_str() : nullptr);
    }
    sent = PQsendQueryParams(conn_, text.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  }
  if (sent == 0) Lose(Scrubbed(PQerrorMessage(conn_)));
  return Await(sql.substr(0, 40));
}

void Connection::Prepare(const std::string& name, std::string_view sql) {
  if (!usable()) throw Error("not connected", true);
  if (PQsendPrepare(conn_, name.c_str(), std::string(sql).c_str(), 0, nullptr) == 0) {
    Lose(Scrubbed(PQerrorMessage(conn_)));
  }
  static_cast<void>(Await(name));
}

Result Connection::ExecutePrepared(const std::string& name, const Parameters& parameters) {
  if (!usable()) throw Error("not connected", true);
  std::vector<const char*> values;
  values.reserve(parameters.size());
  for (const std::optional<std::string>& value : parameters) {
    values.push_back(value ? value->c_str() : nullptr);
  }
  if (PQsendQueryPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(),
                          nullptr, nullptr, 0) == 0) {
    Lose(Scrubbed(PQerrorMessage(conn_)));
  }
  return Await(name);
}

Result Connection::Await(std::string_view what) {
  bool stoppable = true;
  const std::chrono::milliseconds allowed = Allowed(stoppable);
  const auto until = Clock::now() + allowed;
  const auto late = [&] {
    if (stoppable && stop_.stop_requested()) return std::string("stopped");
    return "no answer within " + Seconds(allowed) + " (" + std::string(what) + ")";
  };
  // Everything sent first: a large statement may not fit the socket at once,
  // and the server's answers are read meanwhile so that it never waits on us.
  for (;;) {
    const int flushed = PQflush(conn_);
    if (flushed == 0) break;
    if (flushed < 0) Lose(Scrubbed(PQerrorMessage(conn_)));
    if (!WaitSocket(true, until, stoppable)) Lose(late());
    if (PQconsumeInput(conn_) == 0) Lose(Scrubbed(PQerrorMessage(conn_)));
  }
  std::optional<Result> kept;
  std::optional<Error> failure;
  for (;;) {
    while (PQisBusy(conn_) != 0) {
      if (!WaitSocket(false, until, stoppable)) Lose(late());
      if (PQconsumeInput(conn_) == 0) Lose(Scrubbed(PQerrorMessage(conn_)));
    }
    pg_result* result = PQgetResult(conn_);
    if (result == nullptr) break;
    const ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE ||
        status == PGRES_NONFATAL_ERROR) {
      const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
      if (!failure) {
        failure.emplace(Scrubbed(PQresultErrorMessage(result)), false, state ? state : "");
      }
      PQclear(result);
      continue;
    }
    kept.emplace(result);
  }
  if (PQstatus(conn_) == CONNECTION_BAD) {
    Lose(failure ? std::string(failure->what()) : Scrubbed(PQerrorMessage(conn_)));
  }
  if (failure) {
    // The server ending the session (a restart, an administrator) loses it.
    const std::string& state = failure->sqlState();
    if (state.starts_with("08") || state.starts_with("57P")) Lose(failure->what());
    throw *failure;
  }
  if (!kept) return Result(nullptr);
  return std::move(*kept);
}

Transaction::Transaction(Connection& connection) : connection_(connection) {
  static_cast<void>(connection_.Execute("BEGIN"));
}

Transaction::~Transaction() {
  if (!open_ || !connection_.usable()) return;
  try {
    static_cast<void>(connection_.Execute("ROLLBACK"));
  } catch (const Error&) {
    // The connection went with the failure; the server rolls back on its own.
  }
}

void Transaction::Commit() {
  static_cast<void>(connection_.Execute("COMMIT"));
  open_ = false;
}

std::string QuoteIdentifier(std::string_view name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string TextArray(const std::vector<std::string_view>& values) {
  std::string array = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) array += ',';
    array += '"';
    for (const char c : values[i]) {
      if (c == '"' || c == '\\') array += '\\';
      array += c;
    }
    array += '"';
  }
  array += '}';
  return array;
}

std::string ShownConnection(std::string_view conninfo) {
  std::string shown(conninfo);
  // postgresql://user:password@host/db: the password sits between the first
  // ':' after the user and the last '@' of the authority.
  if (const size_t scheme = shown.find("://"); scheme != std::string::npos) {
    const size_t start = scheme + 3;
    // A password may hold '/' (even unencoded, mistyped): the credentials
    // end at the last '@' before the parameters.
    size_t end = shown.find('?', start);
    if (end == std::string::npos) end = shown.size();
    const size_t at = shown.rfind('@', end);
    if (at != std::string::npos && at > start) {
      const size_t colon = shown.find(':', start);
      if (colon != std::string::npos && colon < at) shown.replace(colon + 1, at - colon - 1, "***");
    }
  }
  // ...?password=secret&... and password=secret in a keyword string.
  for (size_t at = shown.find("password="); at != std::string::npos;
       at = shown.find("password=", at + 1)) {
    const size_t value = at + 9;
    const size_t end = shown.find_first_of("& ", value);
    shown.replace(value, (end == std::string::npos ? shown.size() : end) - value, "***");
  }
  return shown;
}

}  // namespace varnelo::pg
