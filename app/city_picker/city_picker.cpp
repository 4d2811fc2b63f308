/*
 * Builds the 城市选择 window around a CityTree and turns the tree's signals into lines at the end of
 * 编辑框_已选城市: a double click, the 添加全部区县 button or the tree's context menu. Save copies the box into
 * the main window's city box and closes the window, which deletes itself.
 */
#include "app/city_picker/city_picker.h"

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "app/city_picker/city_tree.h"
#include "app/shared/box_text.h"
#include "app/shared/controls.h"

namespace varnelo {

using namespace Qt::Literals::StringLiterals;

// No parent, so it is a window of its own.
CityPicker::CityPicker(QPlainTextEdit* cityBox) : QWidget(nullptr), cityBox_(cityBox) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(u"城市选择"_s);
  ApplyWindowFont(*this);
  move(50, 50);
  resize(kSize);

  分组框1 = MakeGroupBox(this, u"分组框1"_s, u"请选择你想要的城市"_s, QRect(8, 8, 197, 480));
  树型框_城市 = new CityTree(分组框1);
  树型框_城市->setObjectName(u"树型框_城市"_s);
  树型框_城市->setGeometry(13, 20, 171, 409);
  按钮_城市保存 = MakeButton(分组框1, u"按钮_城市保存"_s, u"保存"_s, QRect(48, 436, 80, 32));

  分组框2 = MakeGroupBox(this, u"分组框2"_s, u"已选城市名"_s, QRect(213, 12, 176, 476));
  编辑框_已选城市 = MakeMultiLineBox(分组框2, u"编辑框_已选城市"_s, QRect(8, 18, 160, 409),
                                     Qt::ScrollBarAlwaysOff);
  按钮_城市清空 = MakeButton(分组框2, u"按钮_城市清空"_s, u"清空"_s, QRect(40, 434, 80, 32));

  编辑框_搜索城市 = new QLineEdit(this);
  编辑框_搜索城市->setObjectName(u"编辑框_搜索城市"_s);
  编辑框_搜索城市->setGeometry(8, 496, 197, 26);
  编辑框_搜索城市->setPlaceholderText(u"搜索省、市、区县"_s);
  编辑框_搜索城市->setClearButtonEnabled(true);
  按钮_添加全部区县 =
      MakeButton(this, u"按钮_添加全部区县"_s, u"添加全部区县"_s, QRect(213, 494, 176, 30));
  QAction* allDistricts = 树型框_城市->allDistrictsAction();
  // The button copies the action's state now, because QAction::changed fires only on later
  // changes; from then on it follows the current tree item.
  按钮_添加全部区县->setEnabled(allDistricts->isEnabled());
  connect(allDistricts, &QAction::changed, 按钮_添加全部区县,
          [this, allDistricts] { 按钮_添加全部区县->setEnabled(allDistricts->isEnabled()); });
  // The click goes through the action, which the tree turns into AllDistrictsRequested and so into
  // AppendAllDistricts.
  connect(按钮_添加全部区县, &QPushButton::clicked, allDistricts, &QAction::trigger);
  connect(编辑框_搜索城市, &QLineEdit::textChanged, 树型框_城市, &CityTree::Filter);

  connect(树型框_城市, &CityTree::DoubleClicked, this, &CityPicker::AppendCurrentItem);
  connect(树型框_城市, &CityTree::AllDistrictsRequested, this, &CityPicker::AppendAllDistricts);
  connect(按钮_城市保存, &QPushButton::clicked, this, &CityPicker::Save);
  connect(按钮_城市清空, &QPushButton::clicked, 编辑框_已选城市, &QPlainTextEdit::clear);
}

std::string CityPicker::PickedLines() const {
  return ToSystemLines(编辑框_已选城市->toPlainText());
}

void CityPicker::AppendCurrentItem() {
  // Only cities and districts are lines a run can search; a province's double
  // click only opens or closes it.
  const QTreeWidgetItem* item = 树型框_城市->currentItem();
  // A top-level item is a province. A city or district double-clicked adds its text, for example
  // "天河区|440106\n".
  if (item == nullptr || item->parent() == nullptr) return;
  AppendText(item->text(0) + u'\n');
}

void CityPicker::AppendAllDistricts() {
  const QTreeWidgetItem* city = 树型框_城市->currentItem();
  if (!CityTree::IsCity(city)) return;
  QString lines;
  // A city with no districts builds no lines, and nothing is appended.
  for (int i = 0; i < city->childCount(); ++i) lines += city->child(i)->text(0) + u'\n';
  if (!lines.isEmpty()) AppendText(lines);
}

void CityPicker::AppendText(const QString& text) {
  QTextCursor end = 编辑框_已选城市->textCursor();
  // The box's own cursor moves to the end first, so the text lands after the last line even where
  // the user left the caret elsewhere.
  end.movePosition(QTextCursor::End);
  编辑框_已选城市->setTextCursor(end);
  编辑框_已选城市->ensureCursorVisible();
  编辑框_已选城市->insertPlainText(text);
}

void CityPicker::Save() {
  // cityBox_ is a QPointer, so it reads null once the main window's box is gone.
  if (cityBox_ != nullptr) cityBox_->setPlainText(编辑框_已选城市->toPlainText());
  close();
}

}  // namespace varnelo
