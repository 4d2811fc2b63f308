// The shared collection store on the test cluster: jobs claimed in search
// order with fencing tokens, pages kept whole and once, and rows read back in
// search order whoever kept them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/postgres/pg_connection.h"
#include "store/postgres/shared_collection_store.h"
#include "tests/support/postgres_for_tests.h"

namespace varnelo {
namespace {

using test::QueryPostgresInteger;

TEST(SharedCollectionNames, NamesAndShownConnections) {
  const struct {
    std::string name;
    bool good;
  } names[] = {{"shops_2026", true},  {"A1", true},         {std::string(40, 'x'), true},
               {"", false},           {"with-dash", false}, {std::string(41, 'x'), false},
               {"pg_catalog", false}, {"空格", false},      {"a b", false}};
  for (const auto& n : names) {
    EXPECT_EQ(CollectionNameProblem(n.name).empty(), n.good) << n.name;
  }
  const struct {
    const char* conninfo;
    const char* shown;
  } shown[] = {
      {"postgresql://team@db.example/shops", "postgresql://team@db.example/shops"},
      {"postgresql://team:s3cret@db.example:5433/shops",
       "postgresql://team:***@db.example:5433/shops"},
      {"postgres://team:p@ss:w@rd@db/shops?sslmode=verify-full",
       "postgres://team:***@db/shops?sslmode=verify-full"},
      {"postgresql://db/shops?user=team&password=s3cret&sslmode=require",
       "postgresql://db/shops?user=team&password=***&sslmode=require"},
  };
  for (const auto& s : shown) EXPECT_EQ(pg::ShownConnection(s.conninfo), s.shown);
}

class SharedCollectionStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    VARNELO_NEED_POSTGRES(uri_);
    address_ = {.conninfo = uri_, .collection = test::UniqueCollectionName()};
  }

  std::unique_ptr<CollectionStore> Open() {
    StoreOpening opening = CreateOrJoinSharedCollection(address_, setup_, {});
    EXPECT_TRUE(opening.status.ok()) << opening.status.message();
    return std::move(opening.store);
  }

  ClaimedJob Claim(CollectionStore& store) {
    StoreResult<JobClaim> claim = store.Jobs()->ClaimNext();
    EXPECT_TRUE(claim.ok()) << claim.status().message();
    EXPECT_EQ(claim.value().state, JobClaim::State::kClaimed);
    return claim.value().job;
  }

  // Rows named writer + keyword + page + "-" + index, so whose they are shows.
  static PageRecord Page(const ClaimedJob& job, int page, std::vector<std::string> telephones,
                         const std::string& writer = "") {
    PageRecord record{
        .keyword = job.key, .page = page, .records = static_cast<int>(telephones.size())};
    for (size_t i = 0; i < telephones.size(); ++i) {
      ResultRow cells;
      cells[kColumnName] =
          writer + job.key.keyword + std::to_string(page) + "-" + std::to_string(i);
      cells[kColumnTelephone] = telephones[i];
      record.rows.push_back(StoredRow{.item = static_cast<int>(i), .cells = cells});
    }
    return record;
  }

  std::vector<std::string> Names(CollectionStore& store) {
    std::vector<std::string> names;
    EXPECT_TRUE(store
                    .ReadRows([&](ResultRow&& row) {
                      names.push_back(row[kColumnNumber] + " " + row[kColumnName]);
                    })
                    .ok());
    return names;
  }

  std::string uri_;
  SharedCollectionAddress address_;
  CollectionSetup setup_{.platform = "amap",
                         .cityLines = {"广州|440100"},
                         .keywords = {"超市", "酒店"},
                         .dedupe = true};
};

// A worker whose lease ran out and whose job another worker claimed keeps
// nothing more of it: the page is refused whole, and the new holder's is kept.
TEST_F(SharedCollectionStoreTest, AStaleHoldersPageIsFencedOff) {
  auto stale = Open();
  auto fresh = Open();
  const ClaimedJob old = Claim(*stale);
  QueryPostgresInteger(uri_, "WITH t AS (UPDATE " + address_.collection +
                                 ".jobs SET lease_until = now() - interval '1 second' "
                                 "RETURNING 1) SELECT count(*) FROM t");
  const ClaimedJob taken = Claim(*fresh);
  EXPECT_EQ(taken.key.keywordIndex, old.key.keywordIndex);
  EXPECT_GT(taken.token, old.token);

  const StoreStatus refused = stale->RecordPage(Page(old, 1, {"13800000001"}, "stale"));
  EXPECT_EQ(refused.problem(), StoreProblem::kLeaseLost) << refused.message();
  ASSERT_TRUE(fresh->RecordPage(Page(taken, 1, {"13800000002"}, "fresh")).ok());
  // A page kept again after its answer was lost is taken, and adds nothing.
  ASSERT_TRUE(fresh->RecordPage(Page(taken, 1, {"13800000002"}, "fresh")).ok());
  EXPECT_EQ(Names(*fresh), std::vector<std::string>{"1 fresh超市1-0"});
  EXPECT_EQ(QueryPostgresInteger(uri_, "SELECT count(*) FROM " + address_.collection + ".pages"),
            1);
}

// Pages kept out of search order (and one kept twice, as after an answer lost
// with the connection) read back in search order, numbered from 1, with the
// duplicate filter deciding by that order.
TEST_F(SharedCollectionStoreTest, RowsReadBackInSearchOrderWhoeverKeptThem) {
  auto first = Open();
  auto second = Open();
  const ClaimedJob market = Claim(*first);
  const ClaimedJob hotel = Claim(*second);
  EXPECT_EQ(market.key.keyword, "超市");
  EXPECT_EQ(hotel.key.keyword, "酒店");
  ASSERT_TRUE(second->RecordPage(Page(hotel, 1, {"13800000003", "13800000001"})).ok());
  ASSERT_TRUE(first->RecordPage(Page(market, 2, {"13800000004"})).ok());
  ASSERT_TRUE(first->RecordPage(Page(market, 1, {"13800000001", "13800000002"})).ok());
  EXPECT_EQ(Names(*second),
            (std::vector<std::string>{"1 超市1-0", "2 超市1-1", "3 超市2-0", "4 酒店1-0"}));
  EXPECT_EQ(first->LiveRowCount(), 4);

  // Every job ended: nothing left to claim, and a worker that joins reads the same.
  ASSERT_TRUE(first->Jobs()->EndJob(market.key, true).ok());
  ASSERT_TRUE(second->Jobs()->EndJob(hotel.key, true).ok());
  StoreResult<JobClaim> none = first->Jobs()->ClaimNext();
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value().state, JobClaim::State::kAllEnded);
  StoreOpening joined = JoinSharedCollection(address_, {});
  ASSERT_TRUE(joined.store) << joined.status.message();
  EXPECT_EQ(joined.store->Setup(), setup_);
  EXPECT_EQ(Names(*joined.store).size(), 4U);
}

// The page that ends a keyword, kept again after its answer was lost with the
// connection, finds its job done and is no lease lost.
TEST_F(SharedCollectionStoreTest, AnEndPageKeptAgainIsTaken) {
  setup_.keywords = {"超市"};
  auto store = Open();
  const ClaimedJob job = Claim(*store);
  PageRecord end = Page(job, 1, {});
  end.end = PageEnd::kEndOfKeyword;
  ASSERT_TRUE(store->RecordPage(end).ok());
  const StoreStatus again = store->RecordPage(end);
  EXPECT_TRUE(again.ok()) << again.message();
  StoreResult<JobClaim> none = store->Jobs()->ClaimNext();
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none.value().state, JobClaim::State::kAllEnded);
}

// A collection of another setup, of another version, or a schema that holds
// something else is refused, naming why; a missing one is not made by a join.
TEST_F(SharedCollectionStoreTest, OtherCollectionsAreRefused) {
  ASSERT_NE(Open(), nullptr);
  CollectionSetup other = setup_;
  other.keywords.push_back("书店");
  other.mobileOnly = true;
  StoreOpening differs = CreateOrJoinSharedCollection(address_, other, {});
  EXPECT_EQ(differs.status.problem(), StoreProblem::kWrongFile);
  EXPECT_THAT(differs.status.message(), testing::HasSubstr("the keywords and the landline filter"));

  QueryPostgresInteger(uri_,
                       "WITH t AS (UPDATE " + address_.collection +
                           ".collection SET version = 99 RETURNING 1) SELECT count(*) FROM t");
  StoreOpening later = JoinSharedCollection(address_, {});
  EXPECT_EQ(later.status.problem(), StoreProblem::kWrongFile);
  EXPECT_THAT(later.status.message(), testing::HasSubstr("another version (99"));

  const std::string foreign = test::UniqueCollectionName();
  test::QueryPostgres(uri_, "CREATE SCHEMA " + foreign);
  StoreOpening notOurs = JoinSharedCollection({.conninfo = uri_, .collection = foreign}, {});
  EXPECT_THAT(notOurs.status.message(), testing::HasSubstr("holds something else"));

  StoreOpening missing =
      JoinSharedCollection({.conninfo = uri_, .collection = test::UniqueCollectionName()}, {});
  EXPECT_EQ(missing.status.problem(), StoreProblem::kWrongFile);
  EXPECT_THAT(missing.status.message(), testing::HasSubstr("no collection"));
}

// A job another worker holds is not free; handed back, it is free at once.
TEST_F(SharedCollectionStoreTest, HeldJobsAreNotFreeUntilHandedBack) {
  setup_.keywords = {"超市"};
  auto holder = Open();
  auto other = Open();
  const ClaimedJob held = Claim(*holder);
  StoreResult<JobClaim> busy = other->Jobs()->ClaimNext();
  ASSERT_TRUE(busy.ok());
  EXPECT_EQ(busy.value().state, JobClaim::State::kNoneFree);
  ASSERT_TRUE(holder->Jobs()->HandBack().ok());
  const ClaimedJob again = Claim(*other);
  EXPECT_EQ(again.key.keyword, held.key.keyword);
  EXPECT_EQ(holder->RecordPage(Page(held, 1, {"13800000001"})).problem(), StoreProblem::kLeaseLost);
}

}  // namespace
}  // namespace varnelo
