#pragma once

#include <QTreeWidget>

class QAction;

namespace varnelo {

// The picker's tree 树型框_城市, filled with the fixed provinces and cities, and
// under each city its districts ("天河区|440106"). Every double click counts, also
// one on an empty area, which plain item signals would not report.
class CityTree final : public QTreeWidget {
  Q_OBJECT

 public:
  explicit CityTree(QWidget* parent = nullptr);

  // A city item: the second level, between a province and its districts.
  static bool IsCity(const QTreeWidgetItem* item);

  // "添加全部区县", offered by the context menu of a city item and by the
  // picker's button; enabled while the current item is a city that has
  // districts.
  QAction* allDistrictsAction() const { return allDistricts_; }

  // Shows only the items whose text holds text (letters of either case), with
  // the provinces and cities above them opened, and under a matching
  // province or city all of its items, closed; the first match becomes the
  // current item. An empty text shows every item, closed again but for the
  // current item's province, so that it stays in view.
  void Filter(const QString& text);

 signals:
  // After the tree's own handling (a province item expands or collapses).
  void DoubleClicked();
  // The current item is a city whose district lines are all to be added.
  void AllDistrictsRequested();

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void UpdateAllDistrictsAction();

  QAction* allDistricts_ = nullptr;
};

}  // namespace varnelo
