/*
 * Tests the city picker that the main window's 按钮_添加城市 opens: its layout, the province, city and
 * district tree, picking by double click, the search, the all-districts action and button, and
 * saving, clearing and closing. Each test starts from a new MainWindow with fake dialogs and an
 * open picker whose controls SetUp looks up by their design names. Picked lines are compared in
 * the form PickedLines gives, UTF-8 with CRLF line ends, built with SystemText. The picker has no
 * parent widget, so its lifetime is tracked apart from the window's with QPointer.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTreeWidget>
#include <algorithm>
#include <functional>
#include <string>

#include "app/city_picker/city_picker.h"
#include "app/main_window/main_window.h"
#include "app/shared/box_text.h"
#include "districts/districts.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::Find;
using testing::SystemText;

class CityPickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // dialogs_ is declared before window_, so the fake the window is given outlives it.
    window_ = new MainWindow({}, dialogs_);
    window_->show();
    cityBox_ = Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s);
    Open();
  }
  void TearDown() override {
    // QPointer::data is null once a test has let the picker or window be destroyed, and deleting
    // null does nothing; the picker is deleted on its own because it has no parent that would take
    // it along.
    delete picker_.data();
    delete window_.data();
  }

  void Open() {
    Find<QPushButton>(*window_, u"按钮_添加城市"_s)->click();
    // Taken from the window, which keeps the open picker; a fatal failure here ends Open, and
    // gtest then skips the test body when Open ran from SetUp.
    picker_ = window_->cityPicker();
    ASSERT_NE(picker_, nullptr);
    tree_ = Find<QTreeWidget>(*picker_, u"树型框_城市"_s);
    picked_ = Find<QPlainTextEdit>(*picker_, u"编辑框_已选城市"_s);
  }

  QTreeWidgetItem* Province(const QString& name) {
    // findItems without MatchRecursive looks at top-level items only; the first exact match is
    // returned, or null.
    const auto found = tree_->findItems(name, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.front();
  }
  QTreeWidgetItem* City(const QString& line) {
    // MatchRecursive searches every level, so City also finds districts by their name|code text.
    const auto found = tree_->findItems(line, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.front();
  }

  void DoubleClickItem(QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    // Scrolled into view first so that the center of visualItemRect, in viewport coordinates,
    // lands on the item.
    tree_->scrollToItem(item);
    testing::DoubleClick(tree_->viewport(), tree_->visualItemRect(item).center());
  }

  std::string Picked() const { return picker_->PickedLines(); }
  // ToSystemLines puts the main window's box into the same system form, so it compares with
  // SystemText of CRLF text.
  std::string CityLines() const { return ToSystemLines(cityBox_->toPlainText()); }

  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
  QPointer<CityPicker> picker_;
  QPlainTextEdit* cityBox_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  QPlainTextEdit* picked_ = nullptr;
};

TEST_F(CityPickerTest, WindowIsLaidOutAsDesigned) {
  struct Place {
    QString name;
    QString parent;
    QRect place;
  };
  // Rectangles are x, y, width and height inside the named parent; an empty parent name expects a
  // parent widget without an object name.
  const Place places[] = {
      {u"分组框1"_s, {}, {8, 8, 197, 480}},
      {u"树型框_城市"_s, u"分组框1"_s, {13, 20, 171, 409}},
      {u"按钮_城市保存"_s, u"分组框1"_s, {48, 436, 80, 32}},
      {u"分组框2"_s, {}, {213, 12, 176, 476}},
      {u"编辑框_已选城市"_s, u"分组框2"_s, {8, 18, 160, 409}},
      {u"按钮_城市清空"_s, u"分组框2"_s, {40, 434, 80, 32}},
      // The row below the two groups.
      {u"编辑框_搜索城市"_s, {}, {8, 496, 197, 26}},
      {u"按钮_添加全部区县"_s, {}, {213, 494, 176, 30}},
  };
  for (const Place& p : places) {
    SCOPED_TRACE(p.name.toStdString());
    QWidget* control = Find<QWidget>(*picker_, p.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), p.place);
    EXPECT_EQ(control->parentWidget()->objectName(), p.parent);
  }
  EXPECT_EQ(Find<QGroupBox>(*picker_, u"分组框1"_s)->title(), u"请选择你想要的城市"_s);
  EXPECT_EQ(Find<QGroupBox>(*picker_, u"分组框2"_s)->title(), u"已选城市名"_s);
  EXPECT_EQ(Find<QPushButton>(*picker_, u"按钮_城市保存"_s)->text(), u"保存"_s);
  EXPECT_EQ(Find<QPushButton>(*picker_, u"按钮_城市清空"_s)->text(), u"清空"_s);
  EXPECT_EQ(picker_->windowTitle(), u"城市选择"_s);
  // Placed by its frame, sized by its inside, like the main window.
  EXPECT_EQ(picker_->frameGeometry().topLeft(), QPoint(50, 50));
  EXPECT_EQ(picker_->size(), QSize(401, 530));
  // A top-level window, which is why TearDown deletes it separately.
  EXPECT_EQ(picker_->parentWidget(), nullptr);
  EXPECT_EQ(picked_->toPlainText(), QString());
  EXPECT_EQ(picked_->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(picked_->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(picked_->isReadOnly());
  EXPECT_EQ(tree_->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_TRUE(tree_->rootIsDecorated());
}

TEST_F(CityPickerTest, TreeHoldsEveryProvinceWithItsCitiesAndCodes) {
  // Province, number of cities, the first two digits every city code of the
  // province shares (empty for the municipalities, which share none).
  struct ProvinceCase {
    QString name;
    int cities;
    QString prefix;
  };
  const ProvinceCase provinces[] = {
      {u"安徽"_s, 16, u"34"_s}, {u"福建"_s, 9, u"35"_s},    {u"广东"_s, 21, u"44"_s},
      {u"广西"_s, 14, u"45"_s}, {u"贵州"_s, 9, u"52"_s},    {u"甘肃"_s, 14, u"62"_s},
      {u"河北"_s, 10, u"13"_s}, {u"黑龙江"_s, 13, u"23"_s}, {u"河南"_s, 18, u"41"_s},
      {u"湖北"_s, 17, u"42"_s}, {u"湖南"_s, 14, u"43"_s},   {u"海南"_s, 4, u"46"_s},
      {u"吉林"_s, 9, u"22"_s},  {u"江苏"_s, 13, u"32"_s},   {u"江西"_s, 11, u"36"_s},
      {u"辽宁"_s, 14, u"21"_s}, {u"内蒙古"_s, 12, u"15"_s}, {u"宁夏"_s, 5, u"64"_s},
      {u"青海"_s, 8, u"63"_s},  {u"山西"_s, 11, u"14"_s},   {u"山东"_s, 17, u"37"_s},
      {u"四川"_s, 21, u"51"_s}, {u"陕西"_s, 10, u"61"_s},   {u"西藏"_s, 7, u"54"_s},
      {u"新疆"_s, 18, u"65"_s}, {u"云南"_s, 16, u"53"_s},   {u"浙江"_s, 11, u"33"_s},
      {u"直辖市"_s, 4, {}},
  };
  // The array's order is the tree's order: item i is compared with provinces[i].
  ASSERT_EQ(tree_->topLevelItemCount(), 28);
  // A city line is a name without '|', then '|' and six digits; group 1 is the code.
  const QRegularExpression cityLine(u"^[^|]+\\|(\\d{6})$"_s);
  QSet<QString> codes;
  int cities = 0;
  for (int i = 0; i < 28; ++i) {
    const ProvinceCase& expected = provinces[i];
    QTreeWidgetItem* province = tree_->topLevelItem(i);
    SCOPED_TRACE(expected.name.toStdString());
    EXPECT_EQ(province->text(0), expected.name);
    EXPECT_FALSE(province->isExpanded());
    ASSERT_EQ(province->childCount(), expected.cities);
    for (int c = 0; c < province->childCount(); ++c) {
      QTreeWidgetItem* city = province->child(c);
      const auto match = cityLine.match(city->text(0));
      ASSERT_TRUE(match.hasMatch()) << city->text(0).toStdString();
      // startsWith with an empty prefix always holds, so the municipalities skip this check.
      EXPECT_TRUE(match.captured(1).startsWith(expected.prefix)) << city->text(0).toStdString();
      codes.insert(match.captured(1));
      // Below a city only its districts, which have nothing below them.
      const auto districts = DistrictsOfCity(match.captured(1).toStdString());
      // DistrictsOfCity gives the expected children in order; a city with none must have no
      // children.
      ASSERT_EQ(city->childCount(), static_cast<int>(districts.size()));
      for (int d = 0; d < city->childCount(); ++d) {
        const QTreeWidgetItem* district = city->child(d);
        EXPECT_EQ(district->text(0).toStdString(),
                  std::string(districts[d].name) + '|' + std::string(districts[d].code));
        EXPECT_EQ(district->childCount(), 0);
        // The district table knows the city by exactly the tree's text.
        EXPECT_EQ(QString::fromStdString(std::string(CityLineOfDistrict(districts[d].code))),
                  city->text(0));
      }
      EXPECT_TRUE(city->icon(0).isNull());
      EXPECT_FALSE(city->data(0, Qt::CheckStateRole).isValid());
      // Cities carry no icon and no check box, and cannot be edited in place.
      EXPECT_FALSE(city->flags() & Qt::ItemIsEditable);
      ++cities;
    }
  }
  EXPECT_EQ(cities, 346);
  // QSet drops repeats, so a code used twice would leave fewer than 346 entries.
  EXPECT_EQ(codes.size(), 346);  // no city twice

  // 孝感 between 荆门 and 荆州.
  QTreeWidgetItem* hubei = Province(u"湖北"_s);
  ASSERT_NE(hubei, nullptr);
  // Fixed positions within 湖北 pin the tree to the table's order.
  EXPECT_EQ(hubei->child(6)->text(0), u"荆门|420800"_s);
  EXPECT_EQ(hubei->child(7)->text(0), u"孝感|420900"_s);
  EXPECT_EQ(hubei->child(8)->text(0), u"荆州|421000"_s);
  QTreeWidgetItem* cities4 = Province(u"直辖市"_s);
  // The 直辖市 group holds four lines, from 天津市 at 0 to 重庆 at 3.
  EXPECT_EQ(cities4->child(0)->text(0), u"天津市|120100"_s);
  EXPECT_EQ(cities4->child(3)->text(0), u"重庆|500000"_s);
  EXPECT_NE(City(u"芜湖|340200"_s), nullptr);
  // 419001 starts with 41, the prefix the loop above required of every 河南 city, and the recursive
  // search finds it below its province.
  EXPECT_NE(City(u"济源|419001"_s), nullptr);
}

TEST_F(CityPickerTest, OpensCollapsedWithAnhuiCurrent) {
  // On opening, the current item is the first province and no province is expanded.
  ASSERT_NE(tree_->currentItem(), nullptr);
  EXPECT_EQ(tree_->currentItem()->text(0), u"安徽"_s);
  for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
    EXPECT_FALSE(tree_->topLevelItem(i)->isExpanded());
  }
}

TEST_F(CityPickerTest, DoubleClickedCitiesAppendOneLineEach) {
  Province(u"安徽"_s)->setExpanded(true);
  // The province is expanded so the city has a visible row to double-click.
  DoubleClickItem(City(u"合肥|340100"_s));
  // Each pick appends the item's text and a line break.
  EXPECT_EQ(Picked(), SystemText(u"合肥|340100\r\n"_s));
  DoubleClickItem(City(u"芜湖|340200"_s));
  EXPECT_EQ(Picked(), SystemText(u"合肥|340100\r\n芜湖|340200\r\n"_s));
  // The same city again gives an equal line; nothing checks for repeats.
  DoubleClickItem(City(u"芜湖|340200"_s));
  EXPECT_EQ(Picked(), SystemText(u"合肥|340100\r\n芜湖|340200\r\n芜湖|340200\r\n"_s));
}

TEST_F(CityPickerTest, CitiesHoldTheirDistrictsCollapsed) {
  QTreeWidgetItem* guangzhou = City(u"广州|440100"_s);
  ASSERT_NE(guangzhou, nullptr);
  // Districts are children of their city, eleven here, in the table's order and collapsed; a city
  // the table gives no districts, like 东莞, has no children.
  ASSERT_EQ(guangzhou->childCount(), 11);
  EXPECT_EQ(guangzhou->child(0)->text(0), u"荔湾区|440103"_s);
  EXPECT_EQ(guangzhou->child(3)->text(0), u"天河区|440106"_s);
  EXPECT_EQ(guangzhou->child(10)->text(0), u"增城区|440118"_s);
  EXPECT_FALSE(guangzhou->isExpanded());
  EXPECT_EQ(City(u"东莞|441900"_s)->childCount(), 0);
  // A municipality's line holds districts too.
  EXPECT_EQ(City(u"北京市|110000"_s)->child(0)->text(0), u"东城区|110101"_s);
}

TEST_F(CityPickerTest, DoubleClickedDistrictAppendsItsLineLikeACity) {
  Province(u"广东"_s)->setExpanded(true);
  QTreeWidgetItem* guangzhou = City(u"广州|440100"_s);
  guangzhou->setExpanded(true);
  DoubleClickItem(City(u"天河区|440106"_s));
  EXPECT_EQ(Picked(), SystemText(u"天河区|440106\r\n"_s));
  DoubleClickItem(City(u"荔湾区|440103"_s));
  EXPECT_EQ(Picked(), SystemText(u"天河区|440106\r\n荔湾区|440103\r\n"_s));
  // A city double-clicked is picked without opening or closing.
  DoubleClickItem(guangzhou);
  EXPECT_TRUE(guangzhou->isExpanded());
  QTreeWidgetItem* shenzhen = City(u"深圳|440300"_s);
  DoubleClickItem(shenzhen);
  EXPECT_FALSE(shenzhen->isExpanded());
  EXPECT_EQ(Picked(),
            SystemText(u"天河区|440106\r\n荔湾区|440103\r\n广州|440100\r\n深圳|440300\r\n"_s));
}

TEST_F(CityPickerTest, AllDistrictsEntryAppendsEveryDistrictOfTheCurrentCity) {
  auto* action = picker_->findChild<QAction*>(u"动作_添加全部区县"_s);
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), u"添加全部区县"_s);
  // Only a city with districts offers it.
  struct Case {
    QString item;
    bool enabled;
  };
  // The action follows the current item: a province, a city without districts and a district each
  // leave it disabled.
  const Case cases[] = {
      {u"安徽"_s, false},
      {u"东莞|441900"_s, false},
      {u"天河区|440106"_s, false},
      {u"合肥|340100"_s, true},
  };
  for (const Case& c : cases) {
    tree_->setCurrentItem(City(c.item));
    EXPECT_EQ(action->isEnabled(), c.enabled) << c.item.toStdString();
  }

  // Text typed with a bare \n comes back from PickedLines with CRLF, so the expectation starts
  // with 芜湖|340200\r\n.
  picked_->setPlainText(u"芜湖|340200\n"_s);
  tree_->setCurrentItem(City(u"广州|440100"_s));
  // Triggering appends each district of the current city after what is already there, one line
  // each.
  action->trigger();
  EXPECT_EQ(Picked(),
            SystemText(u"芜湖|340200\r\n荔湾区|440103\r\n越秀区|440104\r\n海珠区|440105\r\n"
                       u"天河区|440106\r\n白云区|440111\r\n黄埔区|440112\r\n番禺区|440113\r\n"
                       u"花都区|440114\r\n南沙区|440115\r\n从化区|440117\r\n增城区|440118\r\n"_s));
  // A city without districts adds nothing.
  tree_->setCurrentItem(City(u"东莞|441900"_s));
  action->trigger();
  const std::string picked = Picked();
  // One typed line plus 广州's eleven districts makes 12 line breaks, so 东莞 added none.
  EXPECT_EQ(std::count(picked.begin(), picked.end(), '\n'), 12);
}

// The search shows the provinces, cities and districts holding its text, each
// with the items above it opened; under a match all of its items, closed.
// Clearing it shows everything again, closed.
TEST_F(CityPickerTest, TheSearchShowsMatchesWithTheItemsAboveThem) {
  auto* search = Find<QLineEdit>(*picker_, u"编辑框_搜索城市"_s);
  EXPECT_EQ(search->placeholderText(), u"搜索省、市、区县"_s);
  // Every item one sees (not hidden, under open items), and whether it is open.
  std::function<void(QTreeWidgetItem*, QStringList&)> visit = [&](QTreeWidgetItem* item,
                                                                  QStringList& items) {
    // visit is a std::function so the lambda can call itself; hidden items and everything below a
    // collapsed item are left out, and an expanded item is marked with " +".
    if (item->isHidden()) return;
    items.push_back(item->text(0) + (item->isExpanded() ? u" +"_s : QString()));
    if (!item->isExpanded()) return;
    for (int i = 0; i < item->childCount(); ++i) visit(item->child(i), items);
  };
  auto shown = [&] {
    QStringList items;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) visit(tree_->topLevelItem(i), items);
    return items;
  };
  search->setText(u"天河"_s);
  // A district match opens its province and city, hides every other item, and becomes current as
  // the first match.
  EXPECT_EQ(shown(), (QStringList{u"广东 +"_s, u"广州|440100 +"_s, u"天河区|440106"_s}));
  EXPECT_EQ(tree_->currentItem()->text(0), u"天河区|440106"_s) << "the first match";
  search->setText(u"芜湖"_s);
  const QStringList wuhu = shown();
  ASSERT_FALSE(wuhu.isEmpty());
  EXPECT_EQ(wuhu.mid(0, 2), (QStringList{u"安徽 +"_s, u"芜湖|340200"_s}));
  // A city match opens only its province; with the city collapsed, two rows are seen in all.
  EXPECT_EQ(wuhu.size(), 2) << "the city closed, its districts under it";
  EXPECT_EQ(City(u"芜湖|340200"_s)->childCount(), 7);
  for (int i = 0; i < City(u"芜湖|340200"_s)->childCount(); ++i) {
    // The matched city's districts are kept unhidden, only out of view below the closed city.
    EXPECT_FALSE(City(u"芜湖|340200"_s)->child(i)->isHidden());
  }
  search->setText(u"没有这个地方"_s);
  // A text that matches nothing hides every province.
  EXPECT_TRUE(shown().isEmpty());
  search->clear();
  // Every province closed but the one holding the current city, which stays
  // in view.
  const QStringList all = shown();
  // The search without a match left 芜湖 current, and clearing the search keeps it current.
  EXPECT_EQ(tree_->currentItem()->text(0), u"芜湖|340200"_s);
  // 28 provinces plus 安徽's 16 cities; only 安徽 is expanded, so exactly one row carries " +".
  EXPECT_EQ(all.size(), 28 + 16);
  EXPECT_EQ(all.count(u"安徽 +"_s), 1);
  EXPECT_EQ(all.filter(u" +"_s).size(), 1);
}

// 添加全部区县 is a button too, enabled while the current item is a city with
// districts; with the search it adds a found city's districts.
TEST_F(CityPickerTest, TheAllDistrictsButtonAddsTheCurrentCitysDistricts) {
  auto* button = Find<QPushButton>(*picker_, u"按钮_添加全部区县"_s);
  EXPECT_EQ(button->text(), u"添加全部区县"_s);
  // 安徽 is current when the picker opens.
  EXPECT_FALSE(button->isEnabled()) << "a province is current";
  // The search matches the whole item text, '|' included, so "芜湖|" finds only the city, and making
  // the city current enables the button.
  Find<QLineEdit>(*picker_, u"编辑框_搜索城市"_s)->setText(u"芜湖|"_s);
  ASSERT_EQ(tree_->currentItem()->text(0), u"芜湖|340200"_s);
  ASSERT_TRUE(button->isEnabled());
  button->click();
  EXPECT_EQ(Picked(), SystemText(u"镜湖区|340202\r\n鸠江区|340207\r\n弋江区|340209\r\n"
                                 u"湾沚区|340210\r\n繁昌区|340212\r\n南陵县|340223\r\n"
                                 u"无为市|340281\r\n"_s));
  tree_->setCurrentItem(City(u"东莞|441900"_s));
  // Setting the current item directly updates the button as well.
  EXPECT_FALSE(button->isEnabled());
}

// A province is no line a run can search: its double click opens or closes
// it and adds nothing.
TEST_F(CityPickerTest, DoubleClickedProvinceOnlyOpensAndCloses) {
  QTreeWidgetItem* fujian = Province(u"福建"_s);
  // A province's double click toggles it, as a tree item does, and appends nothing.
  DoubleClickItem(fujian);
  EXPECT_EQ(Picked(), "");
  EXPECT_TRUE(fujian->isExpanded());
  DoubleClickItem(fujian);
  EXPECT_EQ(Picked(), "");
  EXPECT_FALSE(fujian->isExpanded());
}

TEST_F(CityPickerTest, DoubleClickOnEmptyAreaAppendsTheCurrentCity) {
  // The collapsed provinces fill the designed height; a taller tree leaves
  // room below the last one, where no item is.
  tree_->resize(tree_->width(), 1000);
  // At 1000 pixels the tree leaves empty space below the 28 collapsed provinces; the point is 5
  // pixels above the viewport's bottom, and itemAt confirms that no item is there.
  const QPoint empty(20, tree_->viewport()->height() - 5);
  ASSERT_EQ(tree_->itemAt(empty), nullptr);
  testing::DoubleClick(tree_->viewport(), empty);
  EXPECT_EQ(Picked(), "") << "the current item is a province";
  tree_->setCurrentItem(City(u"合肥|340100"_s));
  // A double click on empty space acts on the current item: nothing for a province, one line for a
  // city.
  testing::DoubleClick(tree_->viewport(), empty);
  EXPECT_EQ(Picked(), SystemText(u"合肥|340100\r\n"_s));
}

TEST_F(CityPickerTest, AppendingKeepsWhatWasTypedAndAddsAtTheEnd) {
  picked_->setPlainText(u"上海|310000"_s);  // typed by hand, without a line break
  QTextCursor start = picked_->textCursor();
  start.movePosition(QTextCursor::Start);
  // The cursor is moved to the start to show that the append ignores it.
  picked_->setTextCursor(start);
  Province(u"广东"_s)->setExpanded(true);
  DoubleClickItem(City(u"广州|440100"_s));
  // The new line is joined straight onto the typed text, with no line break put in between.
  EXPECT_EQ(Picked(), SystemText(u"上海|310000广州|440100\r\n"_s));
}

TEST_F(CityPickerTest, SaveReplacesTheCityBoxAndCloses) {
  cityBox_->setPlainText(u"北京市|110000\n天津市|120100\n"_s);
  Province(u"安徽"_s)->setExpanded(true);
  DoubleClickItem(City(u"合肥|340100"_s));
  Find<QPushButton>(*picker_, u"按钮_城市保存"_s)->click();
  // Saving replaces the main window's city box rather than appending to it.
  EXPECT_EQ(CityLines(), SystemText(u"合肥|340100\r\n"_s));
  // The picker is hidden at once but destroyed only once events run, so the QPointer is polled
  // until it clears, and the window then reports no picker.
  EXPECT_FALSE(picker_->isVisible());
  ASSERT_TRUE(testing::PumpUntil([&] { return picker_.isNull(); }));
  EXPECT_EQ(window_->cityPicker(), nullptr);
}

TEST_F(CityPickerTest, SaveWithNothingPickedEmptiesTheCityBox) {
  cityBox_->setPlainText(u"北京市|110000\n"_s);
  Find<QPushButton>(*picker_, u"按钮_城市保存"_s)->click();
  // An empty picked list saves as an empty box.
  EXPECT_EQ(cityBox_->toPlainText(), QString());
}

TEST_F(CityPickerTest, ClearEmptiesOnlyThePickedList) {
  cityBox_->setPlainText(u"北京市|110000\n"_s);
  QTreeWidgetItem* anhui = Province(u"安徽"_s);
  anhui->setExpanded(true);
  QTreeWidgetItem* hefei = City(u"合肥|340100"_s);
  DoubleClickItem(hefei);
  ASSERT_FALSE(Picked().empty());

  Find<QPushButton>(*picker_, u"按钮_城市清空"_s)->click();
  // Only the picked list empties; the tree's expansion and current item, the main box and the
  // picker's visibility all stay.
  EXPECT_EQ(Picked(), "");
  EXPECT_TRUE(anhui->isExpanded());
  EXPECT_EQ(tree_->currentItem(), hefei);
  EXPECT_EQ(cityBox_->toPlainText(), u"北京市|110000\n"_s);
  EXPECT_TRUE(picker_->isVisible());
}

TEST_F(CityPickerTest, ClosedPickerKeepsNothingForTheNextOne) {
  cityBox_->setPlainText(u"北京市|110000\n"_s);
  Province(u"福建"_s)->setExpanded(true);
  DoubleClickItem(City(u"厦门|350200"_s));
  picker_->close();
  // Closing without saving leaves the main box as it was and destroys the picker once events run.
  ASSERT_TRUE(testing::PumpUntil([&] { return picker_.isNull(); }));
  EXPECT_EQ(cityBox_->toPlainText(), u"北京市|110000\n"_s);

  Open();
  // A reopened picker is built afresh: nothing picked, 福建 collapsed, 安徽 current.
  EXPECT_EQ(Picked(), "");
  EXPECT_FALSE(Province(u"福建"_s)->isExpanded());
  EXPECT_EQ(tree_->currentItem()->text(0), u"安徽"_s);
}

TEST_F(CityPickerTest, SaveAfterTheMainWindowIsGoneOnlyCloses) {
  // A province's double click only expands it, so nothing is picked.
  DoubleClickItem(Province(u"安徽"_s));
  window_->close();
  // The window is destroyed once closed, while the parentless picker stays open.
  ASSERT_TRUE(testing::PumpUntil([&] { return window_.isNull(); }));
  ASSERT_TRUE(picker_->isVisible());
  // Saving with no window left only closes and destroys the picker.
  Find<QPushButton>(*picker_, u"按钮_城市保存"_s)->click();
  ASSERT_TRUE(testing::PumpUntil([&] { return picker_.isNull(); }));
}

}  // namespace
}  // namespace varnelo
