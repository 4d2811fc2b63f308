// What the window keeps from one session to the next: its inputs, the export
// folder, and the named sets of 保存方案 / 载入方案.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

#include "app/main_window/export_buttons.h"
#include "app/main_window/input_sets.h"
#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::Find;
using testing::PumpUntil;

class WindowMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_.isValid());
    ASSERT_TRUE(data_.isValid());
    // The settings of this test alone, never the user's.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_.path());
  }
  void TearDown() override { delete window_.data(); }

  void Open(bool remember = true) {
    delete window_.data();
    window_ = new MainWindow(
        {}, dialogs_,
        WindowSettings{.rememberInputs = remember, .setsFolder = data_.filePath(u"sets"_s)});
    window_->show();
  }
  QPlainTextEdit* Cities() { return Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s); }
  QPlainTextEdit* Keywords() { return Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s); }
  QRadioButton* Amap() { return Find<QRadioButton>(*window_, u"单选框_高德平台"_s); }
  QCheckBox* Check(const QString& name) { return Find<QCheckBox>(*window_, name); }
  void Click(const QString& name) { Find<QAbstractButton>(*window_, name)->click(); }

  QTemporaryDir settings_;
  QTemporaryDir data_;
  testing::FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
};

// The first start shows the design's inputs; every later one the inputs the
// last window had, in the user's settings of organisation and application
// "Varnelo". A window that does not remember shows the design's whatever is
// kept.
TEST_F(WindowMemoryTest, TheInputsComeBackInTheNextWindow) {
  Open();
  EXPECT_EQ(Cities()->toPlainText(), QString());
  EXPECT_EQ(Keywords()->toPlainText(), u"超市\n酒店\n"_s);
  EXPECT_FALSE(Amap()->isChecked());
  Amap()->setChecked(true);
  Cities()->setPlainText(u"广州|440100\n芜湖|340200\n"_s);
  Keywords()->setPlainText(u"奶茶\n"_s);
  Check(u"选择框_过滤座机"_s)->setChecked(true);
  Check(u"选择框_过滤重复数据"_s)->setChecked(true);
  delete window_.data();
  EXPECT_TRUE(QFileInfo::exists(settings_.filePath(u"Varnelo/Varnelo.conf"_s)));

  Open();
  EXPECT_TRUE(Amap()->isChecked());
  EXPECT_EQ(Cities()->toPlainText(), u"广州|440100\n芜湖|340200\n"_s);
  EXPECT_EQ(Keywords()->toPlainText(), u"奶茶\n"_s);
  EXPECT_TRUE(Check(u"选择框_过滤座机"_s)->isChecked());
  EXPECT_TRUE(Check(u"选择框_过滤重复数据"_s)->isChecked());

  Open(false);
  EXPECT_FALSE(Amap()->isChecked());
  EXPECT_EQ(Keywords()->toPlainText(), u"超市\n酒店\n"_s);
}

// The inputs are kept when a run starts too, so a crash does not lose them.
TEST_F(WindowMemoryTest, StartingKeepsTheInputs) {
  Open();
  Cities()->setPlainText(u"合肥|340100\n"_s);
  Click(u"按钮_开始挖掘"_s);  // no runs in this window: nothing is collected
  const QSettings kept(u"Varnelo"_s, u"Varnelo"_s);
  EXPECT_EQ(kept.value(u"inputs/cities"_s).toString(), u"合肥|340100\n"_s);
}

// The next window's save dialogs start in the folder the last export went to.
TEST_F(WindowMemoryTest, TheExportFolderComesBackInTheNextWindow) {
  Open();
  window_->results().AppendRows({testing::SystemRow({u"1"_s, u"店"_s, u"13800000000"_s})});
  dialogs_.savePaths = {data_.filePath(u"rows.txt"_s)};
  Click(u"按钮_导出txt"_s);
  ASSERT_TRUE(PumpUntil([&] { return !window_->exports().running(); }));
  Open();
  dialogs_.savePaths.push_back(std::nullopt);
  Click(u"按钮_导出VCF"_s);
  ASSERT_EQ(dialogs_.saveDialogs.size(), 2u);
  EXPECT_EQ(dialogs_.saveDialogs[1].initialFolder, data_.path());
}

// 保存方案 keeps the platform, cities and keywords under a name; 载入方案 puts
// them back. A name in use is replaced only when the user says so (否 the
// default).
TEST_F(WindowMemoryTest, SetsAreSavedUnderANameAndLoadedBack) {
  Open();
  Amap()->setChecked(true);
  Cities()->setPlainText(u"广州|440100\n\n芜湖|340200\n"_s);
  Keywords()->setPlainText(u"超市\n"_s);
  dialogs_.texts = {u" 广州/芜湖 50% "_s};
  Click(u"按钮_保存方案"_s);
  ASSERT_EQ(dialogs_.textRequests.size(), 1u);
  EXPECT_EQ(dialogs_.textRequests[0].text, u"广州_超市"_s) << "proposed: what it searches";
  EXPECT_EQ(dialogs_.textRequests[0].owner, window_.data());
  EXPECT_TRUE(QFileInfo::exists(data_.filePath(u"sets/广州%2F芜湖 50%25.json"_s)));

  Amap()->setChecked(false);
  Find<QRadioButton>(*window_, u"单选框_百度平台"_s)->setChecked(true);
  Cities()->clear();
  Keywords()->setPlainText(u"酒店\n"_s);
  dialogs_.choices = {u"广州/芜湖 50%"_s};
  Click(u"按钮_载入方案"_s);
  ASSERT_EQ(dialogs_.choiceRequests.size(), 1u);
  EXPECT_EQ(dialogs_.choiceRequests[0].items, QStringList{u"广州/芜湖 50%"_s});
  EXPECT_TRUE(Amap()->isChecked());
  EXPECT_EQ(Cities()->toPlainText(), u"广州|440100\n芜湖|340200\n"_s);
  EXPECT_EQ(Keywords()->toPlainText(), u"超市\n"_s);

  // The same name again: replaced only on Yes.
  const InputSets sets(data_.filePath(u"sets"_s));
  for (const Answer answer : {Answer::kNo, Answer::kYes}) {
    Keywords()->setPlainText(answer == Answer::kNo ? u"奶茶\n"_s : u"咖啡\n"_s);
    dialogs_.texts.push_back(u"广州/芜湖 50%"_s);
    Click(u"按钮_保存方案"_s);
    ASSERT_TRUE(dialogs_.boxes.back().question);
    EXPECT_TRUE(dialogs_.boxes.back().noDefault);
    dialogs_.Leave(dialogs_.boxes.size() - 1, answer);
    const std::optional<InputSet> kept = sets.Load(u"广州/芜湖 50%"_s);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->keywords,
              answer == Answer::kNo ? QStringList{u"超市"_s} : QStringList{u"咖啡"_s});
  }
  // Cancelled or blank: nothing more is saved.
  dialogs_.texts.push_back(std::nullopt);
  dialogs_.texts.push_back(u"  "_s);
  Click(u"按钮_保存方案"_s);
  Click(u"按钮_保存方案"_s);
  EXPECT_EQ(sets.Names(), QStringList{u"广州/芜湖 50%"_s});
  EXPECT_EQ(dialogs_.boxes.back().text, u"方案名称不能为空。"_s);
}

// Every name has a file of its own, one no file system refuses.
TEST(InputSetsTest, EveryNameHasAFileOfItsOwn) {
  const struct {
    QString name;
    QString file;
  } cases[] = {
      {u"广州超市"_s, u"广州超市.json"_s},
      {u"a/b"_s, u"a%2Fb.json"_s},
      {u"a%2Fb"_s, u"a%252Fb.json"_s},
      {u".hidden"_s, u"%2Ehidden.json"_s},
      {u"x:*?\"<>|\\"_s, u"x%3A%2A%3F%22%3C%3E%7C%5C.json"_s},
      {u"tab\there"_s, u"tab%09here.json"_s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(InputSets::FileNameOf(c.name), c.file) << c.name.toStdString();
  }
}

}  // namespace
}  // namespace varnelo
