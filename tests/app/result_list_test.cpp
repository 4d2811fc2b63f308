// Working on the list: its search, its sort, copying and deleting rows, and
// exports of a narrowed list.

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>

#include "app/main_window/export_buttons.h"
#include "app/main_window/main_window.h"
#include "app/qt_dialogs.h"
#include "app/results/result_model.h"
#include "app/results/result_view.h"
#include "app/shared/box_text.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::Find;
using testing::PumpUntil;
using testing::SystemRow;

class ResultListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    window_ = new MainWindow({}, dialogs_);
    window_->show();
    list_ = Find<QTableView>(*window_, u"超级列表框1"_s);
    Add({{u"1"_s, u"好又多超市"_s, u"13800000001"_s, u"天河路1号"_s},
         {u"2"_s, u"便利店"_s, u"13800000002"_s, u"北京路\t2号"_s},
         {u"3"_s, u"好又多 KFC"_s, u"13800000003"_s, u"体育西路"_s},
         {u"4"_s, u"奶茶店"_s, u"020-1234"_s, u"海珠区"_s}});
  }
  void TearDown() override { delete window_.data(); }

  void Add(const std::vector<std::vector<QString>>& rows) {
    std::vector<ResultRow> system;
    for (const auto& row : rows) system.push_back(SystemRow(row));
    window_->results().AppendRows(std::move(system));
    window_->results().ShowAppendedRows();
  }
  // The cells of one column of the shown rows, in the order shown.
  QStringList Shown(int column = kColumnName) const {
    QStringList cells;
    const ResultView& shown = window_->shown();
    for (int row = 0; row < shown.rowCount(); ++row) {
      cells.push_back(shown.data(shown.index(row, column)).toString());
    }
    return cells;
  }
  void Search(const QString& text) {
    Find<QLineEdit>(*window_, u"编辑框_搜索"_s)->setText(text);
    ASSERT_TRUE(PumpUntil([&] { return !window_->shown().working(); }));
  }
  QString Count() const { return Find<QLabel>(*window_, u"标签_筛选"_s)->text(); }
  void Select(const std::vector<int>& rows) {
    QItemSelection selection;
    for (const int row : rows) {
      selection.select(window_->shown().index(row, 0), window_->shown().index(row, 5));
    }
    list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  }
  void ClickHeader(int column) {
    QHeaderView* header = list_->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                    header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(PumpUntil([&] { return !window_->shown().working(); }));
  }
  QAction* Action(const QString& name) const { return Find<QAction>(*list_, name); }
  // Shortcuts reach the list only in the active window, with the focus in it.
  void FocusList() {
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.data()));
    list_->setFocus();
    ASSERT_TRUE(PumpUntil([&] { return list_->hasFocus(); }));
  }

  QTemporaryDir folder_;
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  QTableView* list_ = nullptr;
};

// The search keeps the rows whose name, telephone or address hold its text;
// rows that arrive meanwhile are shown when they hold it; an empty search
// shows every row again.
TEST_F(ResultListTest, TheSearchNarrowsTheListAndTheCountSaysSo) {
  EXPECT_EQ(Count(), u"共 4 条"_s);
  Search(u"好又多"_s);
  EXPECT_EQ(Shown(), (QStringList{u"好又多超市"_s, u"好又多 KFC"_s}));
  EXPECT_EQ(Count(), u"找到 2 条"_s);
  Search(u"kfc"_s);
  EXPECT_EQ(Shown(), QStringList{u"好又多 KFC"_s});
  Search(u"1380000000"_s);
  EXPECT_EQ(Shown(), (QStringList{u"好又多超市"_s, u"便利店"_s, u"好又多 KFC"_s}));
  Add({{u"5"_s, u"新店"_s, u"13800000005"_s}, {u"6"_s, u"无关"_s, u"0551-1"_s}});
  EXPECT_EQ(Shown(), (QStringList{u"好又多超市"_s, u"便利店"_s, u"好又多 KFC"_s, u"新店"_s}));
  EXPECT_EQ(Count(), u"找到 4 条"_s);
  Search({});
  EXPECT_EQ(Shown().size(), 6);
  EXPECT_EQ(Count(), u"共 6 条"_s);
}

// A header click sorts by its column, a second one the other way round; the
// numbers stay the rows' own, and 编号 sorts by number.
TEST_F(ResultListTest, AHeaderClickSortsAndTheNumbersStayTheRows) {
  Add({{u"10"_s, u"一号店"_s, u"1"_s}});
  QHeaderView* header = list_->horizontalHeader();
  // The cells of a column as shown, given in ascending order: reversed when
  // the header says the order is descending.
  auto sorted = [&](int column, QStringList ascending) {
    EXPECT_EQ(header->sortIndicatorSection(), column);
    if (header->sortIndicatorOrder() == Qt::DescendingOrder)
      std::reverse(ascending.begin(), ascending.end());
    return ascending;
  };
  ClickHeader(kColumnName);
  const Qt::SortOrder first = header->sortIndicatorOrder();
  EXPECT_EQ(Shown(), sorted(kColumnName, {u"一号店"_s, u"便利店"_s, u"奶茶店"_s, u"好又多 KFC"_s,
                                          u"好又多超市"_s}));
  ClickHeader(kColumnName);
  EXPECT_NE(header->sortIndicatorOrder(), first) << "the other way round";
  EXPECT_EQ(Shown(), sorted(kColumnName, {u"一号店"_s, u"便利店"_s, u"奶茶店"_s, u"好又多 KFC"_s,
                                          u"好又多超市"_s}));
  // The numbers are the rows' own, wherever the rows are.
  EXPECT_EQ(Shown(kColumnNumber), sorted(kColumnName, {u"10"_s, u"2"_s, u"4"_s, u"3"_s, u"1"_s}));
  ClickHeader(kColumnNumber);
  EXPECT_EQ(Shown(kColumnNumber), sorted(kColumnNumber, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"10"_s}));
  // The search and the sort together.
  Search(u"店"_s);
  ClickHeader(kColumnTelephone);
  EXPECT_EQ(Shown(kColumnTelephone),
            sorted(kColumnTelephone, {u"020-1234"_s, u"1"_s, u"13800000002"_s}));
}

// The selected rows stay selected when the list takes a new order.
TEST_F(ResultListTest, TheSelectionFollowsItsRowsIntoANewOrder) {
  Select({1, 3});  // 便利店, 奶茶店
  ClickHeader(kColumnAddress);
  QStringList selected;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows(kColumnName)) {
    selected.push_back(index.data().toString());
  }
  selected.sort();
  EXPECT_EQ(selected, (QStringList{u"便利店"_s, u"奶茶店"_s}));
}

// The list's menu and shortcuts copy the telephones of the selected rows, or
// the rows as tab-separated lines a spreadsheet pastes into cells.
TEST_F(ResultListTest, TheSelectedRowsTelephonesOrRowsAreCopied) {
  EXPECT_EQ(list_->contextMenuPolicy(), Qt::ActionsContextMenu);
  const struct {
    QString action;
    QString text;
    QKeySequence keys;
  } actions[] = {
      {u"动作_复制电话"_s, u"复制电话"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C)},
      {u"动作_复制所选行"_s, u"复制所选行"_s, QKeySequence::Copy},
      {u"动作_删除所选行"_s, u"删除所选行"_s, QKeySequence::Delete},
  };
  for (const auto& a : actions) {
    EXPECT_EQ(Action(a.action)->text(), a.text);
    EXPECT_EQ(Action(a.action)->shortcut(), a.keys);
    EXPECT_FALSE(Action(a.action)->isEnabled()) << "nothing selected";
  }
  FocusList();
  Select({3, 1});
  ASSERT_TRUE(Action(u"动作_复制电话"_s)->isEnabled());
  QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), u"13800000002\n020-1234"_s);
  QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            u"2\t便利店\t13800000002\t北京路 2号\t\t\n4\t奶茶店\t020-1234\t海珠区\t\t\n"_s);
  EXPECT_EQ(Find<QLabel>(*window_, u"标签_状态"_s)->text(), u"已复制 2 行"_s);
}

// Deleting is asked first, 否 the default; only Yes takes the rows out of
// the list, the duplicate filter, the unexported count and the exports.
TEST_F(ResultListTest, DeletingAsksFirstAndOnlyYesTakesTheRowsOut) {
  for (const Answer answer : {Answer::kNo, Answer::kDismissed, Answer::kYes}) {
    SCOPED_TRACE(static_cast<int>(answer));
    FocusList();
    Select({0, 2});
    const size_t asked = dialogs_.boxes.size();
    QTest::keyClick(list_, Qt::Key_Delete);
    ASSERT_EQ(dialogs_.boxes.size(), asked + 1);
    const auto& box = dialogs_.boxes.back();
    EXPECT_TRUE(box.question);
    EXPECT_TRUE(box.noDefault) << "Enter deletes nothing";
    EXPECT_EQ(box.owner, window_.data());
    EXPECT_TRUE(box.text.startsWith(u"确定删除所选的 2 条数据吗？"_s)) << box.text.toStdString();
    dialogs_.Leave(asked, answer);
    if (answer != Answer::kYes) {
      EXPECT_EQ(Shown().size(), 4);
    }
  }
  EXPECT_EQ(Shown(), (QStringList{u"便利店"_s, u"奶茶店"_s}));
  EXPECT_EQ(Count(), u"共 2 条"_s);
  EXPECT_FALSE(window_->results().HasTelephone("13800000001"));
  EXPECT_TRUE(window_->results().HasTelephone("13800000002"));
  // Only the rows left are unexported, and only they are written.
  window_->close();
  EXPECT_EQ(dialogs_.boxes.back().text, u"还有 2 条数据未导出，确定退出吗？"_s);
  dialogs_.Leave(dialogs_.boxes.size() - 1, Answer::kNo);
  const QString target = folder_.filePath(u"t.txt"_s);
  dialogs_.savePaths = {target};
  Find<QPushButton>(*window_, u"按钮_导出txt1"_s)->click();
  ASSERT_TRUE(PumpUntil([&] { return !window_->exports().running(); }));
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("13800000002\r\n020-1234\r\n"));
}

// While a search narrows the list, an export asks whether to write only the
// rows it shows (in their order); 否, the default, writes every row, and
// Escape writes nothing.
TEST_F(ResultListTest, AnExportOfANarrowedListAsksWhichRowsToWrite) {
  ClickHeader(kColumnTelephone);
  ClickHeader(kColumnTelephone);  // descending
  Search(u"好又多"_s);
  const struct {
    Answer answer;
    QByteArray written;  // nothing: no file
  } cases[] = {
      {Answer::kYes, "13800000003\r\n13800000001\r\n"},
      {Answer::kNo, "13800000001\r\n13800000002\r\n13800000003\r\n020-1234\r\n"},
      {Answer::kDismissed, {}},
  };
  int round = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    const QString target = folder_.filePath(QString::number(++round) + u".txt"_s);
    dialogs_.savePaths.resize(dialogs_.saveDialogs.size());
    dialogs_.savePaths.push_back(target);
    const size_t asked = dialogs_.boxes.size();
    Find<QPushButton>(*window_, u"按钮_导出txt1"_s)->click();
    ASSERT_EQ(dialogs_.boxes.size(), asked + 1);
    EXPECT_EQ(dialogs_.boxes.back().text, u"只导出筛选出的 2 条？（选择“否”导出全部 4 条）"_s);
    EXPECT_TRUE(dialogs_.boxes.back().noDefault);
    dialogs_.Leave(asked, c.answer);
    ASSERT_TRUE(PumpUntil([&] { return !window_->exports().running(); }));
    QFile file(target);
    if (c.written.isEmpty()) {
      EXPECT_FALSE(file.exists());
      continue;
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), c.written);
  }
}

// Neither Enter nor Escape closes the window; the close question's default
// button is 否 and Escape leaves it without an answer, in the real box too.
TEST_F(ResultListTest, NoKeyClosesTheWindowOrAnswersTheCloseQuestionYes) {
  for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
    QTest::keyClick(window_.data(), key);
    QCoreApplication::processEvents();
    ASSERT_FALSE(window_.isNull());
    EXPECT_TRUE(window_->isVisible());
  }
  EXPECT_TRUE(dialogs_.boxes.empty());

  QtDialogs real;
  for (const auto& [key, expected] :
       {std::pair{Qt::Key_Return, Answer::kNo}, std::pair{Qt::Key_Escape, Answer::kDismissed}}) {
    std::optional<Answer> answered;
    real.Ask({.caption = u"信息："_s,
              .text = u"还有 4 条数据未导出，确定退出吗？"_s,
              .owner = window_.data()},
             [&](Answer answer) { answered = answer; });
    auto* box = window_->findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return box->isVisible(); }));
    EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
    QTest::keyClick(box, key);
    ASSERT_TRUE(PumpUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, expected);
    ASSERT_TRUE(PumpUntil([&] { return window_->findChild<QMessageBox*>() == nullptr; }));
  }
}

}  // namespace
}  // namespace varnelo
