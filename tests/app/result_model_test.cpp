#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/results/result_model.h"
#include "app/results/result_view.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::SystemRow;
using testing::SystemText;

// Collects what QAbstractItemModelTester reports, so a broken model contract
// fails the test instead of only printing.
class ModelTesterMessages {
 public:
  ModelTesterMessages() { previous_ = qInstallMessageHandler(&Handle); }
  ~ModelTesterMessages() { qInstallMessageHandler(previous_); }
  static QStringList& Messages() {
    static QStringList messages;
    return messages;
  }

 private:
  static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg) Messages().push_back(message);
    (void)context;
  }
  QtMessageHandler previous_;
};

std::vector<ResultRow> Rows(int first, int count) {
  std::vector<ResultRow> rows;
  for (int number = first; number < first + count; ++number) {
    rows.push_back({std::to_string(number), SystemText(u"店"_s) + std::to_string(number),
                    "1380000" + std::to_string(1000 + number % 9000), SystemText(u"路"_s),
                    number % 2 ? std::string() : SystemText(u"合肥市"_s), SystemText(u"1，2"_s)});
  }
  return rows;
}

TEST(ResultModelTest, KeepsTheModelContractThroughAppendsAndClears) {
  ModelTesterMessages::Messages().clear();
  ModelTesterMessages capture;
  ResultModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);

  model.AppendRows(Rows(1, 3));
  model.AppendRows({});
  model.AppendRows(Rows(4, 5000));  // crosses a storage block
  model.ShowAppendedRows();
  model.AppendRows(Rows(5004, 10));
  model.Clear();
  model.AppendRows(Rows(1, 2));
  model.ShowAppendedRows();
  EXPECT_TRUE(ModelTesterMessages::Messages().isEmpty())
      << ModelTesterMessages::Messages().join(u'\n').toStdString();
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
  EXPECT_EQ(model.columnCount(model.index(0, 0)), 0);
}

TEST(ResultModelTest, CellsReadBackAsStoredAndShowAsUnicode) {
  ResultModel model;
  const std::vector<ResultRow> rows = Rows(1, 6000);
  model.AppendRows(rows);
  ASSERT_EQ(model.rowCount(), 6000);
  for (int row : {0, 1, 4095, 4096, 5999}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model.Row(row), rows[static_cast<size_t>(row)]);
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(model.Cell(row, column), rows[static_cast<size_t>(row)][column]);
    }
  }
  EXPECT_EQ(model.Rows(), rows);
  EXPECT_EQ(model.data(model.index(1, 1)).toString(), u"店2"_s);
  EXPECT_EQ(model.data(model.index(1, 4)).toString(), u"合肥市"_s);
  EXPECT_EQ(model.data(model.index(0, 4)).toString(), QString());  // an empty cell
  EXPECT_EQ(model.data(model.index(0, 5)).toString(), u"1，2"_s);
  EXPECT_FALSE(model.data(model.index(0, 1), Qt::EditRole).isValid());

  EXPECT_EQ(model.Cell(6000, 0), "");
  EXPECT_EQ(model.Cell(0, 6), "");
  EXPECT_EQ(model.Cell(-1, 0), "");

  // Every character shows as sent: beyond the basic plane, emoji, invisible ones.
  const QString rare = u"𠮷野家☕小站 😀 㐀 a\u200Bb\uFEFFc"_s;
  model.AppendRows({SystemRow({u"6001"_s, rare})});
  model.ShowAppendedRows();
  EXPECT_EQ(model.data(model.index(6000, 1)).toString(), rare);
}

TEST(ResultModelTest, AppendedRowsBelongToTheListBeforeViewsHearOfThem) {
  ResultModel model;
  model.AppendRows(Rows(1, 1));  // after a quiet spell: shown at once
  EXPECT_EQ(model.rowCount(), 1);
  model.AppendRows(Rows(2, 1));  // right behind it: views may hear of it later
  EXPECT_LE(model.rowCount(), 2);
  EXPECT_EQ(model.size(), 2);
  EXPECT_EQ(model.Row(1), Rows(2, 1)[0]);
  EXPECT_TRUE(model.HasTelephone(Rows(2, 1)[0][kColumnTelephone]));
  EXPECT_EQ(model.Rows().size(), 2u);
  ASSERT_TRUE(testing::PumpUntil([&] { return model.rowCount() == 2; }));

  // Rows waiting to be shown are cleared with the rest and never shown.
  model.AppendRows(Rows(3, 1));
  model.AppendRows(Rows(4, 1));
  model.Clear();
  EXPECT_EQ(model.size(), 0);
  QTest::qWait(4 * ResultModel::kAnnounceIntervalMs);
  EXPECT_EQ(model.rowCount(), 0);
}

TEST(ResultModelTest, TelephoneLookupFollowsAppendsAndClear) {
  ResultModel model;
  model.AppendRows({SystemRow({u"1"_s, u"a"_s, u"13800000001"_s})});
  EXPECT_TRUE(model.HasTelephone("13800000001"));
  EXPECT_FALSE(model.HasTelephone("13800000002"));
  EXPECT_FALSE(model.HasTelephone("1380000000"));
  // Rows appended after the first look-up are found too.
  model.AppendRows({SystemRow({u"2"_s, u"b"_s, u"13800000002"_s})});
  EXPECT_TRUE(model.HasTelephone("13800000002"));
  model.Clear();
  EXPECT_FALSE(model.HasTelephone("13800000001"));
  model.AppendRows({SystemRow({u"1"_s, u"a"_s, u"13800000001"_s})});
  EXPECT_TRUE(model.HasTelephone("13800000001"));
}

// Enough rows to fill several blocks and grow the telephone index a few
// times, with repeated and empty telephones; every answer checked against a
// plain set of what went in, before and after a Clear.
TEST(ResultModelTest, TelephoneLookupAgreesWithEveryRowThroughGrowthAndClear) {
  ResultModel model;
  std::set<std::string> added;
  const auto add = [&](int first, int count) {
    std::vector<ResultRow> rows;
    for (int number = first; number < first + count; ++number) {
      // Every third row repeats an earlier telephone, every 97th has none.
      const int telephone = number % 3 == 0 ? number / 3 : number;
      ResultRow row{std::to_string(number),
                    "a",
                    number % 97 == 0 ? "" : std::to_string(telephone),
                    "",
                    "",
                    ""};
      added.insert(row[kColumnTelephone]);
      rows.push_back(std::move(row));
    }
    model.AppendRows(std::move(rows));
  };
  const auto check = [&](int upTo) {
    for (int number = 0; number <= upTo; ++number) {
      const std::string telephone = std::to_string(number);
      ASSERT_EQ(model.HasTelephone(telephone), added.count(telephone) == 1) << telephone;
    }
    EXPECT_EQ(model.HasTelephone(""), added.count("") == 1);
  };
  add(1, 3000);
  check(20000);
  add(3001, 9000);  // after the first look-up, past blocks and growths
  check(20000);
  model.Clear();
  added.clear();
  check(20000);
  add(12001, 5000);
  check(20000);
  EXPECT_FALSE(model.HasTelephone("1")) << "gone with the Clear";
}

// A deleted row keeps its place but leaves the duplicate filter, the
// unexported count and every snapshot; a telephone shared with a row that is
// left stays known.
TEST(ResultModelTest, DeletedRowsLeaveTheLookupTheCountAndTheSnapshots) {
  ResultModel model;
  model.AppendRows({{"1", "a", "111", "", "", ""},
                    {"2", "b", "222", "", "", ""},
                    {"3", "c", "111", "", "", ""},
                    {"4", "d", "333", "", "", ""}});
  model.MarkExported(size_t{2});  // rows 0 and 1
  EXPECT_EQ(model.UnexportedCount(), 2);
  model.Delete({0, 3, 3, 9});  // 9 is past the end, 3 named twice
  EXPECT_EQ(model.size(), 4);
  EXPECT_EQ(model.liveSize(), 2);
  EXPECT_TRUE(model.IsDeleted(0));
  EXPECT_FALSE(model.IsDeleted(1));
  EXPECT_TRUE(model.HasTelephone("111")) << "row 2 still has it";
  EXPECT_FALSE(model.HasTelephone("333"));
  EXPECT_EQ(model.UnexportedCount(), 1) << "row 2";
  model.Delete({2});
  EXPECT_FALSE(model.HasTelephone("111"));
  EXPECT_EQ(model.UnexportedCount(), 0);
  model.AppendRows({{"5", "e", "111", "", "", ""}});
  EXPECT_TRUE(model.HasTelephone("111")) << "a new row brings it back";
  model.MarkExported(StoredRows{4});
  EXPECT_EQ(model.UnexportedCount(), 0);

  auto names = [](const ResultSnapshot& snapshot) {
    std::vector<std::string> cells;
    for (size_t row = 0; row < snapshot.size(); ++row) {
      cells.emplace_back(snapshot.Cell(row, kColumnName));
    }
    return cells;
  };
  EXPECT_EQ(names(model.Snapshot()), (std::vector<std::string>{"b", "e"}));
  EXPECT_EQ(names(model.Snapshot(std::make_shared<const StoredRows>(StoredRows{4, 1}))),
            (std::vector<std::string>{"e", "b"}));
  model.Clear();
  EXPECT_EQ(model.liveSize(), 0);
  EXPECT_FALSE(model.HasTelephone("111"));
}

// What the list shows keeps the model contract through arriving rows,
// searches, sorts, deletions and clears, and always shows the rows it says.
TEST(ResultViewTest, KeepsTheModelContractThroughSearchesSortsDeletionsAndClears) {
  ModelTesterMessages::Messages().clear();
  ModelTesterMessages capture;
  ResultModel model;
  ResultView view(model);
  QAbstractItemModelTester tester(&view, QAbstractItemModelTester::FailureReportingMode::Warning);
  auto settle = [&] { ASSERT_TRUE(testing::PumpUntil([&] { return !view.working(); })); };
  auto shownNumbers = [&] {
    QStringList numbers;
    for (int row = 0; row < view.rowCount(); ++row) {
      numbers.push_back(view.data(view.index(row, kColumnNumber)).toString());
    }
    return numbers;
  };

  model.AppendRows(Rows(1, 5000));
  model.ShowAppendedRows();
  EXPECT_EQ(view.rowCount(), 5000);
  view.SetSearch(u"店12"_s);  // 店12, 店120-129, 店1200-1299
  settle();
  EXPECT_EQ(view.rowCount(), 111);
  view.sort(kColumnNumber, Qt::DescendingOrder);
  settle();
  EXPECT_EQ(shownNumbers().front(), u"1299"_s);
  EXPECT_EQ(shownNumbers().back(), u"12"_s);
  model.Delete({1298, 11});  // 店1299 and 店12
  EXPECT_EQ(view.rowCount(), 109);
  EXPECT_EQ(shownNumbers().front(), u"1298"_s);
  model.AppendRows(Rows(12000, 1));  // 店12000 holds the text
  model.ShowAppendedRows();
  EXPECT_EQ(view.rowCount(), 110);
  settle();
  ASSERT_TRUE(testing::PumpUntil([&] { return shownNumbers().front() == u"12000"_s; }))
      << "arrivals are sorted in once they stop";
  view.SetSearch({});
  view.sort(-1);
  settle();
  EXPECT_EQ(view.rowCount(), 4999) << "every row but the deleted";
  EXPECT_EQ(shownNumbers().mid(10, 2), (QStringList{u"11"_s, u"13"_s}));
  model.Clear();
  EXPECT_EQ(view.rowCount(), 0);
  model.AppendRows(Rows(1, 3));
  model.ShowAppendedRows();
  EXPECT_EQ(view.rowCount(), 3);
  EXPECT_TRUE(ModelTesterMessages::Messages().isEmpty())
      << ModelTesterMessages::Messages().join(u'\n').toStdString();
}

TEST(ResultModelTest, HeaderHasTheSixTitlesLeftAligned) {
  ResultModel model;
  const QString titles[] = {u"编号"_s,     u"店铺名"_s, u"联系电话"_s,
                            u"联系地址"_s, u"区域"_s,   u"详细坐标"_s};
  for (int column = 0; column < 6; ++column) {
    EXPECT_EQ(model.headerData(column, Qt::Horizontal).toString(), titles[column]);
    EXPECT_EQ(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                  Qt::AlignHorizontal_Mask,
              Qt::AlignLeft);
  }
}

}  // namespace
}  // namespace varnelo
