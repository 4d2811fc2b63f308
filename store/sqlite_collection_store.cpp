#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <system_error>
#include <utility>

#include "store/collection_store.h"
#include "store/file_hold.h"
#include "store/sqlite_handle.h"

namespace varnelo {
namespace {

using sqlite::Database;
using sqlite::Statement;
using sqlite::Transaction;

// user_version of the schema below; a file of a later version is refused
// rather than misread, one of an earlier version is brought up to this one.
constexpr int64_t kSchemaVersion = 3;

// The whole schema; docs/collection_store.md explains it for users of the
// sqlite3 shell.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE collection (
  id          INTEGER PRIMARY KEY CHECK (id = 1),
  platform    TEXT    NOT NULL CHECK (platform IN ('baidu', 'amap')),
  mobile_only INTEGER NOT NULL,
  dedupe      INTEGER NOT NULL,
  created     TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  last_end    TEXT    NOT NULL DEFAULT '',
  amap_host   TEXT    NOT NULL DEFAULT '',
  baidu_host  TEXT    NOT NULL DEFAULT ''
);
CREATE TABLE city_lines (
  position INTEGER PRIMARY KEY,
  line     TEXT NOT NULL
);
CREATE TABLE keywords (
  position INTEGER PRIMARY KEY,
  keyword  TEXT NOT NULL
);
CREATE TABLE pages (
  city_index INTEGER NOT NULL,
  city_line  TEXT    NOT NULL,
  keyword    TEXT    NOT NULL,
  occurrence INTEGER NOT NULL,
  page       INTEGER NOT NULL,
  outcome    TEXT    NOT NULL CHECK (outcome IN ('records', 'end', 'rate_limited', 'failed')),
  records    INTEGER NOT NULL,
  attempts   INTEGER NOT NULL,
  reason     TEXT    NOT NULL,
  asked      TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  PRIMARY KEY (city_index, keyword, occurrence, page)
);
CREATE TABLE results (
  seq         INTEGER PRIMARY KEY,
  number      TEXT NOT NULL,
  name        TEXT NOT NULL,
  telephone   TEXT NOT NULL,
  address     TEXT NOT NULL,
  area        TEXT NOT NULL,
  coordinates TEXT NOT NULL,
  city_index  INTEGER NOT NULL,
  keyword     TEXT    NOT NULL,
  occurrence  INTEGER NOT NULL,
  page        INTEGER NOT NULL,
  item        INTEGER NOT NULL,
  deleted     INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX results_place ON results (city_index, keyword, occurrence, page, item);
)sql";

// Version 1 kept rows without their index on the page. Their order within a
// page is the order they were added in, which is their index among the kept
// records: unique, and in search order.
constexpr std::string_view kUpgradeFrom1 = R"sql(
ALTER TABLE results ADD COLUMN item INTEGER NOT NULL DEFAULT 0;
UPDATE results SET item = ranked.item
  FROM (SELECT seq, row_number() OVER (PARTITION BY city_index, keyword, occurrence, page
                                       ORDER BY seq) - 1 AS item
        FROM results) AS ranked
  WHERE results.seq = ranked.seq;
CREATE UNIQUE INDEX results_place ON results (city_index, keyword, occurrence, page, item);
PRAGMA user_version = 2;
)sql";

// Version 2 had no deleted rows and did not keep the hosts asked: every row is
// kept, and the platforms' own hosts were asked.
constexpr std::string_view kUpgradeFrom2 = R"sql(
ALTER TABLE results ADD COLUMN deleted INTEGER NOT NULL DEFAULT 0;
ALTER TABLE collection ADD COLUMN amap_host TEXT NOT NULL DEFAULT '';
ALTER TABLE collection ADD COLUMN baidu_host TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 3;
)sql";

constexpr const char* kOutcomeNames[] = {"records", "end", "rate_limited", "failed"};

std::string_view OutcomeName(PageEnd end) { return kOutcomeNames[static_cast<int>(end)]; }

PageEnd OutcomeOf(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kOutcomeNames[i]) return static_cast<PageEnd>(i);
  }
  return PageEnd::kFailed;
}

std::string Describe(const std::filesystem::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

// What a failed SQLite call means for the user of the store.
StoreProblem ProblemOf(const sqlite::Error& e) {
  switch (e.primary()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return StoreProblem::kDamaged;
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_FULL:
      return StoreProblem::kUnwritable;
    default:
      return StoreProblem::kFailed;
  }
}

StoreStatus FailureOf(const sqlite::Error& e, const std::string& context = {}) {
  return StoreStatus::Failed(ProblemOf(e), context.empty() ? e.what() : context + ": " + e.what());
}

void Configure(Database& db) {
  // WAL: a commit appends to the log and readers never block the writer;
  // synchronous FULL makes each page's commit durable before the next request,
  // so a power cut loses at most the page in flight.
  db.Execute("PRAGMA journal_mode = WAL");
  db.Execute("PRAGMA synchronous = FULL");
  db.Execute("PRAGMA foreign_keys = ON");
}

// A file that fails this check gives no rows: reading on from a damaged file
// could lose pages or show them twice. quick_check reads every page of the file
// and checks the structure of every table and index, in about half a second
// per million rows.
StoreStatus CheckIntact(Database& db, const std::filesystem::path& path) {
  Statement check(db, "PRAGMA quick_check(5)");
  std::string findings;
  while (check.Step()) {
    const std::string_view line = check.Text(0);
    if (line == "ok") return {};
    if (!findings.empty()) findings += "; ";
    findings += line;
  }
  return StoreStatus::Failed(StoreProblem::kDamaged,
                             Describe(path, "the store is damaged: " + findings));
}

class SqliteCollectionStore final : public CollectionStore {
 public:
  SqliteCollectionStore(FileHold hold, std::unique_ptr<Database> db, CollectionSetup setup,
                        SearchHosts hosts)
      : hold_(std::move(hold)),
        db_(std::move(db)),
        setup_(std::move(setup)),
        hosts_(std::move(hosts)),
        rowCount_(db_->QueryInteger("SELECT count(*) FROM results")),
        deletedCount_(db_->QueryInteger("SELECT count(*) FROM results WHERE deleted <> 0")),
        resumePages_(*db_,
                     "SELECT page, outcome FROM pages WHERE city_index = ?1 AND keyword = ?2 "
                     "AND occurrence = ?3 ORDER BY page"),
        recordPage_(*db_,
                    "INSERT INTO pages (city_index, city_line, keyword, occurrence, page, "
                    "outcome, records, attempts, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                    "?9) ON CONFLICT (city_index, keyword, occurrence, page) DO UPDATE SET "
                    "outcome = excluded.outcome, records = excluded.records, "
                    "attempts = attempts + excluded.attempts, reason = excluded.reason, "
                    "asked = excluded.asked"),
        insertRow_(*db_,
                   "INSERT INTO results (number, name, telephone, address, area, coordinates, "
                   "city_index, keyword, occurrence, page, item) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                   "?7, ?8, ?9, ?10, ?11) ON CONFLICT (city_index, keyword, occurrence, page, "
                   "item) DO NOTHING") {}

  // The statements and the database close before the hold goes (member order).
  ~SqliteCollectionStore() override = default;

  const CollectionSetup& Setup() const override { return setup_; }

  int64_t RowCount() override { return rowCount_; }

  StoreResult<KeywordResume> ResumePoint(const KeywordKey& keyword) override {
    KeywordResume resume;
    try {
      resumePages_.Bind(1, static_cast<int64_t>(keyword.cityIndex))
          .Bind(2, keyword.keyword)
          .Bind(3, keyword.occurrence);
      // Pages are asked in order, so the taken ones are 1, 2, ... up to the
      // first that is missing, failed or rate-limited.
      while (resumePages_.Step()) {
        if (resumePages_.Integer(0) != resume.nextPage) break;
        const PageEnd end = OutcomeOf(resumePages_.Text(1));
        if (end == PageEnd::kEndOfKeyword) {
          resume.complete = true;
          break;
        }
        if (end != PageEnd::kRecords) break;
        ++resume.nextPage;
      }
      resumePages_.Reset();
    } catch (const sqlite::Error& e) {
      resumePages_.Reset();
      return FailureOf(e, "cannot read where the keyword's pages stand");
    }
    return resume;
  }

  StoreStatus KeywordsRead(std::span<const std::string> keywords) override {
    if (std::equal(keywords.begin(), keywords.end(), setup_.keywords.begin(),
                   setup_.keywords.end())) {
      return {};
    }
    try {
      Transaction transaction(*db_);
      db_->Execute("DELETE FROM keywords");
      Statement insert(*db_, "INSERT INTO keywords (position, keyword) VALUES (?1, ?2)");
      for (size_t i = 0; i < keywords.size(); ++i) {
        insert.Bind(1, static_cast<int64_t>(i)).Bind(2, keywords[i]).Run();
      }
      transaction.Commit();
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot keep the keywords");
    }
    setup_.keywords.assign(keywords.begin(), keywords.end());
    return {};
  }

  StoreStatus RecordPage(const PageRecord& page) override {
    const KeywordKey& key = page.keyword;
    const std::string& keyword = key.keyword;
    int64_t added = 0;
    try {
      Transaction transaction(*db_);
      recordPage_.Bind(1, static_cast<int64_t>(key.cityIndex))
          .Bind(2, key.cityLine)
          .Bind(3, keyword)
          .Bind(4, key.occurrence)
          .Bind(5, page.page)
          .Bind(6, OutcomeName(page.end))
          .Bind(7, page.records)
          .Bind(8, page.attempts)
          .Bind(9, page.reason)
          .Run();
      for (const StoredRow& row : page.rows) {
        for (size_t column = 0; column < kResultColumnCount; ++column) {
          insertRow_.BindKept(static_cast<int>(column) + 1, row.cells[column]);
        }
        insertRow_.Bind(7, static_cast<int64_t>(key.cityIndex))
            .BindKept(8, keyword)
            .Bind(9, key.occurrence)
            .Bind(10, page.page)
            .Bind(11, row.item)
            .Run();
        added += sqlite3_changes64(db_->handle());
      }
      transaction.Commit();
    } catch (const sqlite::Error& e) {
      recordPage_.Reset();
      insertRow_.Reset();
      return FailureOf(e, "cannot keep the page");
    }
    rowCount_ += added;
    return {};
  }

  StoreStatus ReadRows(const std::function<void(ResultRow&&)>& take, int64_t from) override {
    return ReadKeptRows(
        [&take](KeptRow&& row) {
          if (!row.deleted) take(std::move(row.cells));
        },
        from);
  }

  StoreStatus ReadKeptRows(const std::function<void(KeptRow&&)>& take, int64_t from) override {
    try {
      Statement rows(*db_,
                     "SELECT number, name, telephone, address, area, coordinates, deleted "
                     "FROM results ORDER BY seq LIMIT -1 OFFSET ?1");
      rows.Bind(1, from);
      while (rows.Step()) {
        KeptRow row;
        for (size_t column = 0; column < kResultColumnCount; ++column) {
          row.cells[column] = std::string(rows.Text(static_cast<int>(column)));
        }
        row.deleted = rows.Integer(static_cast<int>(kResultColumnCount)) != 0;
        take(std::move(row));
      }
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot read the rows");
    }
    return {};
  }

  StoreStatus DeleteRows(std::span<const int64_t> positions) override {
    std::vector<int64_t> wanted(positions.begin(), positions.end());
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    if (wanted.empty()) return {};
    if (wanted.front() < 0 || wanted.back() >= rowCount_) {
      return StoreStatus::Failed(
          StoreProblem::kFailed,
          "no kept row at position " +
              std::to_string(wanted.front() < 0 ? wanted.front() : wanted.back()));
    }
    int64_t deleted = 0;
    try {
      Transaction transaction(*db_);
      const std::vector<int64_t> seqs = SeqsAt(wanted);
      Statement mark(*db_, "UPDATE results SET deleted = 1 WHERE seq = ?1 AND deleted = 0");
      for (const int64_t seq : seqs) {
        mark.Bind(1, seq).Run();
        deleted += sqlite3_changes64(db_->handle());
      }
      transaction.Commit();
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot delete the rows");
    }
    deletedCount_ += deleted;
    return {};
  }

  int64_t LiveRowCount() override { return rowCount_ - deletedCount_; }

  const SearchHosts& Hosts() const override { return hosts_; }

  StoreStatus KeepHosts(const SearchHosts& hosts) override {
    if (hosts == hosts_) return {};
    try {
      Statement update(*db_, "UPDATE collection SET amap_host = ?1, baidu_host = ?2 WHERE id = 1");
      update.Bind(1, hosts.amap).Bind(2, hosts.baidu).Run();
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot keep the hosts");
    }
    hosts_ = hosts;
    return {};
  }

  StoreStatus SetLastEnd(std::string_view end) override {
    try {
      Statement update(*db_, "UPDATE collection SET last_end = ?1 WHERE id = 1");
      update.Bind(1, end).Run();
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot keep how the run ended");
    }
    return {};
  }

  StoreResult<std::string> LastEnd() override {
    try {
      Statement query(*db_, "SELECT last_end FROM collection WHERE id = 1");
      if (query.Step()) return std::string(query.Text(0));
      return std::string();
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot read how the last run ended");
    }
  }

  StoreResult<std::vector<OpenPage>> OpenPages() override {
    std::vector<OpenPage> pages;
    try {
      Statement open(*db_,
                     "SELECT city_line, keyword, page, outcome, attempts, reason FROM pages "
                     "WHERE outcome IN ('failed', 'rate_limited') ORDER BY asked, rowid");
      while (open.Step()) {
        pages.push_back(OpenPage{.cityLine = std::string(open.Text(0)),
                                 .keyword = std::string(open.Text(1)),
                                 .page = static_cast<int>(open.Integer(2)),
                                 .end = OutcomeOf(open.Text(3)),
                                 .attempts = static_cast<int>(open.Integer(4)),
                                 .reason = std::string(open.Text(5))});
      }
    } catch (const sqlite::Error& e) {
      return FailureOf(e, "cannot read the open pages");
    }
    return pages;
  }

 private:
  // The seq of the kept rows at the sorted positions. Rows are only ever
  // added, each with the next seq, so the seqs are usually first, first + 1,
  // ... and a position is found without reading the rows before it; a file
  // whose seqs have gaps (rows removed by another program) is walked instead.
  std::vector<int64_t> SeqsAt(const std::vector<int64_t>& positions) {
    std::vector<int64_t> seqs;
    seqs.reserve(positions.size());
    const int64_t first = db_->QueryInteger("SELECT ifnull(min(seq), 0) FROM results");
    const int64_t last = db_->QueryInteger("SELECT ifnull(max(seq), 0) FROM results");
    if (last - first + 1 == rowCount_) {
      for (const int64_t position : positions) seqs.push_back(first + position);
      return seqs;
    }
    Statement walk(*db_, "SELECT seq FROM results ORDER BY seq");
    int64_t position = 0;
    size_t next = 0;
    while (next < positions.size() && walk.Step()) {
      if (position == positions[next]) {
        seqs.push_back(walk.Integer(0));
        ++next;
      }
      ++position;
    }
    return seqs;
  }

  // Declared first, so it is let go last: after the statements and the
  // database have closed their hold of the file.
  FileHold hold_;
  std::unique_ptr<Database> db_;
  CollectionSetup setup_;
  SearchHosts hosts_;
  int64_t rowCount_;
  int64_t deletedCount_;
  Statement resumePages_;
  Statement recordPage_;
  Statement insertRow_;
};

bool HasCollectionTable(Database& db) {
  return db.QueryInteger(
             "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'collection'") > 0;
}

SearchHosts ReadHosts(Database& db) {
  Statement hosts(db, "SELECT amap_host, baidu_host FROM collection WHERE id = 1");
  if (!hosts.Step()) return {};
  return {.amap = std::string(hosts.Text(0)), .baidu = std::string(hosts.Text(1))};
}

CollectionSetup ReadSetup(Database& db) {
  CollectionSetup setup;
  Statement collection(db, "SELECT platform, mobile_only, dedupe FROM collection WHERE id = 1");
  if (!collection.Step()) throw sqlite::Error("the file holds no collection", SQLITE_CORRUPT);
  setup.platform = std::string(collection.Text(0));
  setup.mobileOnly = collection.Integer(1) != 0;
  setup.dedupe = collection.Integer(2) != 0;
  Statement cities(db, "SELECT line FROM city_lines ORDER BY position");
  while (cities.Step()) setup.cityLines.emplace_back(cities.Text(0));
  Statement keywords(db, "SELECT keyword FROM keywords ORDER BY position");
  while (keywords.Step()) setup.keywords.emplace_back(keywords.Text(0));
  return setup;
}

void WriteSetup(Database& db, const CollectionSetup& setup) {
  Statement collection(
      db, "INSERT INTO collection (id, platform, mobile_only, dedupe) VALUES (1, ?1, ?2, ?3)");
  collection.Bind(1, setup.platform)
      .Bind(2, setup.mobileOnly ? 1 : 0)
      .Bind(3, setup.dedupe ? 1 : 0)
      .Run();
  Statement city(db, "INSERT INTO city_lines (position, line) VALUES (?1, ?2)");
  for (size_t i = 0; i < setup.cityLines.size(); ++i) {
    city.Bind(1, static_cast<int64_t>(i)).Bind(2, setup.cityLines[i]).Run();
  }
  Statement keyword(db, "INSERT INTO keywords (position, keyword) VALUES (?1, ?2)");
  for (size_t i = 0; i < setup.keywords.size(); ++i) {
    keyword.Bind(1, static_cast<int64_t>(i)).Bind(2, setup.keywords[i]).Run();
  }
}

// The store's folder must take new files: SQLite keeps its log beside the
// database, and a folder that refuses it fails only at the first write.
StoreStatus CheckFolderWritable(const std::filesystem::path& path) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK) != 0) {
    return StoreStatus::Failed(StoreProblem::kUnwritable,
                               "cannot write files in " + folder.string() + " (no permission)");
  }
  return {};
}

}  // namespace

std::vector<std::filesystem::path> StoreFiles(const std::filesystem::path& path) {
  std::vector<std::filesystem::path> files;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    files.emplace_back(path.native() + suffix);
  }
  return files;
}

StoreOpening CreateCollectionStore(const std::filesystem::path& path, const CollectionSetup& setup,
                                   StoreFileAccess access) {
  if (setup.platform != "baidu" && setup.platform != "amap") {
    return {nullptr,
            StoreStatus::Failed(StoreProblem::kWrongFile, "unknown platform " + setup.platform)};
  }
  if (StoreStatus folder = CheckFolderWritable(path); !folder.ok()) return {nullptr, folder};
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  const unsigned permissions = access == StoreFileAccess::kOwnerOnly ? 0600 : 0666;
  StoreResult<FileHold> hold = FileHold::Take(path, FileHold::Missing::kCreate, permissions);
  if (!hold.ok()) return {nullptr, hold.status()};
  // A file made here and left unfinished (a full disk, say) is taken away
  // again; one that was there before is never touched.
  auto refuse = [&](StoreStatus why) {
    if (!existed) {
      for (const std::filesystem::path& file : StoreFiles(path)) std::filesystem::remove(file, ec);
    }
    return StoreOpening{nullptr, std::move(why)};
  };
  try {
    auto db = std::make_unique<Database>(path, true);
    // Looked at before anything is written, so another program's database is
    // left exactly as it was.
    if (HasCollectionTable(*db)) {
      return refuse(StoreStatus::Failed(StoreProblem::kWrongFile,
                                        Describe(path, "already holds a collection")));
    }
    if (db->QueryInteger("SELECT count(*) FROM sqlite_schema") > 0) {
      return refuse(StoreStatus::Failed(StoreProblem::kWrongFile,
                                        Describe(path, "is a database of something else")));
    }
    Configure(*db);
    {
      Transaction transaction(*db);
      db->Execute(kSchema);
      WriteSetup(*db, setup);
      db->Execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
      transaction.Commit();
    }
    return {std::make_unique<SqliteCollectionStore>(std::move(hold.value()), std::move(db), setup,
                                                    SearchHosts{}),
            {}};
  } catch (const sqlite::Error& e) {
    StoreProblem problem = ProblemOf(e);
    // A new store that cannot be written is the folder's or the disk's fault.
    if (problem == StoreProblem::kFailed) problem = StoreProblem::kUnwritable;
    if (e.primary() == SQLITE_NOTADB) problem = StoreProblem::kWrongFile;
    return refuse(StoreStatus::Failed(problem, Describe(path, e.what())));
  }
}

StoreOpening OpenCollectionStore(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return {nullptr, StoreStatus::Failed(StoreProblem::kWrongFile,
                                         Describe(path, "no such collection file"))};
  }
  if (StoreStatus folder = CheckFolderWritable(path); !folder.ok()) return {nullptr, folder};
  StoreResult<FileHold> hold = FileHold::Take(path, FileHold::Missing::kFail, 0);
  if (!hold.ok()) return {nullptr, hold.status()};
  try {
    auto db = std::make_unique<Database>(path, false);
    // Everything is looked at before the first write (the switch to WAL
    // included), so a file that is refused stays as it was.
    bool collection = false;
    try {
      collection = HasCollectionTable(*db);
    } catch (const sqlite::Error& e) {
      if (e.primary() == SQLITE_NOTADB) {
        return {nullptr, StoreStatus::Failed(StoreProblem::kWrongFile,
                                             Describe(path, "is not a collection store"))};
      }
      throw;
    }
    if (!collection) {
      return {nullptr,
              StoreStatus::Failed(StoreProblem::kWrongFile, Describe(path, "holds no collection"))};
    }
    const int64_t version = db->QueryInteger("PRAGMA user_version");
    if (version < 1 || version > kSchemaVersion) {
      return {nullptr, StoreStatus::Failed(StoreProblem::kWrongFile,
                                           Describe(path, "is a collection of another version (" +
                                                              std::to_string(version) + ")"))};
    }
    if (StoreStatus intact = CheckIntact(*db, path); !intact.ok()) return {nullptr, intact};
    Configure(*db);
    if (version < kSchemaVersion) {
      // One transaction: a file is either brought all the way up or left as it was.
      Transaction transaction(*db);
      if (version == 1) db->Execute(kUpgradeFrom1);
      db->Execute(kUpgradeFrom2);
      transaction.Commit();
    }
    CollectionSetup setup = ReadSetup(*db);
    SearchHosts hosts = ReadHosts(*db);
    return {std::make_unique<SqliteCollectionStore>(std::move(hold.value()), std::move(db),
                                                    std::move(setup), std::move(hosts)),
            {}};
  } catch (const sqlite::Error& e) {
    return {nullptr, FailureOf(e, path.string())};
  }
}

}  // namespace varnelo
