/*
 * Tests the main window's five export buttons end to end, with FakeDialogs standing in for the
 * save dialog. The tests cover what each dialog is asked, the bytes each format writes, the boxes
 * and status line after success, failure and cancel, and how the export runs on a worker thread
 * over a snapshot of the list. Each test gets its own temporary target folder and a new
 * MainWindow; rows enter through results().AppendRows, and WaitDone pumps events until
 * exports().running() is false. Save dialogs are answered from savePaths by position, so a loop
 * pads savePaths to the number of dialogs already asked before adding the next answer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "app/main_window/export_buttons.h"
#include "app/main_window/main_window.h"
#include "app/results/result_model.h"
#include "tests/app/app_test_support.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;
using testing::FakeDialogs;
using testing::Find;
using testing::PumpUntil;
using testing::SystemRow;
using testing::SystemText;

struct ButtonCase {
  QString button;
  ExportKind kind;
};

// Every button with its kind, for the tests that must hold for all five.
const ButtonCase kButtons[] = {
    {u"按钮_导出txt"_s, ExportKind::kText},         {u"按钮_导出txt1"_s, ExportKind::kTelephones},
    {u"按钮_导出VCF"_s, ExportKind::kContactCards}, {u"按钮_导出Excel"_s, ExportKind::kSpreadsheet},
    {u"按钮_导出地图文件"_s, ExportKind::kMapFile},
};

// A writer that reports progress until it is told to stop, then writes nothing.
ExportResult WriteUntilCancelled(const ResultSnapshot&, const std::filesystem::path&,
                                 const ExportProgress& progress) {
  while (progress(0, 1)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Reached only after progress returned false, that is once the export was told to stop; ending
  // as Cancelled makes the window show no box.
  return ExportResult::Cancelled();
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // A file that cannot be opened reads as empty, so a missing export fails any byte comparison
  // with non-empty text.
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

class ExportButtonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body.
    ASSERT_TRUE(folder_.isValid());
    window_ = new MainWindow({}, dialogs_);
    window_->show();
  }
  // window_ is null here after a test that let the window be destroyed, and deleting null does
  // nothing.
  void TearDown() override { delete window_.data(); }

  QString Target(const QString& name) const { return folder_.filePath(name); }
  QStringList FolderEntries() const {
    // Hidden files are listed too, so a leftover partial or temporary file would show; QDir::Files
    // leaves folders such as 其他 out.
    return QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  void AddTwoRows() {
    // Six cells each; the text, telephone and card expectations below are built from these two
    // rows.
    window_->results().AppendRows(
        {SystemRow({u"1"_s, u"超市A"_s, u"13800000000"_s, u"路1"_s, u"区1"_s, u"1，2"_s}),
         SystemRow({u"2"_s, u"超市B"_s, u"13900000000"_s, u"路2"_s, u"区2"_s, u"3，4"_s})});
  }
  void AddRows(size_t count) {
    // Each copy has three cells and gives a telephone export 13 bytes: 11 digits and CRLF.
    std::vector<ResultRow> rows(count, SystemRow({u"1"_s, u"店"_s, u"13800000000"_s}));
    window_->results().AppendRows(std::move(rows));
  }
  void Click(const QString& button) { Find<QPushButton>(*window_, button)->click(); }
  bool WaitDone() {
    // The pump lets the worker's end reach the window thread; the result is false after
    // PumpUntil's 20-second default.
    return PumpUntil([this] { return !window_->exports().running(); });
  }

  QTemporaryDir folder_;
  FakeDialogs dialogs_;
  QPointer<MainWindow> window_;
};

TEST_F(ExportButtonsTest, CancellingAnyDialogWritesNothingAndSaysNothing) {
  AddTwoRows();
  for (const ButtonCase& c : kButtons) {
    SCOPED_TRACE(c.button.toStdString());
    // nullopt answers the dialog as a cancel.
    dialogs_.savePaths.push_back(std::nullopt);
    Click(c.button);
    // Nothing starts after a cancel, so running is false straight after the click.
    EXPECT_FALSE(window_->exports().running());
  }
  // One dialog per button, and none of them leaves a file or a box.
  EXPECT_EQ(dialogs_.saveDialogs.size(), std::size(kButtons));
  EXPECT_TRUE(FolderEntries().isEmpty());
  EXPECT_TRUE(dialogs_.boxes.empty());
}

// Each button's dialog proposes a name made of the first city, the first
// keyword and the day, with the extension and filter of its format.
TEST_F(ExportButtonsTest, EachDialogIsAskedWithItsProposedNameFilterAndExtension) {
  struct DialogCase {
    QString button;
    QString dialog;
    QString proposed;  // after the stem
    QStringList filters;
    QString selected;
    QString suffix;
  };
  const DialogCase cases[] = {
      {u"按钮_导出txt"_s,
       u"通用对话框2"_s,
       u".txt"_s,
       {u"txt (*.txt)"_s},
       u"txt (*.txt)"_s,
       u"txt"_s},
      {u"按钮_导出txt1"_s,
       u"通用对话框2"_s,
       u"_手机号.txt"_s,
       {u"txt (*.txt)"_s},
       u"txt (*.txt)"_s,
       u"txt"_s},
      {u"按钮_导出VCF"_s,
       u"通用对话框1"_s,
       u".vcf"_s,
       {u"vcf (*.vcf)"_s},
       u"vcf (*.vcf)"_s,
       u"vcf"_s},
      {u"按钮_导出Excel"_s,
       u"通用对话框_公用"_s,
       u".xlsx"_s,
       {u"*.xls (*.xls)"_s, u"*.xlsx (*.xlsx)"_s, u"*.csv (*.csv)"_s},
       u"*.xlsx (*.xlsx)"_s,
       u"xlsx"_s},
      {u"按钮_导出地图文件"_s,
       u"通用对话框_地图"_s,
       u".geojson"_s,
       {u"GeoJSON (*.geojson)"_s, u"KML (*.kml)"_s},
       u"GeoJSON (*.geojson)"_s,
       u"geojson"_s},
  };
  // Only the first city line counts; the keywords box is left as the window opens, and the
  // expected stem shows it holding 超市 first.
  Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)
      ->setPlainText(u"广州|440100\n芜湖|340200\n"_s);
  // The day is the current date as yyyyMMdd, so the test holds on any day it runs.
  const QString stem = u"广州_超市_"_s + QDate::currentDate().toString(u"yyyyMMdd"_s);
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.button.toStdString());
    dialogs_.savePaths.push_back(std::nullopt);  // cancel: nothing is remembered
    Click(c.button);
    const SaveDialogOptions& options = dialogs_.saveDialogs.back();
    EXPECT_EQ(options.name, c.dialog);
    EXPECT_EQ(options.proposedName, stem + c.proposed);
    EXPECT_EQ(options.filters, c.filters);
    EXPECT_EQ(options.selectedFilter, c.selected);
    EXPECT_EQ(options.defaultSuffix, c.suffix);
    // No export has been confirmed yet, so each dialog starts in the documents folder.
    EXPECT_EQ(options.initialFolder,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(options.owner, window_.data());
  }
}

// The stem: the first city line's name, the first keyword, the day; blank
// lines skipped, characters a file name cannot hold made "_".
TEST_F(ExportButtonsTest, TheProposedNameIsTheFirstCityTheFirstKeywordAndTheDay) {
  const struct {
    QString cities;
    QString keywords;
    QString stem;
  } cases[] = {
      {u"广州|440100\n芜湖|340200\n"_s, u"超市\n酒店\n"_s, u"广州_超市"_s},
      {u"\n  天河区|440106\n"_s, u"\n奶茶/咖啡:外卖\n"_s, u"天河区_奶茶_咖啡_外卖"_s},
      {{}, u"酒店"_s, u"酒店"_s},
      {u"芜湖|340200"_s, {}, u"芜湖"_s},
      {{}, {}, u"数据"_s},
  };
  // In the second case the blank first city line is skipped and the name before '|' is taken
  // without its leading spaces, and the '/' and ':' of the keyword become '_', giving
  // 天河区_奶茶_咖啡_外卖; with one box empty the other alone names the file, and with both empty the stem
  // is 数据.
  const QString day = QDate::currentDate().toString(u"yyyyMMdd"_s);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem.toStdString());
    Find<QPlainTextEdit>(*window_, u"编辑框_城市名称"_s)->setPlainText(c.cities);
    Find<QPlainTextEdit>(*window_, u"编辑框_商家信息"_s)->setPlainText(c.keywords);
    dialogs_.savePaths.push_back(std::nullopt);
    Click(u"按钮_导出txt"_s);
    // The stem, then '_', the day and the format's extension.
    EXPECT_EQ(dialogs_.saveDialogs.back().proposedName, c.stem + u"_"_s + day + u".txt"_s);
  }
}

// Every dialog starts where the last one that was confirmed saved, whatever
// its kind; a cancelled one changes nothing.
TEST_F(ExportButtonsTest, TheDialogsStartInTheFolderUsedLast) {
  AddTwoRows();
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  ASSERT_TRUE(QDir(folder_.path()).mkpath(u"其他"_s));
  const QString other = folder_.filePath(u"其他"_s);
  // Confirmed, cancelled, confirmed into 其他, cancelled: four clicks and two files.
  dialogs_.savePaths = {Target(u"a.txt"_s), std::nullopt, other + u"/b.vcf"_s, std::nullopt};
  const QString order[] = {u"按钮_导出txt"_s, u"按钮_导出Excel"_s, u"按钮_导出VCF"_s,
                           u"按钮_导出地图文件"_s};
  for (const QString& button : order) {
    Click(button);
    // After a cancelled dialog nothing runs, so WaitDone returns at once.
    ASSERT_TRUE(WaitDone());
  }
  ASSERT_EQ(dialogs_.saveDialogs.size(), 4u);
  // Each dialog starts where the last confirmed export saved: documents before any, folder_ after
  // a.txt, still folder_ after the cancelled Excel, then 其他 after b.vcf.
  const QString starts[] = {documents, folder_.path(), folder_.path(), other};
  for (size_t i = 0; i < 4; ++i) {
    // cleanPath evens out separators and trailing slashes before the comparison.
    EXPECT_EQ(QDir::cleanPath(dialogs_.saveDialogs[i].initialFolder), QDir::cleanPath(starts[i]))
        << i;
  }
  EXPECT_TRUE(dialogs_.saveDialogs[2].proposedName.endsWith(u".vcf"_s))
      << "a name of its own, not the last path";
}

// The pairs and the telephone list are formats of code page 936 bytes.
TEST_F(ExportButtonsTest, TextAndTelephoneExportsWriteTheRowsGbkBytes) {
  struct BytesCase {
    QString button;
    std::string bytes;
  };
  const BytesCase cases[] = {
      {u"按钮_导出txt"_s,
       "13800000000----\xB3\xAC\xCA\xD0"
       "A\r\n13900000000----\xB3\xAC\xCA\xD0"
       "B\r\n"},
      {u"按钮_导出txt1"_s, "13800000000\r\n13900000000\r\n"},
  };
  AddTwoRows();
  for (const BytesCase& c : cases) {
    SCOPED_TRACE(c.button.toStdString());
    const QString target = Target(c.button + u".txt"_s);
    // Padding savePaths to the number of dialogs already asked puts this round's target at the
    // index the next dialog reads: in the second round one dialog was asked, so the target lands
    // at index 1.
    dialogs_.savePaths.resize(dialogs_.saveDialogs.size());
    dialogs_.savePaths.push_back(target);
    Click(c.button);
    ASSERT_TRUE(WaitDone());
    // The pairs write each row's telephone, "----", the name's code page 936 bytes and CRLF; the
    // telephone list writes only the telephone and CRLF.
    EXPECT_EQ(ReadAll(target).toStdString(), c.bytes);
  }
  EXPECT_TRUE(dialogs_.boxes.empty());  // the text exports end without a message
}

TEST_F(ExportButtonsTest, ContactCardsHoldOneRecordPerRow) {
  AddTwoRows();
  const QString target = Target(u"vcf.vcf"_s);
  dialogs_.savePaths = {target};
  Click(u"按钮_导出VCF"_s);
  ASSERT_TRUE(WaitDone());
  const std::string bytes = ReadAll(target).toStdString();
  // The first card's END is followed directly by the second card's BEGIN, and the file ends with
  // the last card's END and CRLF.
  EXPECT_NE(bytes.find("TEL;CELL:13800000000\r\nBDAY:00000000\r\nEND:VCARD\r\nBEGIN:VCARD\r\n"),
            std::string::npos);
  EXPECT_TRUE(bytes.ends_with("TEL;CELL:13900000000\r\nBDAY:00000000\r\nEND:VCARD\r\n"));
}

TEST_F(ExportButtonsTest, TheSpreadsheetExportSaysSoAfterSavingEitherFormat) {
  struct SheetCase {
    QString name;
    QByteArray magic;  // the first bytes of the format
  };
  const SheetCase cases[] = {
      {u"数据.xls"_s, QByteArray("\xD0\xCF\x11\xE0", 4)},
      {u"数据.xlsx"_s, QByteArray("PK")},
      // The command line's CSV: UTF-8 with a byte-order mark and the titles.
      {u"数据.csv"_s, QByteArray("\xEF\xBB\xBF编号,店铺名,联系电话")},
  };
  AddTwoRows();
  for (const SheetCase& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // Cleared each round so that boxes[0] is this round's message.
    dialogs_.boxes.clear();
    dialogs_.savePaths.resize(dialogs_.saveDialogs.size());
    dialogs_.savePaths.push_back(Target(c.name));
    Click(u"按钮_导出Excel"_s);
    ASSERT_TRUE(WaitDone());
    // The format written follows the extension of the chosen name, checked by the file's first
    // bytes.
    EXPECT_TRUE(ReadAll(Target(c.name)).startsWith(c.magic));
    // Unlike the text exports, a spreadsheet export ends with one information box.
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].caption, u"信息："_s);
    EXPECT_EQ(dialogs_.boxes[0].text, u"导出成功!"_s);
    EXPECT_EQ(dialogs_.boxes[0].icon, BoxIcon::kInformation);
    EXPECT_FALSE(dialogs_.boxes[0].yesNo);
  }
}

TEST_F(ExportButtonsTest, AFailedExportOfAnyKindSaysWhy) {
  AddTwoRows();
  // The folder 没有 does not exist, so every kind fails to create its file.
  const QString missing = Target(u"没有/数据.txt"_s);
  for (const ButtonCase& c : kButtons) {
    SCOPED_TRACE(c.button.toStdString());
    dialogs_.boxes.clear();
    dialogs_.savePaths.resize(dialogs_.saveDialogs.size());
    dialogs_.savePaths.push_back(missing);
    Click(c.button);
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(dialogs_.boxes.size(), 1u);
    EXPECT_EQ(dialogs_.boxes[0].caption, u"信息："_s);
    EXPECT_TRUE(dialogs_.boxes[0].text.startsWith(u"导出失败："_s));
    // A reason follows the prefix, so the text is longer than the prefix alone.
    EXPECT_GT(dialogs_.boxes[0].text.size(), QString(u"导出失败："_s).size());
    EXPECT_EQ(dialogs_.boxes[0].icon, BoxIcon::kWarning);
  }
  // A failed export does not create the missing folder.
  EXPECT_FALSE(QFileInfo::exists(folder_.filePath(u"没有"_s)));
}

// After an export the status line says how many rows went where, and its
// two links open the file and its folder.
TEST_F(ExportButtonsTest, TheStatusLineSaysWhereTheRowsWentAndOpensThem) {
  AddTwoRows();
  // The space and the & make the escaping of the rich-text status line matter.
  const QString target = Target(u"客户 & 店.vcf"_s);
  dialogs_.savePaths = {target};
  Click(u"按钮_导出VCF"_s);
  ASSERT_TRUE(WaitDone());
  auto* status = Find<QLabel>(*window_, u"标签_状态"_s);
  EXPECT_EQ(status->textFormat(), Qt::RichText);
  const QString said = u"已导出 2 条到 "_s + QDir::toNativeSeparators(target);
  // The sentence is HTML-escaped and then followed by two links whose targets are file and folder.
  EXPECT_EQ(status->text(),
            said.toHtmlEscaped() +
                u"　<a href=\"file\">打开文件</a>　<a href=\"folder\">打开所在文件夹</a>"_s);
  // Emitting linkActivated as a click would makes the window pass each URL to Dialogs::OpenUrl,
  // which the fake records in order.
  emit status->linkActivated(u"file"_s);
  emit status->linkActivated(u"folder"_s);
  ASSERT_EQ(dialogs_.urls.size(), 2u);
  EXPECT_EQ(dialogs_.urls[0], QUrl::fromLocalFile(target));
  EXPECT_EQ(QDir::cleanPath(dialogs_.urls[1].toLocalFile()), QDir::cleanPath(folder_.path()));
}

// The map file is GeoJSON or KML as the chosen name says, each row at its
// WGS-84 position; a list may hold rows of both platforms, and each is read
// as its own coordinates show.
TEST_F(ExportButtonsTest, TheMapFileHoldsEveryRowAtItsPositionInTheChosenFormat) {
  // Rows 1 and 2 give their coordinates in different forms, which the expected output ties to
  // different platforms and turns into nearby positions; row 3 has no coordinate cell and gets no
  // position.
  window_->results().AppendRows(
      {SystemRow(
           {u"1"_s, u"天安门店"_s, u"13800000000"_s, u""_s, u""_s, u"12958175.56，4825923.77"_s}),
       SystemRow({u"2"_s, u"高德店"_s, u"13900000000"_s, u""_s, u""_s, u"116.397428，39.90923"_s}),
       SystemRow({u"3"_s, u"无坐标店"_s, u"13700000000"_s})});
  const struct {
    QString name;
    std::string script;
    std::string out;
  } cases[] = {
      {u"地图.geojson"_s,
       "import json,sys; f=json.load(open(sys.argv[1],encoding='utf-8'))['features']; "
       "print([(x['properties']['店铺名'], x['properties']['平台'], x['geometry'] and "
       "[round(c, 4) for c in x['geometry']['coordinates']]) for x in f])",
       "[('天安门店', '百度地图', [116.3914, 39.9073]), ('高德店', '高德地图', [116.3912, "
       "39.9078]), "
       "('无坐标店', '百度地图', None)]\n"},
      {u"地图.kml"_s,
       "import xml.etree.ElementTree as E,sys; n='{http://www.opengis.net/kml/2.2}'; "
       "print([(p.find(n+'name').text, p.findtext('.//'+n+'coordinates')) for p in "
       "E.parse(sys.argv[1]).getroot().iter(n+'Placemark')])",
       "[('天安门店', '116.391391,39.907256'), ('高德店', '116.391187,39.907829'), "
       "('无坐标店', None)]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    dialogs_.savePaths.resize(dialogs_.saveDialogs.size());
    dialogs_.savePaths.push_back(Target(c.name));
    Click(u"按钮_导出地图文件"_s);
    ASSERT_TRUE(WaitDone());
    QProcess read;
    // The file is read back by python3's own JSON or XML parser at a fixed path; an empty stderr
    // means the script parsed it.
    read.start(u"/usr/bin/python3"_s, {u"-c"_s, QString::fromStdString(c.script), Target(c.name)});
    ASSERT_TRUE(read.waitForFinished(30000));
    EXPECT_EQ(read.readAllStandardError().toStdString(), "");
    // The GeoJSON check rounds coordinates to four places, while the KML check compares the
    // coordinate text as written.
    EXPECT_EQ(read.readAllStandardOutput().toStdString(), c.out);
  }
  // A map export, like the text exports, ends without a box.
  EXPECT_TRUE(dialogs_.boxes.empty());
}

TEST_F(ExportButtonsTest, TheRowsAreTheListAsItIsOnceTheDialogIsConfirmed) {
  AddTwoRows();
  // duringSave runs while the dialog stands open, as if the user added a row meanwhile.
  dialogs_.duringSave = [this] {
    window_->results().AppendRows({SystemRow({u"3"_s, u"超市C"_s, u"13700000000"_s})});
  };
  const QString target = Target(u"t.txt"_s);
  dialogs_.savePaths = {target};
  Click(u"按钮_导出txt1"_s);
  ASSERT_TRUE(WaitDone());
  // The third row is written: the list is taken once the dialog is confirmed, not when the button
  // is clicked.
  EXPECT_EQ(ReadAll(target).toStdString(), "13800000000\r\n13900000000\r\n13700000000\r\n");
}

#if defined(__linux__)
// The export's worker gives way to the window thread: on a small machine an
// export of a long list must not share the cores evenly with the window.
TEST_F(ExportButtonsTest, TheWorkerRunsBelowTheWindowThreadsPriority) {
  // On Linux, getpriority with PRIO_PROCESS and a thread id gives that thread's nice value; a
  // higher value means a lower priority.
  const int windowNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  // At 19 there is no lower priority left to take, so the comparison could not hold.
  if (windowNice >= 19) GTEST_SKIP() << "started at the lowest priority already";
  AddTwoRows();
  // -100 lies below any nice value, so a writer that never ran fails the comparison.
  std::atomic<int> workerNice{-100};
  window_->exports().SetWriter(
      ExportKind::kText,
      [&](const ResultSnapshot&, const std::filesystem::path&, const ExportProgress&) {
        workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        return ExportResult::Ok();
      });
  dialogs_.savePaths = {Target(u"t.txt"_s)};
  Click(u"按钮_导出txt"_s);
  ASSERT_TRUE(WaitDone());
  EXPECT_GT(workerNice.load(), windowNice);
}
#endif

// The worker reads the list's blocks, shared with the list, while the list
// goes on: rows appended into a block the export started with, and a Clear,
// must neither reach it nor move what it reads (the sanitizers see that).
TEST_F(ExportButtonsTest, RowsAppendedOrClearedWhileAnExportRunsAreNotInIt) {
  std::vector<ResultRow> rows;
  for (int number = 1; number <= 5000; ++number) {  // a full block and part of another
    rows.push_back(
        {std::to_string(number), "n" + std::to_string(number), std::to_string(number), "", "", ""});
  }
  window_->results().AppendRows(rows);
  std::atomic<bool> opened{false};
  std::vector<ResultRow> written;
  // The writer re-reads the snapshot in full until the test sets opened; written is cleared each
  // pass, so only the last full pass is kept.
  window_->exports().SetWriter(
      ExportKind::kText,
      [&](const ResultSnapshot& given, const std::filesystem::path&, const ExportProgress&) {
        // Reads on while the list grows beside it, until the test lets it end.
        do {
          written.clear();
          for (size_t row = 0; row < given.size(); ++row) {
            ResultRow& cells = written.emplace_back();
            for (size_t c = 0; c < kResultColumnCount; ++c) cells[c] = given.Cell(row, c);
          }
        } while (!opened.load());
        return ExportResult::Ok();
      });
  dialogs_.savePaths = {Target(u"t.txt"_s)};
  Click(u"按钮_导出txt"_s);
  // The click returns with the export still on its worker, looping in the writer.
  ASSERT_TRUE(window_->exports().running());
  for (int i = 0; i < 5000; ++i) {  // one at a time, the block's text moving as it grows
    window_->results().AppendRows({SystemRow({u"x"_s, u"后来"_s, u"13700000000"_s})});
  }
  // The list is cleared and grows again while the snapshot is still in use.
  Click(u"按钮_清空"_s);
  window_->results().AppendRows({SystemRow({u"y"_s, u"再后来"_s, u"13600000000"_s})});
  opened = true;
  ASSERT_TRUE(WaitDone());
  // The snapshot still gives exactly the 5000 rows it started with.
  EXPECT_EQ(written, rows);
}

TEST_F(ExportButtonsTest, OneExportAtATimeWithTheButtonsDisabledMeanwhile) {
  AddTwoRows();
  // A writer that never ends on its own keeps the first export running.
  window_->exports().SetWriter(ExportKind::kText, WriteUntilCancelled);
  dialogs_.savePaths = {Target(u"a.txt"_s), Target(u"b.txt"_s)};
  Click(u"按钮_导出txt"_s);
  ASSERT_TRUE(window_->exports().running());
  for (const ButtonCase& c : kButtons) {
    EXPECT_FALSE(Find<QPushButton>(*window_, c.button)->isEnabled()) << c.button.toStdString();
  }
  // Calling Run directly, bypassing the buttons, asks no second dialog.
  window_->exports().Run(ExportKind::kTelephones);  // even past the disabled button
  EXPECT_EQ(dialogs_.saveDialogs.size(), 1u);
  // A short list shows no progress dialog.
  EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
}

TEST_F(ExportButtonsTest, ALongListShowsProgressWhoseCancelWritesNothing) {
  // One row past kProgressRows makes the list long enough for the progress dialog.
  AddRows(ExportButtons::kProgressRows + 1);
  window_->exports().SetWriter(ExportKind::kSpreadsheet, WriteUntilCancelled);
  dialogs_.savePaths = {Target(u"数据.xls"_s)};
  Click(u"按钮_导出Excel"_s);
  auto* progress = window_->findChild<QProgressDialog*>(u"导出进度"_s);
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  // The dialog's only push button is taken as its cancel button.
  auto* cancel = progress->findChild<QPushButton*>();
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->text(), u"取消"_s);
  // Cancelling makes progress return false, so WriteUntilCancelled ends as Cancelled.
  cancel->click();  // as the user would
  ASSERT_TRUE(WaitDone());
  for (const ButtonCase& c : kButtons) {
    EXPECT_TRUE(Find<QPushButton>(*window_, c.button)->isEnabled()) << c.button.toStdString();
  }
  // The progress dialog is removed once events run, not at once.
  EXPECT_TRUE(PumpUntil([this] { return window_->findChild<QProgressDialog*>() == nullptr; }));
  EXPECT_TRUE(dialogs_.boxes.empty());  // cancelling is no failure
  EXPECT_TRUE(FolderEntries().isEmpty());
}

TEST_F(ExportButtonsTest, ALongExportReallyWrittenReportsProgressAndFinishes) {
  AddRows(ExportButtons::kProgressRows + 1);
  const QString target = Target(u"长.txt"_s);
  dialogs_.savePaths = {target};
  Click(u"按钮_导出txt1"_s);
  ASSERT_NE(window_->findChild<QProgressDialog*>(u"导出进度"_s), nullptr);
  ASSERT_TRUE(WaitDone());
  // 13 bytes per telephone line (11 digits and CRLF), times the number of rows.
  EXPECT_EQ(ReadAll(target).size(), qsizetype{13} * qsizetype(ExportButtons::kProgressRows + 1));
  // The written file is the only entry left in the folder.
  EXPECT_EQ(FolderEntries(), QStringList{u"长.txt"_s});
}

TEST_F(ExportButtonsTest, ClosingTheWindowDuringAnExportStopsItSafely) {
  AddTwoRows();
  window_->exports().SetWriter(ExportKind::kContactCards, WriteUntilCancelled);
  dialogs_.savePaths = {Target(u"vcf.vcf"_s)};
  Click(u"按钮_导出VCF"_s);
  ASSERT_TRUE(window_->exports().running());
  window_->close();
  // The two rows are not exported yet: the user confirms.
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  EXPECT_EQ(dialogs_.boxes[0].text, u"还有 2 条数据未导出，确定退出吗？"_s);
  // Answering yes lets the window close, which stops the running export; the writer ends as
  // Cancelled, so no file is written.
  dialogs_.Answer(0, true);
  EXPECT_TRUE(PumpUntil([this] { return window_ == nullptr; }));
  EXPECT_TRUE(FolderEntries().isEmpty());
  // No further box follows the confirmation.
  EXPECT_EQ(dialogs_.boxes.size(), 1u);
}

// An exception out of a writer ends the export as a failure with its reason.
TEST_F(ExportButtonsTest, AnExceptionInTheWriterIsAFailedExport) {
  AddTwoRows();
  // std::bad_alloc is thrown from inside the writer, on the worker.
  window_->exports().SetWriter(
      ExportKind::kText,
      [](const ResultSnapshot&, const std::filesystem::path&,
         const ExportProgress&) -> ExportResult { throw std::bad_alloc(); });
  dialogs_.savePaths = {Target(u"a.txt"_s)};
  Click(u"按钮_导出txt"_s);
  ASSERT_TRUE(WaitDone());
  ASSERT_EQ(dialogs_.boxes.size(), 1u);
  // The exception reaches the window as one box with the failure prefix and a reason, and the list
  // keeps its two rows.
  EXPECT_EQ(dialogs_.boxes[0].text, u"导出失败：out of memory"_s);
  EXPECT_EQ(window_->results().rowCount(), 2);
}

}  // namespace
}  // namespace varnelo
