#include "app/city_picker/city_tree.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTreeWidgetItemIterator>

#include "app/city_picker/city_tree_data.h"
#include "districts/districts.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

QTreeWidgetItem* MakeItem(const QString& text) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  return item;
}

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void AddDistricts(QTreeWidgetItem& city) {
  const QString line = city.text(0);
  const QString code = line.mid(line.lastIndexOf(u'|') + 1);
  for (const District& district : DistrictsOfCity(code.toStdString())) {
    city.addChild(MakeItem(FromUtf8(district.name) + u'|' + FromUtf8(district.code)));
  }
}

}  // namespace

CityTree::CityTree(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(true);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize());

  QList<QTreeWidgetItem*> provinces;
  for (const ProvinceCities& entry : CityTreeData()) {
    QTreeWidgetItem* province = MakeItem(entry.province);
    for (const QString& city : entry.cities) {
      QTreeWidgetItem* item = MakeItem(city);
      AddDistricts(*item);
      province->addChild(item);
    }
    provinces.push_back(province);
  }
  addTopLevelItems(provinces);
  collapseAll();

  allDistricts_ = new QAction(u"添加全部区县"_s, this);
  allDistricts_->setObjectName(u"动作_添加全部区县"_s);
  connect(allDistricts_, &QAction::triggered, this, &CityTree::AllDistrictsRequested);
  connect(this, &QTreeWidget::currentItemChanged, this, &CityTree::UpdateAllDistrictsAction);
  if (topLevelItemCount() > 0) setCurrentItem(topLevelItem(0));
  UpdateAllDistrictsAction();
}

namespace {

// Shows item and everything below it, closed.
void ShowAll(QTreeWidgetItem& item) {
  item.setHidden(false);
  item.setExpanded(false);
  for (int i = 0; i < item.childCount(); ++i) ShowAll(*item.child(i));
}

// Shows item when it or something below it holds text; true when it is shown.
bool ShowMatches(QTreeWidgetItem& item, const QString& text) {
  if (item.text(0).contains(text, Qt::CaseInsensitive)) {
    ShowAll(item);
    return true;
  }
  bool below = false;
  for (int i = 0; i < item.childCount(); ++i) below = ShowMatches(*item.child(i), text) || below;
  item.setHidden(!below);
  item.setExpanded(below);
  return below;
}

}  // namespace

void CityTree::Filter(const QString& text) {
  const QString wanted = text.trimmed();
  for (int i = 0; i < topLevelItemCount(); ++i) {
    QTreeWidgetItem& province = *topLevelItem(i);
    if (wanted.isEmpty()) {
      ShowAll(province);
    } else {
      ShowMatches(province, wanted);
    }
  }
  // The first item shown becomes current, so that a double click on empty
  // space or the button adds what the search found.
  if (!wanted.isEmpty()) {
    for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::NotHidden); *it; ++it) {
      if ((*it)->text(0).contains(wanted, Qt::CaseInsensitive)) {
        setCurrentItem(*it);
        scrollToItem(*it);
        break;
      }
    }
  } else if (currentItem() != nullptr) {
    scrollToItem(currentItem());
  }
}

bool CityTree::IsCity(const QTreeWidgetItem* item) {
  return item != nullptr && item->parent() != nullptr && item->parent()->parent() == nullptr;
}

void CityTree::UpdateAllDistrictsAction() {
  const QTreeWidgetItem* item = currentItem();
  allDistricts_->setEnabled(IsCity(item) && item->childCount() > 0);
}

void CityTree::mouseDoubleClickEvent(QMouseEvent* event) {
  // A city double-clicked is picked and stays as it is: opening it would push
  // the next cities down while the user goes through them. Its districts open
  // with the expand button. Provinces still open and close.
  const bool onCity = IsCity(itemAt(event->position().toPoint()));
  setExpandsOnDoubleClick(!onCity);
  QTreeWidget::mouseDoubleClickEvent(event);
  setExpandsOnDoubleClick(true);
  emit DoubleClicked();
}

void CityTree::contextMenuEvent(QContextMenuEvent* event) {
  QTreeWidgetItem* item = itemAt(event->pos());
  if (!IsCity(item)) return;
  setCurrentItem(item);
  QMenu menu(this);
  menu.addAction(allDistricts_);
  menu.exec(event->globalPos());
}

}  // namespace varnelo
