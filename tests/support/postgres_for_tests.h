#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnelo::test {

// The URI of the throwaway cluster that CTest's fixture postgres_cluster
// started (tests/support/postgres_cluster.sh wrote it to
// $VARNELO_TEST_POSTGRES_DIR/uri); nothing when the variable is unset or the
// file is missing. From the first call on, this process holds the cluster
// until it ends, so that RestartTestPostgres in another test waits for it
// instead of ending its sessions half-way.
std::optional<std::string> TestPostgresUri();

// VARNELO_REQUIRE_POSTGRES=1: a missing cluster fails the tests that need
// one instead of skipping them.
bool TestPostgresRequired();

// A collection name no other test of this or any other process uses at the
// same time: "t", the process id, a counter, then as much of the test's name
// as fits. Lowercase letters, digits and '_' only, at most 40 characters, so
// that it names a schema or a table without quoting.
std::string UniqueCollectionName();

// Restarts the cluster with a fast shutdown (every session ends) and returns
// once it answers again, on the same port. Waits first for the other
// processes holding the cluster (TestPostgresUri) to end. Throws
// std::runtime_error when there is no cluster or it does not come back.
void RestartTestPostgres();

// Every row of a query's result as text (NULL reads as ""), over a connection
// of its own. Throws std::runtime_error with the server's message when the
// connection or the query fails.
std::vector<std::vector<std::string>> QueryPostgres(const std::string& uri, const std::string& sql);

// The one value of a query's result as an integer; throws std::runtime_error
// unless the result is one row of one column holding an integer.
int64_t QueryPostgresInteger(const std::string& uri, const std::string& sql);

}  // namespace varnelo::test

// At the top of a test (or SetUp): sets the std::string `uri` to the test
// cluster's URI, or ends the test without one: skipped, or failed under
// VARNELO_REQUIRE_POSTGRES=1.
#define VARNELO_NEED_POSTGRES(uri)                                                         \
  do {                                                                                     \
    std::optional<std::string> varnelo_test_postgres = ::varnelo::test::TestPostgresUri(); \
    if (!varnelo_test_postgres) {                                                          \
      if (::varnelo::test::TestPostgresRequired()) {                                       \
        FAIL() << "the test PostgreSQL cluster is missing (no readable "                   \
                  "$VARNELO_TEST_POSTGRES_DIR/uri) and VARNELO_REQUIRE_POSTGRES=1";        \
      }                                                                                    \
      GTEST_SKIP() << "no test PostgreSQL cluster: run through ctest, which starts "       \
                      "one (fixture postgres_cluster)";                                    \
    }                                                                                      \
    (uri) = *varnelo_test_postgres;                                                        \
  } while (false)
