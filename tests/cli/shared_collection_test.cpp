// Several varnelo-collect workers on one collection kept in PostgreSQL,
// against the fake platform: together they give exactly the rows of one run
// over the whole search, whatever happens to a worker or to the database.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/cli/overlapping_jobs.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/loopback_server.h"
#include "tests/support/postgres_for_tests.h"
#include "tests/support/tcp_relay.h"
#include "tests/support/test_certificate.h"
#include "tests/support/test_proxy.h"

namespace varnelo::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Args = std::vector<std::string>;

constexpr const char* kBinary = VARNELO_COLLECT_BINARY;

// The same server reached through a relay on another port.
std::string ThroughRelay(const std::string& uri, const TcpRelay& relay) {
  const size_t at = uri.find('@');
  const size_t path = uri.find('/', at);
  return uri.substr(0, at + 1) + relay.hostPort() + uri.substr(path);
}

// The host and port of the server a URI names.
std::pair<std::string, int> HostAndPort(const std::string& uri) {
  const size_t at = uri.find('@');
  const std::string hostPort = uri.substr(at + 1, uri.find('/', at) - at - 1);
  const size_t colon = hostPort.find(':');
  return {hostPort.substr(0, colon), std::stoi(hostPort.substr(colon + 1))};
}

class SharedCollectionTest : public testing::Test {
 protected:
  void SetUp() override {
    VARNELO_NEED_POSTGRES(uri_);
    ASSERT_TRUE(platform_.IsListening());
    ServeOverlappingJobs(platform_, AmapCase());
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The search, with the duplicate filter, written to output.
  Args Search(const std::filesystem::path& output, Args more = {}) const {
    Args args = {
        "--amap-host", platform_.host(), "-p", "amap", "--cacert",      TestCaFile().string(),
        "--dedupe",    "--retries",      "0",  "-o",   output.string(), "-q"};
    for (const auto& [line, code] : AmapCase().cities) args.insert(args.end(), {"-c", line});
    for (const std::string& keyword : OverlappingKeywords())
      args.insert(args.end(), {"-k", keyword});
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  Args Worker(const std::filesystem::path& output, const std::string& uri, Args more = {}) const {
    Args shared = {"--store", uri, "--collection", collection_};
    shared.insert(shared.end(), more.begin(), more.end());
    return Search(output, shared);
  }

  // The rows of one run over the whole search, kept nowhere.
  std::string Reference() {
    const auto output = folder_ / "reference.csv";
    ChildProcess run(kBinary, Search(output));
    EXPECT_EQ(run.Wait(), 0) << run.err();
    platform_.ClearRequests();
    return ReadFile(output);
  }

  // A count over one of the collection's tables: "count(*) FROM jobs ...".
  int64_t Count(const std::string& query) {
    const size_t from = query.find(" FROM ") + 6;
    return QueryPostgresInteger(
        uri_, "SELECT " + query.substr(0, from) + collection_ + "." + query.substr(from));
  }

  // How many pages were asked more than once; none was asked three times.
  int PagesAskedAgain() const {
    std::map<std::string, int> asked;
    for (const RecordedRequest& request : platform_.Requests()) {
      if (request.page) ++asked[request.target];
    }
    int again = 0;
    for (const auto& [target, times] : asked) {
      EXPECT_LE(times, 2) << target;
      if (times > 1) ++again;
    }
    return again;
  }

  // The job a worker (by its process) holds now: "city_index,keyword_index".
  std::string JobHeldBy(pid_t worker) {
    const auto rows =
        QueryPostgres(uri_, "SELECT city_index || ',' || keyword_index FROM " + collection_ +
                                ".jobs WHERE worker LIKE '%:" + std::to_string(worker) +
                                ":%' AND lease_until IS NOT NULL");
    return rows.size() == 1 ? rows[0][0] : std::string();
  }

  // Waits until the job is no longer the worker's.
  bool WaitUntilTakenFrom(const std::string& job, pid_t worker) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      const auto rows =
          QueryPostgres(uri_, "SELECT worker FROM " + collection_ +
                                  ".jobs WHERE city_index || ',' || keyword_index = '" + job + "'");
      if (!rows.empty() &&
          rows[0][0].find(":" + std::to_string(worker) + ":") == std::string::npos &&
          !rows[0][0].empty()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }

  // A link to the test cluster that can be frozen or cut.
  std::unique_ptr<TcpRelay> RelayToTheDatabase() const {
    const auto [host, port] = HostAndPort(uri_);
    return std::make_unique<TcpRelay>(host, port);
  }

  std::string uri_;
  std::string collection_ = UniqueCollectionName();
  FakeMapPlatform platform_;
  std::filesystem::path folder_ = std::filesystem::path(testing::TempDir()) /
                                  ("shared_" + std::to_string(::getpid()) + "_" +
                                   testing::UnitTest::GetInstance()->current_test_info()->name());
};

// Three workers started at once (one with two lanes) create the collection
// once, share its jobs and each write exactly the rows of one run; none asks a
// page twice.
TEST_F(SharedCollectionTest, ThreeWorkersTogetherGiveTheSingleRunRows) {
  const std::string reference = Reference();
  platform_.SetAnswerDelay(std::chrono::milliseconds(50));
  // The third worker asks through two proxies: two lanes, each claiming jobs.
  TestProxy first({.kind = TestProxy::Kind::kSocks5, .outgoingAddress = "127.0.0.2"});
  TestProxy second({.kind = TestProxy::Kind::kHttp, .outgoingAddress = "127.0.0.3"});
  const Args lanes = {"--proxy", "socks5://127.0.0.1:" + std::to_string(first.port()), "--proxy",
                      "http://127.0.0.1:" + std::to_string(second.port())};
  std::vector<std::unique_ptr<ChildProcess>> workers;
  for (int i = 0; i < 3; ++i) {
    workers.push_back(std::make_unique<ChildProcess>(
        kBinary,
        Worker(folder_ / ("w" + std::to_string(i) + ".csv"), uri_, i == 2 ? lanes : Args{})));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(workers[i]->Wait(), 0) << workers[i]->err();
    EXPECT_EQ(ReadFile(folder_ / ("w" + std::to_string(i) + ".csv")), reference) << i;
  }
  EXPECT_EQ(Count("count(*) FROM jobs"),
            static_cast<int64_t>(AmapCase().cities.size() * OverlappingKeywords().size()));
  EXPECT_EQ(Count("count(*) FROM jobs WHERE state <> 'done'"), 0);
  EXPECT_GE(Count("count(DISTINCT worker) FROM pages"), 2);
  EXPECT_EQ(PagesAskedAgain(), 0);

  // A worker that joins now asks nothing and writes the same rows.
  const size_t asked = platform_.Requests().size();
  const auto late = folder_ / "late.csv";
  ChildProcess joined(kBinary, {"--resume", "--store", uri_, "--collection", collection_, "-o",
                                late.string(), "-q"});
  EXPECT_EQ(joined.Wait(), 0) << joined.err();
  EXPECT_EQ(ReadFile(late), reference);
  EXPECT_EQ(platform_.Requests().size(), asked);
}

// A worker given another setup is refused, naming what differs; a bad name
// or a missing --collection is a usage error before anything is asked.
TEST_F(SharedCollectionTest, ADifferentSetupOrABadNameIsRefused) {
  ChildProcess first(kBinary, Worker(folder_ / "a.csv", uri_));
  ASSERT_EQ(first.Wait(), 0) << first.err();
  platform_.ClearRequests();

  Args other = Worker(folder_ / "b.csv", uri_, {"-k", "书店"});
  ChildProcess refused(kBinary, other);
  EXPECT_EQ(refused.Wait(), 2);
  EXPECT_THAT(refused.err(), HasSubstr("the keywords"));
  EXPECT_THAT(refused.err(), Not(HasSubstr("the city lines")));

  const struct {
    Args args;
    const char* says;
  } usage[] = {
      {{"--store", uri_}, "needs a name (--collection NAME)"},
      {{"--store", uri_, "--collection", "with-dash"}, "only letters, digits and _"},
      {{"--store", uri_, "--collection", std::string(41, 'a')}, "longer than 40"},
      {{"--store", (folder_ / "c.db").string(), "--collection", "x"}, "--collection belongs"},
  };
  for (const auto& u : usage) {
    ChildProcess run(kBinary, Search(folder_ / "u.csv", u.args));
    EXPECT_EQ(run.Wait(), 2) << u.says;
    EXPECT_THAT(run.err(), HasSubstr(u.says));
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// A page that fails after its retries leaves its job failed: the worker ends
// with status 4, and a worker that joins later (--resume) asks the page again
// and completes the rows.
TEST_F(SharedCollectionTest, AFailedPageIsAskedAgainByAWorkerThatJoins) {
  const std::string reference = Reference();
  const PageKey failing{MapPlatform::kAmap, AmapCase().cities[1].second, OverlappingKeywords()[2],
                        1};
  platform_.SetFault(failing, PageFault::kServerError);
  ChildProcess first(kBinary, Worker(folder_ / "first.csv", uri_));
  EXPECT_EQ(first.Wait(), 4) << first.err();
  EXPECT_EQ(Count("count(*) FROM jobs WHERE state = 'failed'"), 1);

  platform_.SetFault(failing, PageFault::kNone);
  const auto output = folder_ / "joined.csv";
  ChildProcess joined(kBinary, {"--resume", "--store", uri_, "--collection", collection_,
                                "--cacert", TestCaFile().string(), "-o", output.string(), "-q"});
  EXPECT_EQ(joined.Wait(), 0) << joined.err();
  EXPECT_EQ(ReadFile(output), reference);
}

// kill -9 of a worker in the middle of a job: once its lease (3 s) runs out
// another worker takes the job from its next page. No page is asked more
// than twice and the rows are the reference's.
TEST_F(SharedCollectionTest, AKilledWorkersJobIsTakenOverWhenItsLeaseRunsOut) {
  const std::string reference = Reference();
  platform_.SetAnswerDelay(std::chrono::milliseconds(60));
  {
    ChildProcess doomed(kBinary, Worker(folder_ / "doomed.csv", uri_, {"--lease", "3"}));
    ASSERT_TRUE(platform_.WaitForRequests(4, std::chrono::seconds(20)));
    doomed.Signal(SIGKILL);
    EXPECT_EQ(doomed.Wait(), 128 + SIGKILL);
  }
  EXPECT_GE(Count("count(*) FROM jobs WHERE state = 'open' AND lease_until > now()"), 1);
  const auto output = folder_ / "survivor.csv";
  ChildProcess survivor(kBinary, Worker(output, uri_, {"--lease", "3"}));
  EXPECT_EQ(survivor.Wait(), 0) << survivor.err();
  EXPECT_EQ(ReadFile(output), reference);
  // Only the page the killed worker had in flight.
  EXPECT_LE(PagesAskedAgain(), 1);
}

// A worker cut off from the database (its link frozen) past its lease: another
// worker takes its job over; when the link thaws, the first one's pages of
// that job are refused, it lets the job go and goes on with others. Both
// write the reference rows, and no page is asked more than twice.
TEST_F(SharedCollectionTest, AWorkerWhoseJobWasTakenOverWritesNothingMoreOfIt) {
  const std::string reference = Reference();
  const std::unique_ptr<TcpRelay> relay = RelayToTheDatabase();
  platform_.SetAnswerDelay(std::chrono::milliseconds(100));
  // Not quiet: it says which job it let go.
  Args staleArgs = Worker(folder_ / "stale.csv", ThroughRelay(uri_, *relay), {"--lease", "2"});
  std::erase(staleArgs, "-q");
  ChildProcess stale(kBinary, staleArgs);
  ASSERT_TRUE(platform_.WaitForRequests(2, std::chrono::seconds(20)));
  relay->Freeze();
  const std::string job = JobHeldBy(stale.pid());
  ASSERT_FALSE(job.empty());
  ChildProcess fresh(kBinary, Worker(folder_ / "fresh.csv", uri_, {"--lease", "2"}));
  EXPECT_TRUE(WaitUntilTakenFrom(job, stale.pid()));
  relay->Thaw();
  EXPECT_EQ(fresh.Wait(), 0) << fresh.err();
  EXPECT_EQ(stale.Wait(), 0) << stale.err();
  EXPECT_THAT(stale.err(), HasSubstr("went to another worker"));
  EXPECT_EQ(ReadFile(folder_ / "fresh.csv"), reference);
  EXPECT_EQ(ReadFile(folder_ / "stale.csv"), reference);
  // The page the cut-off worker had in flight, and at most one it asked
  // after the thaw before it learnt the job was gone.
  EXPECT_LE(PagesAskedAgain(), 2);
}

// Ctrl-C hands the worker's job back at once: no lease is left standing, and
// the next worker goes on without waiting for one to run out.
TEST_F(SharedCollectionTest, CtrlCHandsTheJobBackAtOnce) {
  const std::string reference = Reference();
  platform_.SetAnswerDelay(std::chrono::milliseconds(60));
  {
    ChildProcess stopped(kBinary, Worker(folder_ / "stopped.csv", uri_, {"--lease", "600"}));
    ASSERT_TRUE(platform_.WaitForRequests(3, std::chrono::seconds(20)));
    stopped.Signal(SIGINT);
    EXPECT_EQ(stopped.Wait(), 130) << stopped.err();
  }
  EXPECT_EQ(Count("count(*) FROM jobs WHERE lease_until IS NOT NULL"), 0);
  EXPECT_GE(Count("count(*) FROM pages"), 1);
  const auto output = folder_ / "next.csv";
  ChildProcess next(kBinary, Worker(output, uri_, {"--lease", "600"}));
  EXPECT_EQ(next.Wait(), 0) << next.err();
  EXPECT_EQ(ReadFile(output), reference);
}

// The database restarted, then the link to it frozen for 30 s, while two
// workers run: both wait it out, reconnect and finish with the reference
// rows; no row is kept twice and no page is asked more than twice.
TEST_F(SharedCollectionTest, WorkersRideOutARestartAndAFrozenLink) {
  const std::string reference = Reference();
  const std::unique_ptr<TcpRelay> relay = RelayToTheDatabase();
  const std::string viaRelay = ThroughRelay(uri_, *relay);
  platform_.SetAnswerDelay(std::chrono::milliseconds(150));
  std::vector<std::unique_ptr<ChildProcess>> workers;
  for (int i = 0; i < 2; ++i) {
    workers.push_back(std::make_unique<ChildProcess>(
        kBinary, Worker(folder_ / ("w" + std::to_string(i) + ".csv"), viaRelay)));
  }
  ASSERT_TRUE(platform_.WaitForRequests(4, std::chrono::seconds(20)));
  // Slow answers while the restart waits for other tests using the server,
  // so the workers are still at it when it goes.
  platform_.SetAnswerDelay(std::chrono::seconds(2));
  RestartTestPostgres();
  platform_.SetAnswerDelay(std::chrono::milliseconds(150));
  ASSERT_TRUE(platform_.WaitForRequests(platform_.Requests().size() + 4, std::chrono::seconds(30)));
  relay->Freeze();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  relay->Thaw();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(workers[i]->Wait(), 0) << workers[i]->err();
    EXPECT_EQ(ReadFile(folder_ / ("w" + std::to_string(i) + ".csv")), reference) << i;
  }
  // The leases outlived the outages: the pages in flight were kept once the
  // database was back, and none was asked again.
  EXPECT_EQ(PagesAskedAgain(), 0);
}

// Ctrl-C while the database is away (a frozen link) ends the worker within a
// few seconds rather than after the exchange's 30 s; its output cannot be
// read, which it says (status 1), and the rows stay in the collection.
TEST_F(SharedCollectionTest, CtrlCWhileTheDatabaseIsAwayEndsTheWorkerAtOnce) {
  const std::unique_ptr<TcpRelay> relay = RelayToTheDatabase();
  platform_.SetAnswerDelay(std::chrono::milliseconds(100));
  ChildProcess worker(kBinary, Worker(folder_ / "away.csv", ThroughRelay(uri_, *relay)));
  ASSERT_TRUE(platform_.WaitForRequests(3, std::chrono::seconds(20)));
  relay->Freeze();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto start = std::chrono::steady_clock::now();
  worker.Signal(SIGINT);
  EXPECT_EQ(worker.Wait(), 1) << worker.err();
  EXPECT_THAT(worker.err(), HasSubstr("the database is away"));
  EXPECT_THAT(worker.err(), HasSubstr("the rows are kept in collection " + collection_));
  // Well inside the 30 s an exchange may take: the stop cut the wait short,
  // and what came after it waited a few seconds at most.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25)) << worker.err();
  relay->Thaw();
}

// The password of a --store URI is never printed, whatever goes wrong.
TEST_F(SharedCollectionTest, APasswordInTheUriIsNeverPrinted) {
  const std::string password = "s3cret-pw";
  const size_t at = uri_.find('@');
  const std::string scheme = uri_.substr(0, uri_.find("://") + 3);
  const std::string user = uri_.substr(scheme.size(), at - scheme.size());
  const std::string rest = uri_.substr(at);
  const std::string closed = scheme + user + ":" + password +
                             "@127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + "/postgres";
  for (const std::string& store : {closed, scheme + user + ":" + password + "%zz" + rest,
                                   scheme + user + ":" + password + "/x" + rest}) {
    ChildProcess run(kBinary, Worker(folder_ / "p.csv", store));
    EXPECT_NE(run.Wait(), 0) << store;
    EXPECT_THAT(run.err() + run.out(), Not(HasSubstr(password))) << run.err();
  }
}

}  // namespace
}  // namespace varnelo::test
