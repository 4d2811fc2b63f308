// What the list shows of its rows: the search and the sort, off the window.

#include "app/results/row_order.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "app/results/result_store.h"

namespace varnelo {
namespace {

// The shown rows' names, in the order shown.
std::vector<std::string> Names(const ResultStore& store, const RowQuery& query,
                               size_t limit = static_cast<size_t>(-1)) {
  const std::atomic<bool> stop{false};
  const std::optional<StoredRows> order = OrderRows(store.Snapshot(), query, stop, limit);
  EXPECT_TRUE(order.has_value());
  std::vector<std::string> names;
  if (order) {
    for (const uint32_t row : *order) names.emplace_back(store.Cell(row, kColumnName));
  }
  return names;
}

class RowOrderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // number, name, telephone, address
    const ResultRow rows[] = {
        {"1", "好又多超市", "13800000003", "广州市天河区天河路208号", "天河区", ""},
        {"2", "Wal-Mart 沃尔玛", "020-87654321", "广州市天河区体育西路", "天河区", ""},
        {"10", "便利店", "13800000001", "广州市越秀区北京路", "越秀区", ""},
        {"9", "KFC 肯德基", "13800000002", "广州市天河区天河路208号B1", "天河区", ""},
        {"", "无编号店", "", "", "", ""},
        {"3", "好又多超市", "13800000000", "广州市海珠区", "海珠区", ""},
    };
    for (const ResultRow& row : rows) store_.Append(row);
  }

  ResultStore store_;
};

// The search looks in the name, telephone and address; A-Z in either case.
TEST_F(RowOrderTest, TheSearchKeepsRowsHoldingItsTextInNameTelephoneOrAddress) {
  const struct {
    std::string text;
    std::vector<std::string> names;
  } cases[] = {
      {"", {"好又多超市", "Wal-Mart 沃尔玛", "便利店", "KFC 肯德基", "无编号店", "好又多超市"}},
      {"好又多", {"好又多超市", "好又多超市"}},
      {"天河路208", {"好又多超市", "KFC 肯德基"}},
      {"0000000", {"好又多超市", "便利店", "KFC 肯德基", "好又多超市"}},
      {"020-8765", {"Wal-Mart 沃尔玛"}},
      {"kfc", {"KFC 肯德基"}},
      {"wAL-m", {"Wal-Mart 沃尔玛"}},
      {"天河区", {"好又多超市", "Wal-Mart 沃尔玛", "KFC 肯德基"}},  // the area is not searched
      {"越秀", {"便利店"}},
      {"沃尔玛超市", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(store_, {.text = c.text}), c.names) << c.text;
  }
}

// A column's order: 编号 by number (a row without one last), the others by
// their text's code points; equal cells keep the list's order, either way.
TEST_F(RowOrderTest, ASortOrdersByTheColumnAndKeepsTheListsOrderForEqualCells) {
  const struct {
    int column;
    bool descending;
    std::vector<std::string> names;
  } cases[] = {
      {kColumnNumber,
       false,
       {"好又多超市", "Wal-Mart 沃尔玛", "好又多超市", "KFC 肯德基", "便利店", "无编号店"}},
      {kColumnNumber,
       true,
       {"无编号店", "便利店", "KFC 肯德基", "好又多超市", "Wal-Mart 沃尔玛", "好又多超市"}},
      {kColumnName,
       false,
       {"KFC 肯德基", "Wal-Mart 沃尔玛", "便利店", "好又多超市", "好又多超市", "无编号店"}},
      {kColumnName,
       true,
       {"无编号店", "好又多超市", "好又多超市", "便利店", "Wal-Mart 沃尔玛", "KFC 肯德基"}},
      {kColumnTelephone,
       false,
       {"无编号店", "Wal-Mart 沃尔玛", "好又多超市", "便利店", "KFC 肯德基", "好又多超市"}},
      // 体 < 天 < 海 < 越 as code points; 天河路208号 and 天河路208号B1 share
      // their first 33 bytes.
      {kColumnAddress,
       false,
       {"无编号店", "Wal-Mart 沃尔玛", "好又多超市", "KFC 肯德基", "好又多超市", "便利店"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.column) + (c.descending ? " descending" : " ascending"));
    EXPECT_EQ(Names(store_, {.sortColumn = c.column, .descending = c.descending}), c.names);
  }
  // The two 好又多超市 keep the list's order when sorted by name, both ways.
  const std::atomic<bool> stop{false};
  for (const bool descending : {false, true}) {
    const auto order =
        OrderRows(store_.Snapshot(), {.sortColumn = kColumnName, .descending = descending}, stop);
    ASSERT_TRUE(order);
    std::vector<uint32_t> twins;
    for (const uint32_t row : *order) {
      if (store_.Cell(row, kColumnName) == "好又多超市") twins.push_back(row);
    }
    EXPECT_EQ(twins, (std::vector<uint32_t>{0, 5}));
  }
}

// Texts that agree on far more than a key's bytes are still told apart, and
// equal ones keep the list's order.
TEST_F(RowOrderTest, LongTextsThatShareTheirStartAreOrderedByTheirEnd) {
  ResultStore store;
  const std::string common = "广东省广州市天河区天河路天河城广场负一层";  // 60 bytes
  for (const char* end : {"3号", "1号", "2号", "1号", ""}) {
    store.Append({"1", common + end, "", "", "", ""});
  }
  const std::atomic<bool> stop{false};
  const auto order = OrderRows(store.Snapshot(), {.sortColumn = kColumnName}, stop);
  ASSERT_TRUE(order);
  EXPECT_EQ(*order, (StoredRows{4, 1, 3, 2, 0}));
}

// Deleted rows are never shown; rows at or past the limit not yet.
TEST_F(RowOrderTest, DeletedRowsAndRowsPastTheLimitAreLeftOut) {
  const uint32_t deleted[] = {0, 3};
  store_.Delete(deleted);
  EXPECT_EQ(Names(store_, {.text = "好又多"}), std::vector<std::string>{"好又多超市"});
  EXPECT_EQ(Names(store_, {.sortColumn = kColumnNumber}),
            (std::vector<std::string>{"Wal-Mart 沃尔玛", "好又多超市", "便利店", "无编号店"}));
  EXPECT_EQ(Names(store_, {}, 3), (std::vector<std::string>{"Wal-Mart 沃尔玛", "便利店"}));
}

// A query raised to stop gives nothing, sorting or not.
TEST_F(RowOrderTest, AStoppedQueryGivesNothing) {
  const std::atomic<bool> stop{true};
  EXPECT_FALSE(OrderRows(store_.Snapshot(), {.text = "好"}, stop));
  EXPECT_FALSE(OrderRows(store_.Snapshot(), {.sortColumn = kColumnName}, stop));
}

}  // namespace
}  // namespace varnelo
