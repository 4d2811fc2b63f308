#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <string>

class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace varnelo {

class CityTree;

// The city picker 城市选择: a top-level window without an owner that builds a
// list of CityLines from the fixed tree and saves it into the main window's city
// box. Made afresh each time it is opened and destroyed when it is closed.
class CityPicker final : public QWidget {
  Q_OBJECT

 public:
  // The designed size and, below it, a row for the search and 添加全部区县.
  static constexpr QSize kSize{401, 530};

  // cityBox is the main window's 编辑框_城市名称; the picker outlives it when the
  // main window is closed first, and Save then only closes the picker.
  explicit CityPicker(QPlainTextEdit* cityBox);

  // The picked lines as the system reads them, each ended by "\r\n".
  std::string PickedLines() const;

 private:
  void AppendCurrentItem();
  // Every district line of the current city, in order.
  void AppendAllDistricts();
  // At the end of whatever the box holds, typed lines included, and in view.
  void AppendText(const QString& text);
  void Save();

  QPointer<QPlainTextEdit> cityBox_;

  QGroupBox* 分组框1;
  CityTree* 树型框_城市;
  QPushButton* 按钮_城市保存;
  QGroupBox* 分组框2;
  QPlainTextEdit* 编辑框_已选城市;
  QPushButton* 按钮_城市清空;
  // Below the two groups: the tree's search and the districts of the current city.
  QLineEdit* 编辑框_搜索城市;
  QPushButton* 按钮_添加全部区县;
};

}  // namespace varnelo
