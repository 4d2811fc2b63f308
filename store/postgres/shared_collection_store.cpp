#include "store/postgres/shared_collection_store.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/postgres/pg_connection.h"
#include "store/postgres/shared_schema.h"

namespace varnelo {
namespace {

using pg::Parameters;

constexpr size_t kLongestName = 40;
constexpr const char* kOutcomeNames[] = {"records", "end", "rate_limited", "failed"};
// Rows read back per exchange: a big collection is never held twice in memory.
constexpr int kRowsPerFetch = 5000;

std::string_view OutcomeName(PageEnd end) { return kOutcomeNames[static_cast<int>(end)]; }

PageEnd OutcomeOf(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kOutcomeNames[i]) return static_cast<PageEnd>(i);
  }
  return PageEnd::kFailed;
}

std::string Number(int64_t value) { return std::to_string(value); }
std::string Boolean(bool value) { return value ? "true" : "false"; }
std::string Milliseconds(std::chrono::milliseconds value) { return Number(value.count()); }

// hostname:pid:random, so a worker's jobs and pages say whose they were.
std::string WorkerName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::random_device random;
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", random());
  return std::string(host) + ":" + std::to_string(::getpid()) + ":" + suffix;
}

// The keywords' occurrences: how often the same text came before in the list.
std::vector<int> Occurrences(const std::vector<std::string>& keywords) {
  std::map<std::string, int> seen;
  std::vector<int> occurrences;
  occurrences.reserve(keywords.size());
  for (const std::string& keyword : keywords) occurrences.push_back(seen[keyword]++);
  return occurrences;
}

std::string IntegerArray(const std::vector<int64_t>& values) {
  std::string array = "{";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) array += ',';
    array += std::to_string(values[i]);
  }
  return array + "}";
}

std::string TextArrayOf(const std::vector<std::string>& values) {
  return pg::TextArray(std::vector<std::string_view>(values.begin(), values.end()));
}

// What differs between the setup a worker was given and the one kept.
std::string Differences(const CollectionSetup& kept, const CollectionSetup& given) {
  std::vector<std::string> differ;
  if (kept.platform != given.platform) {
    differ.push_back("the platform (" + kept.platform + ", not " + given.platform + ")");
  }
  if (kept.cityLines != given.cityLines) differ.emplace_back("the city lines");
  if (kept.keywords != given.keywords) differ.emplace_back("the keywords");
  if (kept.mobileOnly != given.mobileOnly) differ.emplace_back("the landline filter (-m)");
  if (kept.dedupe != given.dedupe) differ.emplace_back("the duplicate filter (-d)");
  std::string text;
  for (size_t i = 0; i < differ.size(); ++i) {
    if (i > 0) text += i + 1 == differ.size() ? " and " : ", ";
    text += differ[i];
  }
  return text;
}

// A statement the store prepares on each connection the first time it runs
// there, so a new connection after an outage prepares it again.
struct Prepared {
  const char* name;
  std::string_view sql;
};

constexpr Prepared kClaimStatement{"claim", shared_schema::kClaim};
constexpr Prepared kOpenJobsStatement{"open_jobs", shared_schema::kOpenJobs};
constexpr Prepared kKeepPageStatement{"keep_page", shared_schema::kKeepPage};
constexpr Prepared kEndJobStatement{"end_job", shared_schema::kEndJob};
constexpr Prepared kHandBackStatement{"hand_back", shared_schema::kHandBack};
constexpr Prepared kRenewStatement{"renew", shared_schema::kRenew};

// A connection with the session settings of a worker: a statement, a lock wait
// or an idle transaction that outlasts its limit is ended by the server, so a
// stuck session never holds a job's row for long.
class WorkerConnection {
 public:
  WorkerConnection(const SharedCollectionAddress& address, std::chrono::milliseconds deadline,
                   const std::stop_token& stop)
      : connection_(address.conninfo, deadline, stop) {
    static_cast<void>(
        connection_.Execute("SET statement_timeout = '25s'; SET lock_timeout = '10s'; "
                            "SET idle_in_transaction_session_timeout = '60s'; "
                            "SET application_name = 'varnelo-collect'; SET search_path TO " +
                            pg::QuoteIdentifier(address.collection)));
  }

  pg::Connection& operator*() { return connection_; }
  pg::Connection* operator->() { return &connection_; }

  pg::Result Run(const Prepared& statement, const Parameters& parameters) {
    if (!prepared_.contains(statement.name)) {
      connection_.Prepare(statement.name, statement.sql);
      prepared_.insert(statement.name);
    }
    return connection_.ExecutePrepared(statement.name, parameters);
  }

 private:
  pg::Connection connection_;
  std::unordered_set<std::string> prepared_;
};

class SharedCollectionStore final : public CollectionStore, public JobBoard {
 public:
  SharedCollectionStore(SharedCollectionAddress address, SharedStoreSettings settings)
      : address_(std::move(address)), settings_(std::move(settings)), worker_(WorkerName()) {}

  ~SharedCollectionStore() override {
    heartbeat_ = {};  // stops and joins before the jobs go back
    static_cast<void>(HandBack());
  }

  SharedCollectionStore(const SharedCollectionStore&) = delete;
  SharedCollectionStore& operator=(const SharedCollectionStore&) = delete;

  // Creates the collection or joins it; kWrongFile when it exists otherwise.
  StoreStatus Open(const CollectionSetup* setup) {
    bool missing = false;
    CollectionSetup kept;
    SearchHosts hosts;
    int version = 0;
    StoreStatus status = Attempt("cannot open the collection", [&](WorkerConnection& db) {
      pg::Transaction transaction(*db);
      // Two workers starting at once: the second waits here until the first
      // has made the collection, then finds it.
      static_cast<void>(
          db->Execute("SELECT pg_advisory_xact_lock(hashtext('varnelo'), hashtext($1))",
                      {address_.collection}));
      const pg::Result schema = db->Execute("SELECT count(*) FROM pg_namespace WHERE nspname = $1",
                                            {address_.collection});
      missing = schema.Integer(0, 0) == 0;
      if (missing && setup != nullptr) {
        Make(*db, *setup);
        kept = *setup;
        version = shared_schema::kVersion;
        missing = false;
      } else if (!missing) {
        const pg::Result table = db->Execute(
            "SELECT count(*) FROM pg_tables WHERE schemaname = $1 AND tablename = 'collection'",
            {address_.collection});
        if (table.Integer(0, 0) == 0) {
          version = -1;
        } else {
          kept = ReadSetup(*db, version);
          // Pages a run left failed are asked again by the workers that join.
          if (version == shared_schema::kVersion) {
            hosts = ReadHosts(*db);
            static_cast<void>(db->Execute("UPDATE jobs SET state = 'open' WHERE state = 'failed'"));
          }
        }
      }
      transaction.Commit();
    });
    if (!status.ok()) return status;
    const std::string shown = ShownSharedCollection(address_);
    if (missing) {
      return StoreStatus::Failed(StoreProblem::kWrongFile, "no " + shown);
    }
    if (version == -1) {
      return StoreStatus::Failed(StoreProblem::kWrongFile,
                                 shown + ": the schema holds something else");
    }
    if (version != shared_schema::kVersion) {
      return StoreStatus::Failed(StoreProblem::kWrongFile,
                                 shown + " is of another version (" + std::to_string(version) +
                                     "; this program keeps " +
                                     std::to_string(shared_schema::kVersion) + ")");
    }
    if (setup != nullptr && !(kept == *setup)) {
      return StoreStatus::Failed(StoreProblem::kWrongFile,
                                 shown + " was set up otherwise: " + Differences(kept, *setup) +
                                     " differ; give its setup, or --resume to join it as it is");
    }
    setup_ = std::move(kept);
    hosts_ = std::move(hosts);
    heartbeat_ = std::jthread([this](const std::stop_token& stop) { Heartbeat(stop); });
    return {};
  }

  const CollectionSetup& Setup() const override { return setup_; }
  JobBoard* Jobs() override { return this; }

  // Positions are those of the output: rows in search order, after the
  // duplicate filter. A shared collection deletes no rows.
  int64_t RowCount() override { return LiveRowCount(); }

  int64_t LiveRowCount() override {
    int64_t count = 0;
    const std::string sql = setup_.dedupe ? "SELECT count(DISTINCT telephone) FROM results"
                                          : "SELECT count(*) FROM results";
    const StoreStatus status = Attempt("cannot count the rows", [&](WorkerConnection& db) {
      count = db->Execute(sql).Integer(0, 0);
    });
    return status.ok() ? count : 0;
  }

  StoreResult<KeywordResume> ResumePoint(const KeywordKey& keyword) override {
    KeywordResume resume;
    const StoreStatus status =
        Attempt("cannot read where the keyword's pages stand", [&](WorkerConnection& db) {
          const pg::Result job = db->Execute(
              "SELECT next_page, state FROM jobs WHERE city_index = $1 AND keyword_index = $2",
              {Number(static_cast<int64_t>(keyword.cityIndex)),
               Number(static_cast<int64_t>(keyword.keywordIndex))});
          if (job.Rows() == 0) return;
          resume.nextPage = static_cast<int>(job.Integer(0, 0));
          resume.complete = job.Text(0, 1) == "done";
        });
    if (!status.ok()) return status;
    return resume;
  }

  StoreStatus KeywordsRead(std::span<const std::string> keywords) override {
    if (std::equal(keywords.begin(), keywords.end(), setup_.keywords.begin(),
                   setup_.keywords.end())) {
      return {};
    }
    return StoreStatus::Failed(StoreProblem::kFailed,
                               "the keywords of a shared collection do not change");
  }

  StoreStatus RecordPage(const PageRecord& page) override {
    const KeywordKey& key = page.keyword;
    const std::optional<int64_t> token = HeldToken(key);
    if (!token) return LeaseLost(key);
    std::vector<int64_t> items;
    std::array<std::vector<std::string_view>, 5> columns;
    for (const StoredRow& row : page.rows) {
      items.push_back(row.item);
      columns[0].push_back(row.cells[kColumnName]);
      columns[1].push_back(row.cells[kColumnTelephone]);
      columns[2].push_back(row.cells[kColumnAddress]);
      columns[3].push_back(row.cells[kColumnArea]);
      columns[4].push_back(row.cells[kColumnCoordinates]);
    }
    Parameters parameters{Number(static_cast<int64_t>(key.cityIndex)),
                          Number(static_cast<int64_t>(key.keywordIndex)),
                          Number(*token),
                          Number(page.page),
                          std::string(OutcomeName(page.end)),
                          Number(page.records),
                          Number(page.attempts),
                          page.reason,
                          worker_,
                          Milliseconds(settings_.lease),
                          IntegerArray(items)};
    for (const std::vector<std::string_view>& column : columns) {
      parameters.emplace_back(pg::TextArray(column));
    }
    bool held = false;
    StoreStatus status = Attempt("cannot keep the page", [&](WorkerConnection& db) {
      const pg::Result kept = db.Run(kKeepPageStatement, parameters);
      held = kept.Integer(0, 0) == 1;
    });
    if (!status.ok()) return status;
    if (!held) return LeaseLost(key);
    return {};
  }

  StoreStatus ReadRows(const std::function<void(ResultRow&&)>& take, int64_t from) override {
    return ReadKeptRows([&take](KeptRow&& row) { take(std::move(row.cells)); }, from);
  }

  // The rows in search order, whichever worker kept them, numbered from 1;
  // with the duplicate filter a telephone seen earlier in that order is left
  // out, as one run over the whole search would have left it.
  StoreStatus ReadKeptRows(const std::function<void(KeptRow&&)>& take, int64_t from) override {
    // Rows handed over are not handed again when the reading starts over
    // after a lost connection: it skips as many.
    int64_t delivered = 0;
    return Attempt("cannot read the rows", [&](WorkerConnection& db) {
      int64_t position = 0;
      const int64_t skip = from + delivered;
      std::unordered_set<std::string> telephones;
      pg::Transaction transaction(*db);
      static_cast<void>(db->Execute("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
      static_cast<void>(db->Execute(
          "DECLARE kept_rows NO SCROLL CURSOR FOR SELECT name, telephone, address, area, "
          "coordinates FROM results WHERE NOT deleted "
          "ORDER BY city_index, keyword_index, page, item"));
      for (;;) {
        const pg::Result rows =
            db->Execute("FETCH FORWARD " + std::to_string(kRowsPerFetch) + " FROM kept_rows");
        if (rows.Rows() == 0) break;
        for (int r = 0; r < rows.Rows(); ++r) {
          std::string telephone(rows.Text(r, 1));
          if (setup_.dedupe && !telephones.insert(telephone).second) continue;
          if (position++ < skip) continue;
          KeptRow row;
          row.cells[kColumnNumber] = std::to_string(position);
          row.cells[kColumnName] = std::string(rows.Text(r, 0));
          row.cells[kColumnTelephone] = std::move(telephone);
          row.cells[kColumnAddress] = std::string(rows.Text(r, 2));
          row.cells[kColumnArea] = std::string(rows.Text(r, 3));
          row.cells[kColumnCoordinates] = std::string(rows.Text(r, 4));
          ++delivered;
          take(std::move(row));
        }
      }
      transaction.Commit();
    });
  }

  StoreStatus DeleteRows(std::span<const int64_t> positions) override {
    if (positions.empty()) return {};
    return StoreStatus::Failed(StoreProblem::kFailed,
                               "rows of a shared collection are not deleted one by one");
  }

  const SearchHosts& Hosts() const override { return hosts_; }

  StoreStatus KeepHosts(const SearchHosts& hosts) override {
    StoreStatus status = Attempt("cannot keep the hosts", [&](WorkerConnection& db) {
      static_cast<void>(
          db->Execute("UPDATE collection SET amap_host = $1, baidu_host = $2 WHERE id = 1",
                      {hosts.amap, hosts.baidu}));
    });
    if (status.ok()) hosts_ = hosts;
    return status;
  }

  StoreStatus SetLastEnd(std::string_view end) override {
    return Attempt("cannot keep how the run ended", [&](WorkerConnection& db) {
      static_cast<void>(
          db->Execute("UPDATE collection SET last_end = $1 WHERE id = 1", {std::string(end)}));
    });
  }

  StoreResult<std::string> LastEnd() override {
    std::string end;
    const StoreStatus status =
        Attempt("cannot read how the last run ended", [&](WorkerConnection& db) {
          const pg::Result row = db->Execute("SELECT last_end FROM collection WHERE id = 1");
          if (row.Rows() > 0) end = std::string(row.Text(0, 0));
        });
    if (!status.ok()) return status;
    return end;
  }

  StoreResult<std::vector<OpenPage>> OpenPages() override {
    std::vector<OpenPage> pages;
    const StoreStatus status = Attempt("cannot read the open pages", [&](WorkerConnection& db) {
      pages.clear();
      const pg::Result open = db->Execute(
          "SELECT j.city_line, j.keyword, p.page, p.outcome, p.attempts, p.reason "
          "FROM pages p JOIN jobs j USING (city_index, keyword_index) "
          "WHERE p.outcome IN ('failed', 'rate_limited') ORDER BY p.asked");
      for (int r = 0; r < open.Rows(); ++r) {
        pages.push_back(OpenPage{.cityLine = std::string(open.Text(r, 0)),
                                 .keyword = std::string(open.Text(r, 1)),
                                 .page = static_cast<int>(open.Integer(r, 2)),
                                 .end = OutcomeOf(open.Text(r, 3)),
                                 .attempts = static_cast<int>(open.Integer(r, 4)),
                                 .reason = std::string(open.Text(r, 5))});
      }
    });
    if (!status.ok()) return status;
    return pages;
  }

  StoreResult<JobClaim> ClaimNext() override {
    claimedAny_ = true;
    JobClaim claim;
    const StoreStatus status = Attempt("cannot claim a job", [&](WorkerConnection& db) {
      const pg::Result claimed = db.Run(
          kClaimStatement, {worker_, Milliseconds(settings_.lease), IntegerArray(HeldTokens())});
      if (claimed.Rows() == 1) {
        claim.state = JobClaim::State::kClaimed;
        claim.job = ClaimedJob{
            .key = KeywordKey{.cityIndex = static_cast<size_t>(claimed.Integer(0, 0)),
                              .cityLine = std::string(claimed.Text(0, 2)),
                              .keyword = std::string(claimed.Text(0, 3)),
                              .occurrence = static_cast<int>(claimed.Integer(0, 4)),
                              .keywordIndex = static_cast<size_t>(claimed.Integer(0, 1))},
            .nextPage = static_cast<int>(claimed.Integer(0, 5)),
            .token = claimed.Integer(0, 6)};
        return;
      }
      const pg::Result open = db.Run(kOpenJobsStatement, {});
      if (open.Integer(0, 0) == 0) {
        claim.state = JobClaim::State::kAllEnded;
        return;
      }
      claim.state = JobClaim::State::kNoneFree;
      claim.retryIn = std::clamp(std::chrono::milliseconds(open.Integer(0, 1)),
                                 std::chrono::milliseconds(50), std::chrono::milliseconds(250));
    });
    if (!status.ok()) return status;
    if (claim.state == JobClaim::State::kClaimed) {
      const std::scoped_lock lock(heldMutex_);
      held_[Place(claim.job.key)] = claim.job.token;
    }
    return claim;
  }

  StoreStatus EndJob(const KeywordKey& key, bool done) override {
    const std::optional<int64_t> token = HeldToken(key);
    if (!token) return {};  // gone to another worker already: it is theirs to end
    StoreStatus status = Attempt("cannot end the job", [&](WorkerConnection& db) {
      static_cast<void>(db.Run(kEndJobStatement, {Number(static_cast<int64_t>(key.cityIndex)),
                                                  Number(static_cast<int64_t>(key.keywordIndex)),
                                                  Number(*token), Boolean(done)}));
    });
    Release(key);
    return status;
  }

  StoreStatus HandBack() override {
    {
      const std::scoped_lock lock(heldMutex_);
      held_.clear();
    }
    if (!claimedAny_) return {};
    StoreStatus status = Attempt("cannot hand the jobs back", [&](WorkerConnection& db) {
      static_cast<void>(db.Run(kHandBackStatement, {worker_}));
    });
    if (status.ok()) claimedAny_ = false;
    return status;
  }

 private:
  using JobPlace = std::pair<size_t, size_t>;  // city index, keyword index

  static JobPlace Place(const KeywordKey& key) { return {key.cityIndex, key.keywordIndex}; }

  std::vector<int64_t> HeldTokens() {
    const std::scoped_lock lock(heldMutex_);
    std::vector<int64_t> tokens;
    tokens.reserve(held_.size());
    for (const auto& [place, token] : held_) tokens.push_back(token);
    return tokens;
  }

  std::optional<int64_t> HeldToken(const KeywordKey& key) {
    const std::scoped_lock lock(heldMutex_);
    const auto held = held_.find(Place(key));
    if (held == held_.end()) return std::nullopt;
    return held->second;
  }

  void Release(const KeywordKey& key) {
    const std::scoped_lock lock(heldMutex_);
    held_.erase(Place(key));
  }

  StoreStatus LeaseLost(const KeywordKey& key) {
    Release(key);
    return StoreStatus::Failed(StoreProblem::kLeaseLost,
                               "the job " + key.cityLine + " | " + key.keyword +
                                   " went to another worker (its lease ran out)");
  }

  void Make(pg::Connection& db, const CollectionSetup& setup) {
    static_cast<void>(db.Execute("CREATE SCHEMA " + pg::QuoteIdentifier(address_.collection)));
    static_cast<void>(db.Execute(shared_schema::kTables));
    static_cast<void>(
        db.Execute("INSERT INTO collection (id, version, platform, mobile_only, dedupe) "
                   "VALUES (1, $1, $2, $3, $4)",
                   {Number(shared_schema::kVersion), setup.platform, Boolean(setup.mobileOnly),
                    Boolean(setup.dedupe)}));
    static_cast<void>(db.Execute(
        "INSERT INTO city_lines (position, line) "
        "SELECT ordinality - 1, line FROM unnest($1::text[]) WITH ORDINALITY AS t (line)",
        {TextArrayOf(setup.cityLines)}));
    std::vector<int64_t> occurrences;
    for (const int occurrence : Occurrences(setup.keywords)) occurrences.push_back(occurrence);
    static_cast<void>(db.Execute(
        "INSERT INTO keywords (position, keyword, occurrence) "
        "SELECT ordinality - 1, keyword, occurrence "
        "FROM unnest($1::text[], $2::integer[]) WITH ORDINALITY AS t (keyword, occurrence)",
        {TextArrayOf(setup.keywords), IntegerArray(occurrences)}));
    static_cast<void>(db.Execute(shared_schema::kFillJobs));
  }

  static SearchHosts ReadHosts(pg::Connection& db) {
    const pg::Result hosts =
        db.Execute("SELECT amap_host, baidu_host FROM collection WHERE id = 1");
    if (hosts.Rows() == 0) return {};
    return {.amap = std::string(hosts.Text(0, 0)), .baidu = std::string(hosts.Text(0, 1))};
  }

  static CollectionSetup ReadSetup(pg::Connection& db, int& version) {
    CollectionSetup setup;
    const pg::Result collection =
        db.Execute("SELECT version, platform, mobile_only, dedupe FROM collection WHERE id = 1");
    if (collection.Rows() == 0) {
      version = -1;
      return setup;
    }
    version = static_cast<int>(collection.Integer(0, 0));
    if (version != shared_schema::kVersion) return setup;
    setup.platform = std::string(collection.Text(0, 1));
    setup.mobileOnly = collection.Text(0, 2) == "t";
    setup.dedupe = collection.Text(0, 3) == "t";
    const pg::Result cities = db.Execute("SELECT line FROM city_lines ORDER BY position");
    for (int r = 0; r < cities.Rows(); ++r) setup.cityLines.emplace_back(cities.Text(r, 0));
    const pg::Result keywords = db.Execute("SELECT keyword FROM keywords ORDER BY position");
    for (int r = 0; r < keywords.Rows(); ++r) setup.keywords.emplace_back(keywords.Text(r, 0));
    return setup;
  }

  // Runs an exchange, connecting first when there is no connection. A lost
  // connection (a restart, a cut, a frozen link) or a conflict the server
  // refused is waited out with back-off, up to the longest wait, and the
  // exchange is run again whole; a statement the server refuses fails at once.
  // After a stop, or once the server stayed away past the longest wait, each
  // call tries once without waiting: a stopped worker still hands its jobs
  // back and writes its output, but never waits long for a server that is gone.
  StoreStatus Attempt(std::string_view what,
                      const std::function<void(WorkerConnection&)>& exchange) {
    const bool once = unreachable_ || settings_.stop.stop_requested();
    std::optional<pg::Clock::time_point> outage;
    std::chrono::milliseconds backoff(200);
    std::string lastError;
    for (;;) {
      try {
        if (!db_ || !(*db_)->usable()) {
          db_.reset();
          if (unreachable_) throw pg::Error("the database stayed away", true);
          db_ = std::make_unique<WorkerConnection>(address_, settings_.deadline, settings_.stop);
          connected_ = true;
        }
        exchange(*db_);
        return {};
      } catch (const pg::Error& e) {
        // A server never reached (a wrong address, a refused login) is told at
        // once rather than waited for.
        if ((!e.lost() && !e.transient()) || !connected_) {
          return StoreStatus::Failed(StoreProblem::kFailed, std::string(what) + ": " + e.what());
        }
        lastError = e.what();
      }
      if (once || settings_.stop.stop_requested()) {
        // A server that failed a call made after the stop is not tried again.
        if (once) unreachable_ = true;
        return StoreStatus::Failed(
            StoreProblem::kFailed,
            std::string(what) + ": the database is away (" + lastError + ")");
      }
      const auto now = pg::Clock::now();
      if (!outage) outage = now;
      if (now - *outage >= settings_.maxWait) {
        unreachable_ = true;
        return StoreStatus::Failed(StoreProblem::kFailed,
                                   std::string(what) +
                                       ": the database did not answer within the longest wait (" +
                                       lastError + ")");
      }
      if (!Sleep(backoff, settings_.stop)) {
        return StoreStatus::Failed(
            StoreProblem::kFailed,
            std::string(what) + ": stopped while the database was away (" + lastError + ")");
      }
      backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
    }
  }

  static bool Sleep(std::chrono::milliseconds delay, const std::stop_token& stop) {
    std::mutex sleeping;
    std::unique_lock lock(sleeping);
    std::condition_variable_any wake;
    wake.wait_for(lock, stop, delay, [] { return false; });
    return !stop.stop_requested();
  }

  // Renews the leases of the jobs this worker holds every third of a lease,
  // on a connection of its own, so a run busy with a slow page keeps its job.
  // A job whose renewal finds another token (its lease ran out and another
  // worker claimed it) is no longer held: its next page is not kept. An
  // exchange may take a third of a lease, and a failed one is tried again
  // soon, so one slow answer does not cost a healthy lease.
  void Heartbeat(const std::stop_token& stop) {
    std::unique_ptr<WorkerConnection> db;
    const auto every = std::max(settings_.lease / 3, std::chrono::milliseconds(100));
    const auto deadline = std::clamp(every, std::chrono::milliseconds(1000), settings_.deadline);
    auto wait = every;
    while (Sleep(wait, stop)) {
      wait = every;
      const std::vector<int64_t> tokens = HeldTokens();
      if (tokens.empty()) continue;
      try {
        if (!db) db = std::make_unique<WorkerConnection>(address_, deadline, stop);
        const pg::Result renewed = db->Run(
            kRenewStatement, {IntegerArray(tokens), Milliseconds(settings_.lease), worker_});
        std::unordered_set<int64_t> alive;
        for (int r = 0; r < renewed.Rows(); ++r) alive.insert(renewed.Integer(r, 0));
        const std::scoped_lock lock(heldMutex_);
        std::erase_if(held_, [&](const auto& held) {
          return std::ranges::find(tokens, held.second) != tokens.end() &&
                 !alive.contains(held.second);
        });
      } catch (const pg::Error&) {
        db.reset();
        wait = std::min(every, std::chrono::milliseconds(250));
      }
    }
  }

  const SharedCollectionAddress address_;
  const SharedStoreSettings settings_;
  const std::string worker_;
  CollectionSetup setup_;
  SearchHosts hosts_;
  std::unique_ptr<WorkerConnection> db_;  // the run's thread only
  bool connected_ = false;                // the server answered once
  bool unreachable_ = false;              // it stayed away past the longest wait, or after a stop
  bool claimedAny_ = false;               // jobs may stand in this worker's name
  std::mutex heldMutex_;
  std::map<JobPlace, int64_t> held_;  // the jobs claimed and not ended, with their tokens
  std::jthread heartbeat_;            // last: stops before the rest goes
};

StoreOpening OpenShared(const SharedCollectionAddress& address, const CollectionSetup* setup,
                        const SharedStoreSettings& settings) {
  if (const std::string problem = CollectionNameProblem(address.collection); !problem.empty()) {
    return {nullptr, StoreStatus::Failed(StoreProblem::kWrongFile, problem)};
  }
  if (setup != nullptr && setup->platform != "baidu" && setup->platform != "amap") {
    return {nullptr,
            StoreStatus::Failed(StoreProblem::kWrongFile, "unknown platform " + setup->platform)};
  }
  auto store = std::make_unique<SharedCollectionStore>(address, settings);
  if (StoreStatus opened = store->Open(setup); !opened.ok()) return {nullptr, std::move(opened)};
  return {std::move(store), {}};
}

}  // namespace

bool IsSharedStoreAddress(std::string_view text) {
  return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

std::string CollectionNameProblem(std::string_view name) {
  if (name.empty()) return "a shared collection needs a name (--collection NAME)";
  if (name.size() > kLongestName) {
    return "the collection name \"" + std::string(name) + "\" is longer than 40 characters";
  }
  const bool allowed = std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!allowed) {
    return "the collection name \"" + std::string(name) + "\" may hold only letters, digits and _";
  }
  if (name.starts_with("pg_")) {
    return "the collection name \"" + std::string(name) + "\" may not begin with pg_";
  }
  return {};
}

StoreOpening CreateOrJoinSharedCollection(const SharedCollectionAddress& address,
                                          const CollectionSetup& setup,
                                          const SharedStoreSettings& settings) {
  return OpenShared(address, &setup, settings);
}

StoreOpening JoinSharedCollection(const SharedCollectionAddress& address,
                                  const SharedStoreSettings& settings) {
  return OpenShared(address, nullptr, settings);
}

std::string ShownSharedCollection(const SharedCollectionAddress& address) {
  return "collection " + address.collection + " on " + pg::ShownConnection(address.conninfo);
}

}  // namespace varnelo
