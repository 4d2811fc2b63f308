#include "store/collection_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/code_page.h"

namespace varnelo {
namespace {

std::string Gbk(std::string_view utf8) { return Utf8ToGbk(utf8); }

CollectionSetup SampleSetup() {
  return {.platform = "amap",
          .cityLines = {Gbk("广州|440100"), Gbk("芜湖|340200")},
          .keywords = {Gbk("超市"), "", Gbk("酒店")},
          .mobileOnly = true,
          .dedupe = false};
}

KeywordKey Key(size_t city, std::string_view keyword, int occurrence = 0) {
  return {.cityIndex = city,
          .cityLine = SampleSetup().cityLines[city],
          .keyword = Gbk(keyword),
          .occurrence = occurrence};
}

ResultRow Row(int number, std::string_view name) {
  return {std::to_string(number), Gbk(name),     "1380000000" + std::to_string(number % 10),
          Gbk("一路1号"),         Gbk("广州市"), Gbk("113.1，23.1")};
}

PageRecord Page(const KeywordKey& key, int page, PageEnd end, std::vector<ResultRow> rows = {}) {
  PageRecord record;
  record.keyword = key;
  record.page = page;
  record.end = end;
  record.records = static_cast<int>(rows.size());
  record.rows = std::move(rows);
  if (end == PageEnd::kFailed) record.reason = "HTTP 503";
  return record;
}

// One column of a query on the file, read as another program would read it.
std::vector<std::string> Query(const std::filesystem::path& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> values;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return values;
}

class CollectionStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("store_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "collection.sqlite";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<CollectionStore> Create() {
    StoreOpening opening = CreateCollectionStore(path_, SampleSetup());
    EXPECT_TRUE(opening.store) << opening.error;
    return std::move(opening.store);
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;
};

TEST_F(CollectionStoreTest, SetupAndRowsComeBackAsTheyWentIn) {
  {
    auto store = Create();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->RecordPage(
                  Page(Key(0, "超市"), 1, PageEnd::kRecords, {Row(1, "甲店"), Row(2, "乙店")})),
              "");
    EXPECT_EQ(store->RecordPage(Page(Key(0, "超市"), 2, PageEnd::kRecords, {Row(3, "丙店")})), "");
    EXPECT_EQ(store->RowCount(), 3);
  }
  StoreOpening opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store) << opening.error;
  EXPECT_EQ(opening.store->Setup(), SampleSetup());
  EXPECT_EQ(opening.store->RowCount(), 3);
  std::vector<ResultRow> rows;
  EXPECT_EQ(opening.store->ReadRows([&](ResultRow&& row) { rows.push_back(std::move(row)); }), "");
  EXPECT_EQ(rows, (std::vector<ResultRow>{Row(1, "甲店"), Row(2, "乙店"), Row(3, "丙店")}));

  // Text is UTF-8 for the sqlite3 shell and other tools.
  EXPECT_EQ(Query(path_, "SELECT name FROM results ORDER BY seq"),
            (std::vector<std::string>{"甲店", "乙店", "丙店"}));
  EXPECT_EQ(Query(path_, "SELECT line FROM city_lines ORDER BY position"),
            (std::vector<std::string>{"广州|440100", "芜湖|340200"}));
  EXPECT_EQ(Query(path_, "PRAGMA journal_mode"), (std::vector<std::string>{"wal"}));
}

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
      ASSERT_EQ(store->RecordPage(Page(Key(1, c.keyword), page, end)), "");
    }
    const KeywordResume resume = store->ResumePoint(Key(1, c.keyword));
    EXPECT_EQ(resume.complete, c.expected.complete) << c.keyword;
    EXPECT_EQ(resume.nextPage, c.expected.nextPage) << c.keyword;
  }
  // Another city, or a second occurrence of the same keyword, starts afresh.
  EXPECT_EQ(store->ResumePoint(Key(0, "乙")).nextPage, 1);
  EXPECT_EQ(store->ResumePoint(Key(1, "乙", 1)).nextPage, 1);

  // A failed page asked again and taken closes; its attempts add up.
  auto retried = Page(Key(1, "丁"), 2, PageEnd::kRecords);
  retried.attempts = 2;
  ASSERT_EQ(store->RecordPage(retried), "");
  EXPECT_EQ(store->ResumePoint(Key(1, "丁")).nextPage, 3);
  EXPECT_EQ(Query(path_, "SELECT attempts FROM pages WHERE page = 2 AND keyword = '丁'"),
            (std::vector<std::string>{"3"}));
  const std::vector<OpenPage> open = store->OpenPages();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].keyword, Gbk("戊"));
  EXPECT_EQ(open[0].end, PageEnd::kRateLimited);
}

TEST_F(CollectionStoreTest, KeywordsReadReplaceTheStoredList) {
  {
    auto store = Create();
    ASSERT_TRUE(store);
    const std::vector<std::string> keywords = {Gbk("便利店")};
    EXPECT_EQ(store->KeywordsRead(keywords), "");
  }
  StoreOpening opening = OpenCollectionStore(path_);
  ASSERT_TRUE(opening.store);
  EXPECT_EQ(opening.store->Setup().keywords, std::vector<std::string>{Gbk("便利店")});
}

TEST_F(CollectionStoreTest, FilesThatHoldNoCollectionOrOneAlreadyAreRefused) {
  EXPECT_FALSE(HoldsCollection(path_));
  EXPECT_FALSE(OpenCollectionStore(path_).store) << "missing file";
  ASSERT_TRUE(Create());
  EXPECT_TRUE(HoldsCollection(path_));
  const StoreOpening second = CreateCollectionStore(path_, SampleSetup());
  EXPECT_FALSE(second.store);
  EXPECT_NE(second.error.find("already holds a collection"), std::string::npos) << second.error;

  const std::filesystem::path text = dir_ / "notes.txt";
  std::ofstream(text) << "not a database";
  EXPECT_FALSE(HoldsCollection(text));
  EXPECT_FALSE(OpenCollectionStore(text).store);
  EXPECT_FALSE(CreateCollectionStore(text, SampleSetup()).store);

  const std::filesystem::path other = dir_ / "other.sqlite";
  ASSERT_EQ(Query(other, "SELECT 1").size(), 0u);  // read-only open makes no file
  sqlite3* db = nullptr;
  sqlite3_open(other.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  EXPECT_FALSE(OpenCollectionStore(other).store);
  EXPECT_FALSE(CreateCollectionStore(other, SampleSetup()).store) << "another program's database";
}

}  // namespace
}  // namespace varnelo
