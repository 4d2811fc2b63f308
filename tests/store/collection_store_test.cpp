/*
 * Tests for CollectionStore: creating and reopening a collection file, recording result pages,
 * working out where each keyword resumes, and refusing files that are foreign, held by another
 * process or damaged. They also cover bringing files of older schema versions up to date, deleting
 * rows by position, keeping search hosts, and owner-only file modes. Small helpers build a fixed
 * setup, keyword keys, rows and page records, and the fixture gives each test a fresh directory.
 * Results are checked through the store's own API and through raw SQL on the file
 * (test::QueryColumn, Execute), as an outside program would see them.
 */
#include "store/collection_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sqlite_query.h"

namespace varnelo {
namespace {

// The one setup every test creates its store with; reopening tests compare Setup() against a fresh
// call, so every field here, including the empty keyword in the middle of the list, must come back
// unchanged.
CollectionSetup SampleSetup() {
  return {.platform = "amap",
          .cityLines = {std::string("广州|440100"), std::string("芜湖|340200")},
          .keywords = {std::string("超市"), "", std::string("酒店")},
          .mobileOnly = true,
          .dedupe = false};
}

// The city line is looked up by index in SampleSetup's two lines, so city must be 0 or 1.
// Occurrence defaults to 0, and a test passes 1 to show that a repeated keyword has its own pages.
KeywordKey Key(size_t city, std::string_view keyword, int occurrence = 0) {
  return {.cityIndex = city,
          .cityLine = SampleSetup().cityLines[city],
          .keyword = std::string(keyword),
          .occurrence = occurrence};
}

// The telephone takes only the last digit of number, so Row(12, ...) and Row(2, ...) both get
// "13800000002". The coordinates use a full-width comma.
ResultRow Row(int number, std::string_view name) {
  return {std::to_string(number), std::string(name),     "1380000000" + std::to_string(number % 10),
          std::string("一路1号"), std::string("广州市"), std::string("113.1，23.1")};
}

// The records count follows the rows given, and each row's item is its index within this page;
// together with the key and page number that index is the place the store identifies a row by.
// Only a failed page carries a reason, and attempts keep their default.
PageRecord Page(const KeywordKey& key, int page, PageEnd end, std::vector<ResultRow> rows = {}) {
  PageRecord record;
  record.keyword = key;
  record.page = page;
  record.end = end;
  record.records = static_cast<int>(rows.size());
  // Rows are moved into the record because the vector was taken by value and is not used again.
  for (size_t i = 0; i < rows.size(); ++i) {
    record.rows.push_back({.item = static_cast<int>(i), .cells = std::move(rows[i])});
  }
  if (end == PageEnd::kFailed) record.reason = "HTTP 503";
  return record;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
// that return void.
std::vector<ResultRow> AllRows(CollectionStore& store) {
  std::vector<ResultRow> rows;
  EXPECT_TRUE(store.ReadRows([&](ResultRow&& row) { rows.push_back(std::move(row)); }).ok());
  return rows;
}

// Reads the whole file as raw bytes, so a test can prove that a refused file was left exactly as
// it was.
std::string FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Runs SQL on a file as another program would (the sqlite3 shell, say).
void Execute(const std::filesystem::path& path, const std::string& sql) {
  // If the open fails, ASSERT returns from this void helper before exec runs. sqlite3_free accepts
  // a null error pointer, so freeing is unconditional.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// Each test works on its own collection.sqlite inside a private directory, which TearDown removes
// again.
class CollectionStoreTest : public testing::Test {
 protected:
  // The directory name combines the process id and the test name, so concurrent test processes and
  // different tests never share files. Clearing it first also removes what a crashed earlier run
  // left behind.
  void SetUp() override {
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("store_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "collection.sqlite";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reports the store's message on failure but returns the pointer anyway (null on failure), so
  // callers still ASSERT on it before use.
  std::unique_ptr<CollectionStore> Create() {
    StoreOpening opening = CreateCollectionStore(path_, SampleSetup());
    EXPECT_TRUE(opening.store) << opening.status.message();
    return std::move(opening.store);
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

// The inner scope destroys the store before reopening, since a store stays held for as long as it
// lives.
TEST_F(CollectionStoreTest, SetupAndRowsComeBackAsTheyWentIn) {
  {
    auto store = Create();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store
                    ->RecordPage(Page(Key(0, "超市"), 1, PageEnd::kRecords,
                                      {Row(1, "甲店"), Row(2, "乙店")}))
                    .ok());
    EXPECT_TRUE(
        store->RecordPage(Page(Key(0, "超市"), 2, PageEnd::kRecords, {Row(3, "𠮷野家☕丙店")}))
            .ok());
    EXPECT_EQ(store->RowCount(), 3);
  }
  // A fresh opening reads everything back from the file, so the setup, the count and the rows (a
  // character outside the BMP included) are checked after a real round trip.
  StoreOpening opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store) << opening.status.message();
  EXPECT_EQ(opening.store->Setup(), SampleSetup());
  EXPECT_EQ(opening.store->RowCount(), 3);
  EXPECT_EQ(AllRows(*opening.store),
            (std::vector<ResultRow>{Row(1, "甲店"), Row(2, "乙店"), Row(3, "𠮷野家☕丙店")}));

  // Text is UTF-8 for the sqlite3 shell and other tools.
  EXPECT_EQ(test::QueryColumn(path_, "SELECT name FROM results ORDER BY seq"),
            (std::vector<std::string>{"甲店", "乙店", "𠮷野家☕丙店"}));
  EXPECT_EQ(test::QueryColumn(path_, "SELECT line FROM city_lines ORDER BY position"),
            (std::vector<std::string>{"广州|440100", "芜湖|340200"}));
  // The file is left in WAL mode, which is why later tests look for a "-wal" file beside it.
  EXPECT_EQ(test::QueryColumn(path_, "PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
}

// All cases use city 1, so the later checks against city 0 or occurrence 1 differ from a recorded
// key in one field only.
TEST_F(CollectionStoreTest, ResumePointFollowsTheKeywordsPages) {
  auto store = Create();
  ASSERT_TRUE(store);
  const auto records = PageEnd::kRecords;
  // Each keyword gets its own pages; the resume point is the first page not taken.
  struct Case {
    const char* keyword;
    std::vector<std::pair<int, PageEnd>> pages;
    KeywordResume expected;
  } cases[] = {
      {"甲", {}, {false, 1}},
      {"乙", {{1, records}, {2, records}, {3, records}}, {false, 4}},
      {"丙", {{1, records}, {2, PageEnd::kEndOfKeyword}}, {true, 2}},
      {"丁", {{1, records}, {2, PageEnd::kFailed}}, {false, 2}},
      {"戊", {{1, PageEnd::kRateLimited}}, {false, 1}},
      // A later page stored without the one before it does not count as taken.
      {"己", {{1, records}, {3, records}}, {false, 2}},
  };
  for (const Case& c : cases) {
    for (const auto& [page, end] : c.pages) {
      ASSERT_TRUE(store->RecordPage(Page(Key(1, c.keyword), page, end)).ok());
    }
    const StoreResult<KeywordResume> resumed = store->ResumePoint(Key(1, c.keyword));
    ASSERT_TRUE(resumed.ok()) << resumed.status().message();
    const KeywordResume& resume = resumed.value();
    EXPECT_EQ(resume.complete, c.expected.complete) << c.keyword;
    EXPECT_EQ(resume.nextPage, c.expected.nextPage) << c.keyword;
  }
  // Another city, or a second occurrence of the same keyword, starts afresh.
  EXPECT_EQ(store->ResumePoint(Key(0, "乙")).value().nextPage, 1);
  EXPECT_EQ(store->ResumePoint(Key(1, "乙", 1)).value().nextPage, 1);

  // A failed page asked again and taken closes; its attempts add up.
  auto retried = Page(Key(1, "丁"), 2, PageEnd::kRecords);
  retried.attempts = 2;
  ASSERT_TRUE(store->RecordPage(retried).ok());
  EXPECT_EQ(store->ResumePoint(Key(1, "丁")).value().nextPage, 3);
  EXPECT_EQ(
      test::QueryColumn(path_, "SELECT attempts FROM pages WHERE page = 2 AND keyword = '丁'"),
      (std::vector<std::string>{"3"}));
  // After the retry only 戊's rate-limited page is still open. 丁's failed page no longer counts,
  // and 乙, 丙 and 己 never had an open page.
  const std::vector<OpenPage> open = store->OpenPages().value();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].keyword, std::string("戊"));
  EXPECT_EQ(open[0].end, PageEnd::kRateLimited);
}

// KeywordsRead overwrites the whole keyword list (three entries in SampleSetup) with the one
// given, and the new list survives a reopen.
TEST_F(CollectionStoreTest, KeywordsReadReplaceTheStoredList) {
  {
    auto store = Create();
    ASSERT_TRUE(store);
    const std::vector<std::string> keywords = {std::string("便利店")};
    EXPECT_TRUE(store->KeywordsRead(keywords).ok());
  }
  StoreOpening opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store);
  EXPECT_EQ(opening.store->Setup().keywords, std::vector<std::string>{std::string("便利店")});
}

// A missing file cannot be opened, and a file that already holds a collection cannot be created
// again; both cases report kWrongFile rather than kHeld or kDamaged.
TEST_F(CollectionStoreTest, FilesThatHoldNoCollectionOrOneAlreadyAreRefusedUntouched) {
  const StoreOpening missing = OpenCollectionStore(path_);
  EXPECT_FALSE(missing.store);
  EXPECT_EQ(missing.status.problem(), StoreProblem::kWrongFile);
  // The store returned here is destroyed at the end of the statement, so the second Create meets a
  // file that is no longer held.
  ASSERT_TRUE(Create());
  const StoreOpening second = CreateCollectionStore(path_, SampleSetup());
  EXPECT_FALSE(second.store);
  EXPECT_EQ(second.status.problem(), StoreProblem::kWrongFile);
  EXPECT_THAT(second.status.message(), testing::HasSubstr("already holds a collection"));

  const std::filesystem::path text = dir_ / "notes.txt";
  std::ofstream(text) << "not a database";
  // Another program's database, in its own journal mode.
  const std::filesystem::path other = dir_ / "other.sqlite";
  // The outside database stays in SQLite's default rollback journal, so a "-wal" file next to it
  // could only come from the store touching it.
  Execute(other, "CREATE TABLE t(x); INSERT INTO t VALUES (1)");
  // Both entry points are tried on both foreign files, and each check happens after both calls, so
  // neither call may change the bytes.
  for (const std::filesystem::path& file : {text, other}) {
    SCOPED_TRACE(file.filename());
    const std::string before = FileBytes(file);
    const StoreOpening opened = OpenCollectionStore(file);
    const StoreOpening created = CreateCollectionStore(file, SampleSetup());
    EXPECT_FALSE(opened.store);
    EXPECT_FALSE(created.store);
    EXPECT_EQ(opened.status.problem(), StoreProblem::kWrongFile) << opened.status.message();
    EXPECT_EQ(created.status.problem(), StoreProblem::kWrongFile) << created.status.message();
    EXPECT_EQ(FileBytes(file), before) << "a refused file is left as it was";
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal"));
  }
}

// A row's place in the search is its identity: a page kept again (a second
// writer, a resume that misjudged) adds no row.
TEST_F(CollectionStoreTest, APageKeptTwiceAddsNoRows) {
  auto store = Create();
  ASSERT_TRUE(store);
  const PageRecord page =
      Page(Key(0, "超市"), 1, PageEnd::kRecords, {Row(1, "甲店"), Row(2, "乙店")});
  ASSERT_TRUE(store->RecordPage(page).ok());
  // The copy changes only the number column. The row's place (key, page and item) stays the same,
  // so the store keeps the first copy: the rows read back still carry numbers 1 and 2.
  PageRecord again = page;
  again.rows[0].cells[kColumnNumber] = "3";
  again.rows[1].cells[kColumnNumber] = "4";
  ASSERT_TRUE(store->RecordPage(again).ok());
  EXPECT_EQ(store->RowCount(), 2);
  EXPECT_EQ(AllRows(*store), (std::vector<ResultRow>{Row(1, "甲店"), Row(2, "乙店")}));
  // The same record index of another page, keyword or city is another row.
  ASSERT_TRUE(store->RecordPage(Page(Key(0, "超市"), 2, PageEnd::kRecords, {Row(3, "丙店")})).ok());
  ASSERT_TRUE(store->RecordPage(Page(Key(0, "酒店"), 1, PageEnd::kRecords, {Row(4, "丁店")})).ok());
  ASSERT_TRUE(store->RecordPage(Page(Key(1, "超市"), 1, PageEnd::kRecords, {Row(5, "戊店")})).ok());
  EXPECT_EQ(store->RowCount(), 5);
}

// One process holds a store for the store's life; the hold goes with it.
TEST_F(CollectionStoreTest, AStoreHasOneHolderAtATime) {
  auto store = Create();
  ASSERT_TRUE(store);
  // Both calls come from this same process while the store is alive, yet both are refused with
  // kHeld, and the message names this process's id.
  const StoreOpening opened = OpenCollectionStore(path_);
  const StoreOpening created = CreateCollectionStore(path_, SampleSetup());
  for (const StoreOpening* refused : {&opened, &created}) {
    EXPECT_FALSE(refused->store);
    EXPECT_EQ(refused->status.problem(), StoreProblem::kHeld);
    EXPECT_THAT(refused->status.message(),
                testing::HasSubstr("in use by another process (process " +
                                   std::to_string(::getpid()) + ")"));
  }
  // Another program may still read it meanwhile: whole pages only.
  EXPECT_EQ(test::QueryColumn(path_, "SELECT count(*) FROM results"),
            std::vector<std::string>{"0"});
  // Destroying the store releases the hold, so the same path opens again.
  store.reset();
  EXPECT_TRUE(OpenCollectionStore(path_).store) << "the hold went with the store";
}

// A damaged file gives no rows: reading on could lose pages or show them twice.
TEST_F(CollectionStoreTest, ADamagedStoreIsRefused) {
  // apply is a plain function pointer, so the damage lambdas below must be captureless.
  struct Damage {
    const char* name;
    void (*apply)(const std::filesystem::path& path);
  } damages[] = {
      {"cut inside its last page",
       [](const std::filesystem::path& path) {
         // Cutting the last 1000 bytes leaves the final database page incomplete.
         std::filesystem::resize_file(path, std::filesystem::file_size(path) - 1000);
       }},
      {"an index page overwritten",
       [](const std::filesystem::path& path) {
         // Finds the root page of the results_place index and the page size, so the write below
         // lands 8 bytes into that page (SQLite numbers pages from 1, hence the minus one).
         const auto root = test::QueryColumn(
             path, "SELECT rootpage FROM sqlite_schema WHERE name = 'results_place'");
         const auto pageSize = test::QueryColumn(path, "PRAGMA page_size");
         ASSERT_EQ(root.size(), 1u);
         std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
         file.seekp((std::stol(root[0]) - 1) * std::stol(pageSize[0]) + 8);
         // 200 filler bytes overwrite part of the index page while leaving the table pages intact.
         const std::string junk(200, '\x5a');
         file.write(junk.data(), static_cast<std::streamsize>(junk.size()));
       }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Removes every file StoreFiles lists for the path, so each round creates its store from
    // nothing.
    for (const std::filesystem::path& file : StoreFiles(path_)) std::filesystem::remove(file);
    {
      auto store = Create();
      ASSERT_TRUE(store);
      // 40 pages of 20 rows give 800 rows, enough to spread the tables and the index over many
      // database pages. Row numbers run from page*20, e.g. page 1 gives 20 to 39.
      for (int page = 1; page <= 40; ++page) {
        std::vector<ResultRow> rows;
        for (int i = 0; i < 20; ++i) rows.push_back(Row(page * 20 + i, "店" + std::to_string(i)));
        ASSERT_TRUE(store->RecordPage(Page(Key(0, "超市"), page, PageEnd::kRecords, rows)).ok());
      }
    }
    // Closed: the log is folded into the file.
    ASSERT_FALSE(std::filesystem::exists(path_.string() + "-wal"));
    // Damage is applied only after the store has closed, so it hits the main file and not a log
    // that a later opening would fold back in.
    damage.apply(path_);
    const StoreOpening opening = OpenCollectionStore(path_);
    EXPECT_FALSE(opening.store);
    EXPECT_EQ(opening.status.problem(), StoreProblem::kDamaged) << opening.status.message();
    EXPECT_THAT(opening.status.message(), testing::HasSubstr("the store is damaged"));
  }
}

// Files written before rows were keyed by their place read the same, and are
// keyed from then on.
TEST_F(CollectionStoreTest, AStoreOfTheFirstVersionIsBroughtUpToDate) {
  // Builds a version-1 file by hand: results have no item column and user_version is 1. The single
  // stored page is page 1, so resuming should start at 2.
  Execute(path_, R"sql(
    PRAGMA journal_mode = WAL;
    CREATE TABLE collection (id INTEGER PRIMARY KEY CHECK (id = 1), platform TEXT NOT NULL,
      mobile_only INTEGER NOT NULL, dedupe INTEGER NOT NULL, created TEXT NOT NULL DEFAULT '',
      last_end TEXT NOT NULL DEFAULT '');
    CREATE TABLE city_lines (position INTEGER PRIMARY KEY, line TEXT NOT NULL);
    CREATE TABLE keywords (position INTEGER PRIMARY KEY, keyword TEXT NOT NULL);
    CREATE TABLE pages (city_index INTEGER NOT NULL, city_line TEXT NOT NULL,
      keyword TEXT NOT NULL, occurrence INTEGER NOT NULL, page INTEGER NOT NULL,
      outcome TEXT NOT NULL, records INTEGER NOT NULL, attempts INTEGER NOT NULL,
      reason TEXT NOT NULL, asked TEXT NOT NULL DEFAULT '',
      PRIMARY KEY (city_index, keyword, occurrence, page));
    CREATE TABLE results (seq INTEGER PRIMARY KEY, number TEXT NOT NULL, name TEXT NOT NULL,
      telephone TEXT NOT NULL, address TEXT NOT NULL, area TEXT NOT NULL,
      coordinates TEXT NOT NULL, city_index INTEGER NOT NULL, keyword TEXT NOT NULL,
      occurrence INTEGER NOT NULL, page INTEGER NOT NULL);
    INSERT INTO collection (id, platform, mobile_only, dedupe) VALUES (1, 'baidu', 0, 0);
    INSERT INTO city_lines VALUES (0, '广州|440100');
    INSERT INTO keywords VALUES (0, '超市');
    INSERT INTO pages (city_index, city_line, keyword, occurrence, page, outcome, records,
      attempts, reason) VALUES (0, '广州|440100', '超市', 0, 1, 'records', 2, 1, '');
    INSERT INTO results (number, name, telephone, address, area, coordinates, city_index,
      keyword, occurrence, page) VALUES
      ('1', '甲店', '13800000001', '', '', '', 0, '超市', 0, 1),
      ('2', '乙店', '13800000002', '', '', '', 0, '超市', 0, 1);
    PRAGMA user_version = 1;
  )sql");
  auto opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store) << opening.status.message();
  EXPECT_EQ(opening.store->RowCount(), 2);
  // The migrated page table still answers resume points: page 1 was recorded, so the next page is
  // 2.
  EXPECT_EQ(opening.store->ResumePoint(Key(0, "超市")).value().nextPage, 2);
  const std::vector<ResultRow> rows = AllRows(*opening.store);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][kColumnName], "乙店");
  // Keyed now: the first page kept again adds nothing.
  PageRecord page = Page(Key(0, "超市"), 1, PageEnd::kRecords, {Row(1, "甲店"), Row(2, "乙店")});
  page.keyword.cityLine = std::string("广州|440100");
  ASSERT_TRUE(opening.store->RecordPage(page).ok());
  EXPECT_EQ(opening.store->RowCount(), 2);
  // Opening has moved the file to version 3, and the items it gave the old rows follow their order
  // within page 1.
  EXPECT_EQ(test::QueryColumn(path_, "PRAGMA user_version"), std::vector<std::string>{"3"});
  EXPECT_EQ(test::QueryColumn(path_, "SELECT item FROM results ORDER BY seq"),
            (std::vector<std::string>{"0", "1"}));
  // And it takes deletions like a new one.
  const int64_t first[] = {0};
  ASSERT_TRUE(opening.store->DeleteRows(first).ok());
  EXPECT_EQ(AllRows(*opening.store).size(), 1u);
}

// A file of the second version (no deletions, no hosts) reads as it did and
// is brought up to the third.
TEST_F(CollectionStoreTest, AStoreOfTheSecondVersionIsBroughtUpToDate) {
  {
    auto store = Create();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store
                    ->RecordPage(Page(Key(0, "超市"), 1, PageEnd::kRecords,
                                      {Row(1, "甲店"), Row(2, "乙店")}))
                    .ok());
  }
  // Turns a fresh version-3 file into a version-2 one by dropping the deleted flag and both host
  // columns, then setting user_version back to 2.
  Execute(path_, R"sql(
    ALTER TABLE results DROP COLUMN deleted;
    ALTER TABLE collection DROP COLUMN amap_host;
    ALTER TABLE collection DROP COLUMN baidu_host;
    PRAGMA user_version = 2;
  )sql");
  ASSERT_EQ(test::QueryColumn(path_, "PRAGMA user_version"), std::vector<std::string>{"2"});
  StoreOpening opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store) << opening.status.message();
  // Opening upgrades the file to 3: no row counts as deleted, and both hosts read as empty.
  EXPECT_EQ(test::QueryColumn(path_, "PRAGMA user_version"), std::vector<std::string>{"3"});
  EXPECT_EQ(AllRows(*opening.store), (std::vector<ResultRow>{Row(1, "甲店"), Row(2, "乙店")}));
  EXPECT_EQ(opening.store->LiveRowCount(), 2);
  EXPECT_EQ(opening.store->Hosts(), SearchHosts{});
  // Position 1 is 乙店, so 甲店 alone remains.
  const int64_t second[] = {1};
  ASSERT_TRUE(opening.store->DeleteRows(second).ok());
  EXPECT_EQ(AllRows(*opening.store), (std::vector<ResultRow>{Row(1, "甲店")}));
}

// A deleted row leaves every read of the rows and the live count, but keeps
// its place: the positions of the others and the next row number stay. Rows
// are found by position whether the file's seqs are contiguous or have gaps
// (rows another program removed).
TEST_F(CollectionStoreTest, DeletedRowsLeaveTheReadsButKeepTheirPlace) {
  // The gaps round removes seq 2 from outside, so its four rows sit at positions 0 to 3 over seqs
  // 1, 3, 4 and 5.
  for (const bool gaps : {false, true}) {
    SCOPED_TRACE(gaps ? "seqs with gaps" : "contiguous seqs");
    std::filesystem::remove(path_);
    {
      auto store = Create();
      ASSERT_TRUE(store);
      ASSERT_TRUE(store
                      ->RecordPage(Page(
                          Key(0, "超市"), 1, PageEnd::kRecords,
                          {Row(1, "甲"), Row(2, "乙"), Row(3, "丙"), Row(4, "丁"), Row(5, "戊")}))
                      .ok());
    }
    // Run after the store has closed, as another program would while no one holds the file.
    if (gaps) Execute(path_, "DELETE FROM results WHERE seq = 2");
    const std::vector<std::string> names =
        gaps ? std::vector<std::string>{"甲", "丙", "丁", "戊"}
             : std::vector<std::string>{"甲", "乙", "丙", "丁", "戊"};
    {
      StoreOpening opening = OpenCollectionStore(path_);
      ASSERT_TRUE(opening.store) << opening.status.message();
      // Only positions 1 and 3 are deleted: 乙 and 丁 in the contiguous round, 丙 and 戊 in the gaps
      // round. Naming position 3 twice is accepted.
      const int64_t positions[] = {3, 1, 3};  // unordered, one twice
      ASSERT_TRUE(opening.store->DeleteRows(positions).ok());
      // names.size() is one past the last position, so this call fails, and since the live count
      // drops by only two overall, position 0 is not deleted by it.
      const int64_t past[] = {0, static_cast<int64_t>(names.size())};
      EXPECT_FALSE(opening.store->DeleteRows(past).ok()) << "a position past the rows";
      EXPECT_EQ(opening.store->RowCount(), static_cast<int64_t>(names.size()));
      EXPECT_EQ(opening.store->LiveRowCount(), static_cast<int64_t>(names.size()) - 2);
    }
    // Kept in the file: a new opening sees the same.
    StoreOpening opening = OpenCollectionStore(path_);
    ASSERT_TRUE(opening.store) << opening.status.message();
    EXPECT_EQ(opening.store->LiveRowCount(), static_cast<int64_t>(names.size()) - 2);
    std::vector<std::string> live;
    for (const ResultRow& row : AllRows(*opening.store)) live.push_back(row[kColumnName]);
    std::vector<std::string> expected = names;
    // Erasing index 3 before index 1 keeps the first index valid, leaving 甲, 丙, 戊 or 甲, 丁.
    expected.erase(expected.begin() + 3);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(live, expected);
    std::vector<std::pair<std::string, bool>> kept;
    // ReadKeptRows starts at position 1 and yields deleted rows too, so kept[i] is position i + 1,
    // flagged deleted exactly at positions 1 and 3.
    ASSERT_TRUE(
        opening.store
            ->ReadKeptRows(
                [&](KeptRow&& row) { kept.emplace_back(row.cells[kColumnName], row.deleted); }, 1)
            .ok());
    ASSERT_EQ(kept.size(), names.size() - 1) << "from position 1, deleted rows included";
    for (size_t i = 0; i < kept.size(); ++i) {
      EXPECT_EQ(kept[i].first, names[i + 1]);
      EXPECT_EQ(kept[i].second, i + 1 == 1 || i + 1 == 3) << i;
    }
    // ReadRows' start is a position too, deleted rows counted.
    std::vector<std::string> fromThird;
    // Starting at position 2: the contiguous round yields 丙 then 戊 (丁 at 3 is skipped); the gaps
    // round yields only 丁, as 戊 at 3 is deleted.
    ASSERT_TRUE(
        opening.store->ReadRows([&](ResultRow&& row) { fromThird.push_back(row[kColumnName]); }, 2)
            .ok());
    std::vector<std::string> fromThirdExpected = {names[2]};  // position 3 is deleted
    fromThirdExpected.insert(fromThirdExpected.end(), names.begin() + 4, names.end());
    EXPECT_EQ(fromThird, fromThirdExpected);
  }
}

// The hosts a collection was asked at are kept with it.
TEST_F(CollectionStoreTest, TheHostsAskedAreKeptWithTheCollection) {
  {
    // A new collection starts with empty hosts. KeepHosts stores both fields together, so the
    // later call clears amap while it sets baidu.
    auto store = Create();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Hosts(), SearchHosts{});
    ASSERT_TRUE(store->KeepHosts({.amap = "127.0.0.1:4443", .baidu = ""}).ok());
  }
  {
    StoreOpening opening = OpenCollectionStore(path_);
    ASSERT_TRUE(opening.store) << opening.status.message();
    EXPECT_EQ(opening.store->Hosts(), (SearchHosts{.amap = "127.0.0.1:4443", .baidu = ""}));
    ASSERT_TRUE(opening.store->KeepHosts({.amap = "", .baidu = "localhost:9"}).ok());
  }
  StoreOpening opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store) << opening.status.message();
  EXPECT_EQ(opening.store->Hosts(), (SearchHosts{.amap = "", .baidu = "localhost:9"}));
}

// The window's journal holds collected rows: its files are the user's alone,
// whatever the umask says.
TEST_F(CollectionStoreTest, AnOwnerOnlyStoreKeepsEveryFileToItsOwner) {
  // A zero umask would let files be created readable by everyone, so 0600 afterwards shows the
  // store set the modes itself. The old umask is put back at once.
  const mode_t previous = ::umask(0);
  StoreOpening opening = CreateCollectionStore(path_, SampleSetup(), StoreFileAccess::kOwnerOnly);
  ::umask(previous);
  ASSERT_TRUE(opening.store) << opening.status.message();
  // Recording a page makes the store write to its side files as well, so more than the main file
  // can be checked.
  ASSERT_TRUE(
      opening.store->RecordPage(Page(Key(0, "超市"), 1, PageEnd::kRecords, {Row(1, "甲店")})).ok());
  for (const std::filesystem::path& file : StoreFiles(path_)) {
    // StoreFiles may list files that do not exist at this moment, and those are skipped.
    if (!std::filesystem::exists(file)) continue;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Masking with 0777 keeps only the permission bits and drops the file-type bits from st_mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
  }
}

}  // namespace
}  // namespace varnelo
