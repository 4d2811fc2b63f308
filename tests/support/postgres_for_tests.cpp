#include "tests/support/postgres_for_tests.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace varnelo::test {
namespace {

std::optional<std::string> ClusterDir() {
  const char* dir = std::getenv("VARNELO_TEST_POSTGRES_DIR");
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  return std::string(dir);
}

// The cluster's lock file (made by postgres_cluster.sh start): every process
// using the cluster holds it shared until it ends; a restart holds it
// exclusively. flock drops the shared hold before it waits for the exclusive
// one, so two tests restarting at once cannot wait for each other.
class ClusterLock {
 public:
  void HoldShared(const std::string& dir) {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0) return;
    // Close-on-exec: a server that a restart starts must not inherit the hold.
    fd_ = ::open((dir + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      throw std::runtime_error("cannot open " + dir + "/lock: " + std::strerror(errno));
    }
    Flock(LOCK_SH);
  }

  template <typename Work>
  void Exclusively(Work work) {
    std::lock_guard lock(mutex_);
    Flock(LOCK_EX);
    try {
      work();
    } catch (...) {
      Flock(LOCK_SH);
      throw;
    }
    Flock(LOCK_SH);
  }

 private:
  void Flock(int operation) {
    while (::flock(fd_, operation) != 0) {
      if (errno != EINTR) throw std::runtime_error(std::string("flock: ") + std::strerror(errno));
    }
  }

  std::mutex mutex_;
  int fd_ = -1;  // held until the process ends
};

ClusterLock& TheClusterLock() {
  static ClusterLock lock;
  return lock;
}

// Runs `bash script command dir` and returns its exit status. The child gets
// none of this process's descriptors but the standard ones: a server it
// starts would otherwise keep the test's sockets open for as long as it runs
// (a relayed connection the test cut would stay up in the server).
int RunClusterScript(const std::string& command, const std::string& dir) {
  std::string bash = "/bin/bash";
  std::string script = VARNELO_POSTGRES_CLUSTER_SCRIPT;
  std::string commandArgument = command;
  std::string dirArgument = dir;
  char* argv[] = {bash.data(), script.data(), commandArgument.data(), dirArgument.data(), nullptr};
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (child == 0) {
    ::close_range(3, ~0U, 0);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct ConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> TestPostgresUri() {
  const std::optional<std::string> dir = ClusterDir();
  if (!dir) return std::nullopt;
  std::ifstream file(*dir + "/uri");
  std::string uri;
  if (!std::getline(file, uri)) return std::nullopt;
  uri = Trimmed(uri);
  if (uri.empty()) return std::nullopt;
  TheClusterLock().HoldShared(*dir);
  return uri;
}

bool TestPostgresRequired() {
  const char* required = std::getenv("VARNELO_REQUIRE_POSTGRES");
  return required != nullptr && std::string_view(required) == "1";
}

std::string UniqueCollectionName() {
  static std::atomic<int> counter{0};
  std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + "_";
  if (const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info()) {
    for (char c : std::string(test->test_suite_name()) + "_" + test->name()) {
      const auto byte = static_cast<unsigned char>(c);
      name += std::isalnum(byte) && byte < 0x80 ? static_cast<char>(std::tolower(byte)) : '_';
    }
  }
  constexpr size_t kLongest = 40;
  if (name.size() > kLongest) name.resize(kLongest);
  return name;
}

void RestartTestPostgres() {
  const std::optional<std::string> dir = ClusterDir();
  if (!dir || !TestPostgresUri()) {
    throw std::runtime_error("no test PostgreSQL cluster to restart (VARNELO_TEST_POSTGRES_DIR)");
  }
  TheClusterLock().Exclusively([&] {
    if (const int status = RunClusterScript("restart", *dir); status != 0) {
      throw std::runtime_error("postgres_cluster.sh restart " + *dir + " exited with " +
                               std::to_string(status));
    }
  });
}

std::vector<std::vector<std::string>> QueryPostgres(const std::string& uri,
                                                    const std::string& sql) {
  // The URI expands into the connection's settings; the time-out keeps a
  // server that is gone from stalling the test.
  const char* keywords[] = {"dbname", "connect_timeout", nullptr};
  const char* values[] = {uri.c_str(), "10", nullptr};
  const std::unique_ptr<PGconn, ConnectionCloser> connection(
      PQconnectdbParams(keywords, values, /*expand_dbname=*/1));
  if (!connection || PQstatus(connection.get()) != CONNECTION_OK) {
    throw std::runtime_error("cannot connect to " + uri + ": " +
                             Trimmed(connection ? PQerrorMessage(connection.get()) : "no memory"));
  }
  const std::unique_ptr<PGresult, ResultClearer> result(PQexec(connection.get(), sql.c_str()));
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    throw std::runtime_error(
        "query failed: " +
        Trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection.get())) +
        " (" + sql + ")");
  }
  std::vector<std::vector<std::string>> rows(static_cast<size_t>(PQntuples(result.get())));
  for (int row = 0; row < PQntuples(result.get()); ++row) {
    for (int column = 0; column < PQnfields(result.get()); ++column) {
      rows[static_cast<size_t>(row)].emplace_back(
          PQgetisnull(result.get(), row, column) ? "" : PQgetvalue(result.get(), row, column));
    }
  }
  return rows;
}

int64_t QueryPostgresInteger(const std::string& uri, const std::string& sql) {
  const std::vector<std::vector<std::string>> rows = QueryPostgres(uri, sql);
  if (rows.size() != 1 || rows[0].size() != 1) {
    throw std::runtime_error("expected one value from: " + sql);
  }
  const std::string& text = rows[0][0];
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    throw std::runtime_error("not an integer: \"" + text + "\" from: " + sql);
  }
  return value;
}

}  // namespace varnelo::test
