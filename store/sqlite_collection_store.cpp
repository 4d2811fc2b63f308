#include <sqlite3.h>

#include <array>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "store/collection_store.h"
#include "store/sqlite_handle.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

using sqlite::Database;
using sqlite::Statement;
using sqlite::Transaction;

// user_version of the schema below; a file with another version is refused
// rather than misread.
constexpr int64_t kSchemaVersion = 1;

// The whole schema; docs/collection_store.md explains it for users of the
// sqlite3 shell.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE collection (
  id          INTEGER PRIMARY KEY CHECK (id = 1),
  platform    TEXT    NOT NULL CHECK (platform IN ('baidu', 'amap')),
  mobile_only INTEGER NOT NULL,
  dedupe      INTEGER NOT NULL,
  created     TEXT    NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  last_end    TEXT    NOT NULL DEFAULT ''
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
  page        INTEGER NOT NULL
);
)sql";

constexpr const char* kOutcomeNames[] = {"records", "end", "rate_limited", "failed"};

std::string_view OutcomeName(PageEnd end) { return kOutcomeNames[static_cast<int>(end)]; }

PageEnd OutcomeOf(std::string_view name) {
  for (int i = 0; i < 4; ++i) {
    if (name == kOutcomeNames[i]) return static_cast<PageEnd>(i);
  }
  return PageEnd::kFailed;
}

std::string Utf8(std::string_view gbk) { return GbkToUtf8(gbk); }
std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8); }

void Configure(Database& db) {
  // WAL: a commit appends to the log and readers never block the writer;
  // synchronous FULL makes each page's commit durable before the next request,
  // so a power cut loses at most the page in flight.
  db.Execute("PRAGMA journal_mode = WAL");
  db.Execute("PRAGMA synchronous = FULL");
  db.Execute("PRAGMA foreign_keys = ON");
}

class SqliteCollectionStore final : public CollectionStore {
 public:
  SqliteCollectionStore(std::unique_ptr<Database> db, CollectionSetup setup)
      : db_(std::move(db)),
        setup_(std::move(setup)),
        rowCount_(db_->QueryInteger("SELECT count(*) FROM results")),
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
                   "city_index, keyword, occurrence, page) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                   "?8, ?9, ?10)") {}

  const CollectionSetup& Setup() const override { return setup_; }

  int64_t RowCount() override { return rowCount_; }

  KeywordResume ResumePoint(const KeywordKey& keyword) override {
    KeywordResume resume;
    try {
      resumePages_.Bind(1, static_cast<int64_t>(keyword.cityIndex))
          .Bind(2, Utf8(keyword.keyword))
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
    } catch (const sqlite::Error&) {
      // Unreadable: ask again from where the run would begin anyway; a page
      // asked twice only costs a request, since rows are added after each page.
      resumePages_.Reset();
      return {};
    }
    return resume;
  }

  std::string KeywordsRead(std::span<const std::string> keywords) override {
    if (std::equal(keywords.begin(), keywords.end(), setup_.keywords.begin(),
                   setup_.keywords.end())) {
      return {};
    }
    try {
      Transaction transaction(*db_);
      db_->Execute("DELETE FROM keywords");
      Statement insert(*db_, "INSERT INTO keywords (position, keyword) VALUES (?1, ?2)");
      for (size_t i = 0; i < keywords.size(); ++i) {
        insert.Bind(1, static_cast<int64_t>(i)).Bind(2, Utf8(keywords[i])).Run();
      }
      transaction.Commit();
    } catch (const sqlite::Error& e) {
      return e.what();
    }
    setup_.keywords.assign(keywords.begin(), keywords.end());
    return {};
  }

  std::string RecordPage(const PageRecord& page) override {
    const KeywordKey& key = page.keyword;
    const std::string keyword = Utf8(key.keyword);
    try {
      Transaction transaction(*db_);
      recordPage_.Bind(1, static_cast<int64_t>(key.cityIndex))
          .Bind(2, Utf8(key.cityLine))
          .Bind(3, keyword)
          .Bind(4, key.occurrence)
          .Bind(5, page.page)
          .Bind(6, OutcomeName(page.end))
          .Bind(7, page.records)
          .Bind(8, page.attempts)
          .Bind(9, page.reason)
          .Run();
      std::array<std::string, kResultColumnCount> cells;
      for (const ResultRow& row : page.rows) {
        for (size_t column = 0; column < kResultColumnCount; ++column) {
          cells[column] = Utf8(row[column]);
          insertRow_.BindKept(static_cast<int>(column) + 1, cells[column]);
        }
        insertRow_.Bind(7, static_cast<int64_t>(key.cityIndex))
            .BindKept(8, keyword)
            .Bind(9, key.occurrence)
            .Bind(10, page.page)
            .Run();
      }
      transaction.Commit();
    } catch (const sqlite::Error& e) {
      recordPage_.Reset();
      insertRow_.Reset();
      return e.what();
    }
    rowCount_ += static_cast<int64_t>(page.rows.size());
    return {};
  }

  std::string ReadRows(const std::function<void(ResultRow&&)>& take, int64_t from) override {
    try {
      Statement rows(*db_,
                     "SELECT number, name, telephone, address, area, coordinates FROM results "
                     "ORDER BY seq LIMIT -1 OFFSET ?1");
      rows.Bind(1, from);
      while (rows.Step()) {
        ResultRow row;
        for (size_t column = 0; column < kResultColumnCount; ++column) {
          row[column] = Gbk(rows.Text(static_cast<int>(column)));
        }
        take(std::move(row));
      }
    } catch (const sqlite::Error& e) {
      return e.what();
    }
    return {};
  }

  std::string SetLastEnd(std::string_view end) override {
    try {
      Statement update(*db_, "UPDATE collection SET last_end = ?1 WHERE id = 1");
      update.Bind(1, end).Run();
    } catch (const sqlite::Error& e) {
      return e.what();
    }
    return {};
  }

  std::string LastEnd() override {
    try {
      Statement query(*db_, "SELECT last_end FROM collection WHERE id = 1");
      if (query.Step()) return std::string(query.Text(0));
    } catch (const sqlite::Error&) {
      // Unknown: as if no run had ended.
    }
    return {};
  }

  std::vector<OpenPage> OpenPages() override {
    std::vector<OpenPage> pages;
    try {
      Statement open(*db_,
                     "SELECT city_line, keyword, page, outcome, attempts, reason FROM pages "
                     "WHERE outcome IN ('failed', 'rate_limited') ORDER BY asked, rowid");
      while (open.Step()) {
        pages.push_back(OpenPage{.cityLine = Gbk(open.Text(0)),
                                 .keyword = Gbk(open.Text(1)),
                                 .page = static_cast<int>(open.Integer(2)),
                                 .end = OutcomeOf(open.Text(3)),
                                 .attempts = static_cast<int>(open.Integer(4)),
                                 .reason = std::string(open.Text(5))});
      }
    } catch (const sqlite::Error&) {
      // What could be read is returned.
    }
    return pages;
  }

 private:
  std::unique_ptr<Database> db_;
  CollectionSetup setup_;
  int64_t rowCount_;
  Statement resumePages_;
  Statement recordPage_;
  Statement insertRow_;
};

bool HasCollectionTable(Database& db) {
  return db.QueryInteger(
             "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = 'collection'") > 0;
}

CollectionSetup ReadSetup(Database& db) {
  CollectionSetup setup;
  Statement collection(db, "SELECT platform, mobile_only, dedupe FROM collection WHERE id = 1");
  if (!collection.Step()) throw sqlite::Error("the file holds no collection");
  setup.platform = std::string(collection.Text(0));
  setup.mobileOnly = collection.Integer(1) != 0;
  setup.dedupe = collection.Integer(2) != 0;
  Statement cities(db, "SELECT line FROM city_lines ORDER BY position");
  while (cities.Step()) setup.cityLines.push_back(Gbk(cities.Text(0)));
  Statement keywords(db, "SELECT keyword FROM keywords ORDER BY position");
  while (keywords.Step()) setup.keywords.push_back(Gbk(keywords.Text(0)));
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
    city.Bind(1, static_cast<int64_t>(i)).Bind(2, Utf8(setup.cityLines[i])).Run();
  }
  Statement keyword(db, "INSERT INTO keywords (position, keyword) VALUES (?1, ?2)");
  for (size_t i = 0; i < setup.keywords.size(); ++i) {
    keyword.Bind(1, static_cast<int64_t>(i)).Bind(2, Utf8(setup.keywords[i])).Run();
  }
}

std::string Describe(const std::filesystem::path& path, const std::string& why) {
  return path.string() + ": " + why;
}

}  // namespace

StoreOpening CreateCollectionStore(const std::filesystem::path& path,
                                   const CollectionSetup& setup) {
  if (setup.platform != "baidu" && setup.platform != "amap") {
    return {nullptr, "unknown platform " + setup.platform};
  }
  try {
    auto db = std::make_unique<Database>(path);
    if (HasCollectionTable(*db)) return {nullptr, Describe(path, "already holds a collection")};
    if (db->QueryInteger("SELECT count(*) FROM sqlite_schema") > 0) {
      return {nullptr, Describe(path, "is a database of something else")};
    }
    Configure(*db);
    {
      Transaction transaction(*db);
      db->Execute(kSchema);
      WriteSetup(*db, setup);
      db->Execute("PRAGMA user_version = " + std::to_string(kSchemaVersion));
      transaction.Commit();
    }
    return {std::make_unique<SqliteCollectionStore>(std::move(db), setup), {}};
  } catch (const sqlite::Error& e) {
    return {nullptr, e.what()};
  }
}

StoreOpening OpenCollectionStore(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return {nullptr, Describe(path, "no such collection file")};
  }
  try {
    auto db = std::make_unique<Database>(path);
    if (!HasCollectionTable(*db)) return {nullptr, Describe(path, "holds no collection")};
    const int64_t version = db->QueryInteger("PRAGMA user_version");
    if (version != kSchemaVersion) {
      return {nullptr, Describe(path, "is a collection of another version (" +
                                          std::to_string(version) + ")")};
    }
    Configure(*db);
    CollectionSetup setup = ReadSetup(*db);
    return {std::make_unique<SqliteCollectionStore>(std::move(db), std::move(setup)), {}};
  } catch (const sqlite::Error& e) {
    return {nullptr, Describe(path, e.what())};
  }
}

bool HoldsCollection(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  try {
    Database db(path);
    return HasCollectionTable(db);
  } catch (const sqlite::Error&) {
    return false;
  }
}

}  // namespace varnelo
