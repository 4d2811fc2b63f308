/*
 * The program's main window. It lays out its widgets at design positions and shifts them on
 * resize. It starts, continues and stops collections through RunController, and as RunTarget it
 * receives their rows and progress. Its list is ResultModel seen through the ResultView filter.
 * collection_ ties the list to the current CollectionSession: that session's rows are always the
 * list's last rowsShown rows, which is how deletions, end-of-run reads and restores find their
 * places. Progress texts wait in pending fields until the progress_ timer shows the latest of
 * each. Exports go to ExportButtons, and rows left from an earlier session are offered before the
 * first show.
 */
#include "app/main_window/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/city_picker/city_picker.h"
#include "app/dialogs.h"
#include "app/journal/journal_restorer.h"
#include "app/main_window/export_buttons.h"
#include "app/main_window/product_site.h"
#include "app/program.h"
#include "app/results/result_model.h"
#include "app/results/result_view.h"
#include "app/settings/run_settings_dialog.h"
#include "app/shared/box_text.h"
#include "app/shared/controls.h"
#include "collect/city_plan.h"
#include "collect/run_ending.h"
#include "text/text_search.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// Places are given at kDesignSize. resizeEvent shifts them by how far the window differs from that
// size.
constexpr QRect kListPlace{2, 4, 863, 659};
// Widths follow the model's column order, one per column.
constexpr int kColumnWidths[kResultColumnCount] = {50, 180, 130, 200, 100, 180};
// The band below the list and the panel: the list's search and count, the
// status line and its buttons.
constexpr QRect kSearchPlace{4, 675, 180, 26};
constexpr QRect kListCountPlace{190, 673, 110, 30};
constexpr QRect kStatusPlace{304, 673, 464, 30};
constexpr QRect kSettingsPlace{774, 673, 88, 30};
constexpr QRect kContinuePlace{886, 673, 88, 30};
constexpr QRect kFailuresPlace{986, 673, 88, 30};
constexpr QRect kMapFilePlace{1086, 673, 110, 30};
// For example, 27 failed pages list 20 and then count the other 7.
constexpr size_t kFailedPagesListed = 20;
// A selection larger than this is not carried across a new order of the list:
// finding each row's new place would hold the window up.
constexpr size_t kMostKeptSelection = 10'000;

// A cell as one field of a tab-separated line: tabs and line breaks in it
// would split it, so they become spaces.
void AppendField(QString& line, std::string_view cell) {
  // A cell with a line break inside it would otherwise start a new row when pasted into a
  // spreadsheet.
  QString text = FromSystemText(cell);
  for (QChar& c : text) {
    if (c == u'\t' || c == u'\n' || c == u'\r') c = u' ';
  }
  line += text;
}

// Characters a file name cannot hold on some system, and control characters.
QString FileNamePart(QString text) {
  // For example, "a/b " becomes "a_b". A name made only of spaces ends up empty.
  for (QChar& c : text) {
    if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c)) c = u'_';
  }
  return text.trimmed();
}

// The lines of a box that are not blank.
QStringList FilledLines(const QString& text) {
  // Kept lines are trimmed as well, so " 超市 " is saved as "超市".
  QStringList lines;
  for (const QString& line : text.split(u'\n')) {
    if (!line.trimmed().isEmpty()) lines.push_back(line.trimmed());
  }
  return lines;
}

QString JoinedLines(const std::vector<std::string>& lines) {
  QString text;
  // Every line, the last one included, ends with a line break, matching the boxes' default text.
  for (const std::string& line : lines) text += FromSystemText(line) + u'\n';
  return text;
}

QString Count(int64_t number) { return QString::number(number); }

// The width a cell of the list needs to show text whole, measured as the view's
// own delegate measures it: text, the style's margins and the grid line.
int CellWidthFor(const QTableView& view, const QString& text) {
  QStyleOptionViewItem option;
  option.initFrom(&view);
  option.font = view.font();
  option.fontMetrics = view.fontMetrics();
  option.features = QStyleOptionViewItem::HasDisplay;
  option.text = text;
  const QSize cell =
      view.style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), &view);
  // The grid line adds one pixel only when the grid is drawn.
  return cell.width() + (view.showGrid() ? 1 : 0);
}

}  // namespace

// journal_, memory_ and sets_ read settings_ after it has been moved in, which works because
// members are initialized in declaration order and settings_ is declared before them.
MainWindow::MainWindow(CollectFunction collect, Dialogs& dialogs, WindowSettings settings)
    : QWidget(nullptr),
      collect_(std::move(collect)),
      dialogs_(dialogs),
      settings_(std::move(settings)),
      journal_(settings_.journalFolder),
      memory_(settings_.rememberInputs),
      sets_(settings_.setsFolder),
      progress_(ResultModel::kAnnounceIntervalMs, [this] { ShowProgress(); }) {
  runOptions_.retries = settings_.run.retries;
  runOptions_.pause = settings_.run.pause;
  // Options kept from an earlier session replace the ones from settings as a whole.
  if (const std::optional<RunOptions> kept = memory_.KeptRunOptions()) runOptions_ = *kept;
  // Closing the window deletes it, so the destructor's journal end runs on every close.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(u"Varnelo"_s);
  setWindowIcon(ProgramIcon());
  ApplyWindowFont(*this);
  move(50, 50);
  resize(kDesignSize);
  // Small enough to shrink, large enough that the panel never covers the list
  // and the band below never reaches into the panel.
  setMinimumSize(kMinimumSize);

  // The model comes first, then its view, because ExportButtons and the list take references to
  // both.
  results_ = new ResultModel(this);
  shown_ = new ResultView(*results_, this);
  RunTarget& target = *this;
  controller_ = std::make_unique<RunController>(target, dialogs_);
  exports_ = std::make_unique<ExportButtons>(*this, *results_, *shown_, dialogs_);
  exports_->SetNameStem([this] { return NameStem(); });
  exports_->SetFolder(memory_.ExportFolder());
  MakeResultsList();
  MakeControls();
  MakeListTools();
  ConnectButtons();
  // Applied last, because it writes into the controls MakeControls made and replaces the default
  // keyword text.
  if (const std::optional<WindowInputs> inputs = memory_.Inputs()) ApplyInputs(*inputs);
}

MainWindow::~MainWindow() {
  // Done first, while the controls still hold what the user typed.
  RememberInputs();
  // The workers go first, while everything they might still reach exists.
  restorer_.reset();
  controller_.reset();
  exports_.reset();
  // A window that goes away has ended normally: its journal is not needed.
  collection_ = {};
  journal_.EndNormally();
}

void MainWindow::MakeResultsList() {
  超级列表框1 = new QTableView(this);
  超级列表框1->setObjectName(u"超级列表框1"_s);
  超级列表框1->setGeometry(kListPlace);
  超级列表框1->setModel(shown_);
  超级列表框1->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several rows at once, for copying and deleting.
  超级列表框1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  超级列表框1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  超级列表框1->setShowGrid(true);
  超级列表框1->setWordWrap(false);
  超级列表框1->setCornerButtonEnabled(false);
  QPalette palette = 超级列表框1->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  超级列表框1->setPalette(palette);

  // Report view: no row header; every row the same height, so a list of
  // hundreds of thousands of rows never measures its rows.
  QHeaderView* rowsHeader = 超级列表框1->verticalHeader();
  rowsHeader->hide();
  rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
  // The row height is the font's height plus 6 pixels.
  rowsHeader->setDefaultSectionSize(fontMetrics().height() + 6);

  // A header section's click sorts the list by its column (again: the other
  // way round); sections can be dragged into another order, which moves only
  // what is shown: the model's columns, which the exports read, stay in
  // ResultRow order. The list starts in the order its rows came.
  QHeaderView* header = 超级列表框1->horizontalHeader();
  // A section of -1 means no column is sorted when the list starts.
  header->setSortIndicator(-1, Qt::AscendingOrder);
  header->setSortIndicatorShown(true);
  超级列表框1->setSortingEnabled(true);
  header->setSectionsClickable(true);
  header->setSectionsMovable(true);
  header->setHighlightSections(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setStretchLastSection(false);
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (int column = 0; column < static_cast<int>(kResultColumnCount); ++column) {
    超级列表框1->setColumnWidth(column, kColumnWidths[column]);
  }
  // Runs past 100,000 rows number them with six digits, which the designed
  // width cuts in the fonts at hand.
  超级列表框1->setColumnWidth(kColumnNumber, std::max(kColumnWidths[kColumnNumber],
                                                      CellWidthFor(*超级列表框1, u"999999"_s)));

  // Rows are only ever added at the end, by a run. The list follows the newest
  // while it is scrolled to the bottom; scrolled up, it stays where the user
  // put it, so earlier rows can be read while a run goes on.
  connect(shown_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
    const QScrollBar* bar = 超级列表框1->verticalScrollBar();
    // Decided before the insert, because once rows are in the maximum grows and the bar would no
    // longer be at the bottom.
    followNewRows_ = bar->value() >= bar->maximum();
  });
  connect(shown_, &QAbstractItemModel::rowsInserted, this, [this] {
    if (followNewRows_) 超级列表框1->scrollToBottom();
  });
  // Around each new order the selection is held as stored rows, because shown places change while
  // stored rows do not.
  connect(shown_, &ResultView::orderAboutToChange, this, &MainWindow::KeepSelection);
  connect(shown_, &ResultView::orderChanged, this, &MainWindow::RestoreSelection);
}

void MainWindow::MakeListTools() {
  编辑框_搜索 = new QLineEdit(this);
  编辑框_搜索->setObjectName(u"编辑框_搜索"_s);
  编辑框_搜索->setGeometry(kSearchPlace);
  编辑框_搜索->setPlaceholderText(u"搜索店名、电话、地址"_s);
  编辑框_搜索->setClearButtonEnabled(true);
  标签_筛选 = MakeLabel(this, u"标签_筛选"_s, {}, kListCountPlace);
  ShowListCount();
  // Each keystroke goes to SetSearch, and Enter asks for the search at once.
  connect(编辑框_搜索, &QLineEdit::textChanged, shown_, &ResultView::SetSearch);
  connect(编辑框_搜索, &QLineEdit::returnPressed, shown_, &ResultView::SearchNow);
  connect(shown_, &QAbstractItemModel::rowsInserted, this, &MainWindow::ShowListCount);
  connect(shown_, &QAbstractItemModel::rowsRemoved, this, &MainWindow::ShowListCount);
  connect(shown_, &QAbstractItemModel::modelReset, this, &MainWindow::ShowListCount);
  connect(shown_, &ResultView::workingChanged, this, &MainWindow::ShowListCount);

  // The search shortcut belongs to the window, so it works from any control in it.
  auto* find = new QAction(u"搜索"_s, this);
  find->setObjectName(u"动作_搜索"_s);
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, this, [this] {
    编辑框_搜索->setFocus(Qt::ShortcutFocusReason);
    编辑框_搜索->selectAll();
  });
  addAction(find);

  // The list's own menu (right click) and shortcuts, while it has the focus.
  auto action = [this](const QString& name, const QString& text, const QKeySequence& keys,
                       void (MainWindow::*act)()) {
    auto* made = new QAction(text, 超级列表框1);
    made->setObjectName(name);
    made->setShortcut(keys);
    // Limited to the list, so that Copy and Delete in the text boxes keep their usual meaning.
    // They start disabled because nothing is selected yet.
    made->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    made->setEnabled(false);
    connect(made, &QAction::triggered, this, act);
    超级列表框1->addAction(made);
    return made;
  };
  动作_复制电话 =
      action(u"动作_复制电话"_s, u"复制电话"_s, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
             &MainWindow::CopyTelephones);
  动作_复制所选行 = action(u"动作_复制所选行"_s, u"复制所选行"_s, QKeySequence::Copy,
                           &MainWindow::CopySelectedRows);
  动作_删除所选行 = action(u"动作_删除所选行"_s, u"删除所选行"_s, QKeySequence::Delete,
                           &MainWindow::DeleteSelectedRows);
  超级列表框1->setContextMenuPolicy(Qt::ActionsContextMenu);
  // All three actions follow whether any row is selected.
  connect(超级列表框1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const bool any = 超级列表框1->selectionModel()->hasSelection();
    for (QAction* act : {动作_复制电话, 动作_复制所选行, 动作_删除所选行}) act->setEnabled(any);
  });
}

void MainWindow::MakeControls() {
  分组框4 = MakeGroupBox(this, u"分组框4"_s, u"平台选择"_s, QRect(875, 8, 328, 56));
  单选框_百度平台 =
      MakeRadioButton(分组框4, u"单选框_百度平台"_s, u"百度平台"_s, QRect(13, 22, 80, 24), true);
  单选框_高德平台 =
      MakeRadioButton(分组框4, u"单选框_高德平台"_s, u"高德平台"_s, QRect(234, 22, 80, 24), false);

  分组框1 = MakeGroupBox(this, u"分组框1"_s, u"城市添加"_s, QRect(875, 75, 328, 144));
  编辑框_城市名称 = MakeMultiLineBox(分组框1, u"编辑框_城市名称"_s, QRect(8, 17, 210, 120),
                                     Qt::ScrollBarAlwaysOn);
  按钮_添加城市 = MakeButton(分组框1, u"按钮_添加城市"_s, u"添加城市"_s, QRect(229, 15, 88, 32));
  按钮_清空城市 = MakeButton(分组框1, u"按钮_清空城市"_s, u"清空城市"_s, QRect(229, 96, 88, 32));
  按钮_载入方案 = MakeButton(分组框1, u"按钮_载入方案"_s, u"载入方案"_s, QRect(229, 56, 88, 32));

  分组框2 = MakeGroupBox(this, u"分组框2"_s, u"关键词添加"_s, QRect(875, 225, 328, 144));
  编辑框_商家信息 = MakeMultiLineBox(分组框2, u"编辑框_商家信息"_s, QRect(9, 17, 210, 119),
                                     Qt::ScrollBarAlwaysOn);
  // These two keywords stay only until ApplyInputs or a loaded set replaces them.
  编辑框_商家信息->setPlainText(u"超市\n酒店\n"_s);
  按钮_清空关键词 =
      MakeButton(分组框2, u"按钮_清空关键词"_s, u"清空关键词"_s, QRect(230, 49, 88, 32));
  按钮_保存方案 = MakeButton(分组框2, u"按钮_保存方案"_s, u"保存方案"_s, QRect(230, 96, 88, 32));

  分组框3 = MakeGroupBox(this, u"分组框3"_s, u"采集设置"_s, QRect(875, 376, 328, 288));
  按钮_开始挖掘 = MakeButton(分组框3, u"按钮_开始挖掘"_s, u"开始采集"_s, QRect(11, 23, 80, 28));
  按钮_停止挖掘 = MakeButton(分组框3, u"按钮_停止挖掘"_s, u"停止采集"_s, QRect(11, 71, 80, 28));
  按钮_清空 = MakeButton(分组框3, u"按钮_清空"_s, u"清空数据"_s, QRect(11, 121, 80, 28));
  按钮_导出VCF = MakeButton(分组框3, u"按钮_导出VCF"_s, u"导出VCF"_s, QRect(119, 23, 80, 28));
  按钮_导出txt = MakeButton(分组框3, u"按钮_导出txt"_s, u"导出txt"_s, QRect(119, 72, 80, 28));
  按钮_导出Excel =
      MakeButton(分组框3, u"按钮_导出Excel"_s, u"导出Excel"_s, QRect(119, 121, 80, 28));
  按钮_导出txt1 = MakeButton(分组框3, u"按钮_导出txt1"_s, u"导出手机号"_s, QRect(227, 23, 80, 28));
  选择框_过滤重复数据 = MakeCheckBox(分组框3, u"选择框_过滤重复数据"_s, u"过滤重复数据"_s,
                                     QRect(222, 75, 98, 24), false);
  选择框_过滤座机 = MakeCheckBox(分组框3, u"选择框_过滤座机"_s, u"过滤座机号码"_s,
                                 QRect(222, 123, 98, 24), false);
  标签1 = MakeLabel(分组框3, u"标签1"_s, u"正在采集第："_s, QRect(5, 180, 63, 24));
  编辑框_成功查询 =
      MakeLineBox(分组框3, u"编辑框_成功查询"_s, QRect(76, 180, 80, 26), QColor(255, 0, 0));
  标签2 = MakeLabel(分组框3, u"标签2"_s, u"当前关键词："_s, QRect(165, 178, 65, 24));
  编辑框_关键词 =
      MakeLineBox(分组框3, u"编辑框_关键词"_s, QRect(237, 177, 80, 26), QColor(0, 255, 0));
  按钮_官方网站 = MakeButton(分组框3, u"按钮_官方网站"_s, u"官方网站"_s, QRect(13, 240, 80, 32));

  标签_状态 = MakeLabel(this, u"标签_状态"_s, {}, kStatusPlace);
  标签_状态->setTextFormat(Qt::PlainText);
  // A long run status takes a second line rather than lose its end.
  标签_状态->setWordWrap(true);
  // Links appear only in ShowExported's text, and they name "file" or "folder".
  connect(标签_状态, &QLabel::linkActivated, this, &MainWindow::OpenExportLink);
  settingsButton = MakeButton(this, u"settingsButton"_s, u"采集设置"_s, kSettingsPlace);
  按钮_继续采集 = MakeButton(this, u"按钮_继续采集"_s, u"继续采集"_s, kContinuePlace);
  // Enabled by UpdateRunButtons once a collection can continue.
  按钮_继续采集->setEnabled(false);
  按钮_失败页面 = MakeButton(this, u"按钮_失败页面"_s, u"失败页面"_s, kFailuresPlace);
  // Enabled by RunEnded when a run left failed pages.
  按钮_失败页面->setEnabled(false);
  按钮_导出地图文件 = MakeButton(this, u"按钮_导出地图文件"_s, u"导出地图文件"_s, kMapFilePlace);
}

void MainWindow::ConnectButtons() {
  connect(按钮_开始挖掘, &QPushButton::clicked, this, &MainWindow::Start);
  connect(按钮_停止挖掘, &QPushButton::clicked, this, &MainWindow::Stop);
  connect(按钮_清空, &QPushButton::clicked, this, &MainWindow::Clear);
  connect(按钮_继续采集, &QPushButton::clicked, this, &MainWindow::Continue);
  connect(按钮_失败页面, &QPushButton::clicked, this, &MainWindow::ShowFailedPages);
  connect(controller_.get(), &RunController::RunEnded, this, &MainWindow::RunEnded);
  connect(exports_.get(), &ExportButtons::exported, this, [this](const ExportDone& done) {
    // Rows of a list cleared since the export began are not the list's now.
    if (done.epoch == results_->epoch()) {
      if (done.selection) {
        results_->MarkExported(*done.selection);
      } else {
        results_->MarkExported(static_cast<size_t>(done.listRows));
      }
    }
    ShowExported(done);
  });
  // The folder is remembered as soon as it is chosen, for the next session as well.
  connect(exports_.get(), &ExportButtons::folderChosen, this,
          [this](const QString& folder) { memory_.KeepExportFolder(folder); });
  connect(按钮_保存方案, &QPushButton::clicked, this, &MainWindow::SaveSet);
  connect(按钮_载入方案, &QPushButton::clicked, this, &MainWindow::LoadSet);
  connect(按钮_清空关键词, &QPushButton::clicked, 编辑框_商家信息, &QPlainTextEdit::clear);
  connect(按钮_清空城市, &QPushButton::clicked, 编辑框_城市名称, &QPlainTextEdit::clear);
  connect(按钮_添加城市, &QPushButton::clicked, this, &MainWindow::OpenCityPicker);
  connect(settingsButton, &QPushButton::clicked, this, &MainWindow::OpenRunSettings);
  connect(按钮_官方网站, &QPushButton::clicked, this, &MainWindow::OpenProductSite);
  connect(按钮_导出txt, &QPushButton::clicked, this, [this] { exports_->Run(ExportKind::kText); });
  connect(按钮_导出txt1, &QPushButton::clicked, this,
          [this] { exports_->Run(ExportKind::kTelephones); });
  connect(按钮_导出VCF, &QPushButton::clicked, this,
          [this] { exports_->Run(ExportKind::kContactCards); });
  connect(按钮_导出Excel, &QPushButton::clicked, this,
          [this] { exports_->Run(ExportKind::kSpreadsheet); });
  connect(按钮_导出地图文件, &QPushButton::clicked, this,
          [this] { exports_->Run(ExportKind::kMapFile); });
  connect(exports_.get(), &ExportButtons::runningChanged, this, &MainWindow::ShowExportRunning);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // For example, a window 100 pixels wider than the design leaves dx at 100. The list becomes 963
  // wide and the panels move to x 975.
  const int dx = width() - kDesignSize.width();
  const int dy = height() - kDesignSize.height();
  超级列表框1->resize(std::max(0, kListPlace.width() + dx), std::max(0, kListPlace.height() + dy));
  for (QGroupBox* group : {分组框4, 分组框1, 分组框2, 分组框3}) {
    // Group boxes keep their heights and their y, moving right only.
    group->move(875 + dx, group->y());
  }
  编辑框_搜索->move(kSearchPlace.topLeft() + QPoint(0, dy));
  标签_筛选->move(kListCountPlace.topLeft() + QPoint(0, dy));
  // The status label keeps its left edge and grows by dx, so its right end stays beside the
  // buttons.
  标签_状态->setGeometry(kStatusPlace.translated(0, dy).adjusted(0, 0, dx, 0));
  settingsButton->move(kSettingsPlace.topLeft() + QPoint(dx, dy));
  按钮_继续采集->move(kContinuePlace.topLeft() + QPoint(dx, dy));
  按钮_失败页面->move(kFailuresPlace.topLeft() + QPoint(dx, dy));
  按钮_导出地图文件->move(kMapFilePlace.topLeft() + QPoint(dx, dy));
}

void MainWindow::ShowExportRunning(bool running) {
  for (QPushButton* button :
       {按钮_导出txt, 按钮_导出txt1, 按钮_导出VCF, 按钮_导出Excel, 按钮_导出地图文件}) {
    // The buttons stay disabled for the whole export, so no second export can start.
    button->setEnabled(!running);
  }
}

void MainWindow::setVisible(bool visible) {
  // The rows of an earlier session are offered before the window is shown, so
  // nothing can be typed, started or cleared while the question is open, and
  // no window can hide the question.
  if (visible && !restoreOffered_) {
    restoreOffered_ = true;
    // When a question was asked, the window stays hidden. The answer's show() comes back here with
    // restoreOffered_ already set.
    if (OfferRestore()) return;
  }
  QWidget::setVisible(visible);
}

qsizetype MainWindow::Unexported() const {
  // Rows still on their way from a restore count too, so a close or Clear during the restore asks
  // first.
  return results_->UnexportedCount() + static_cast<qsizetype>(restoreComing_);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  const qsizetype unexported = Unexported();
  if (unexported > 0 && !closeConfirmed_) {
    event->ignore();
    // A close repeated while the question is open is ignored, so it is never asked twice.
    if (closeAsked_) return;
    closeAsked_ = true;
    dialogs_.Ask({.caption = QStringView(kDefaultCaption).toString(),
                  .text = u"还有 "_s + Count(unexported) + u" 条数据未导出，确定退出吗？"_s,
                  .owner = this},
                 [this, guard = QPointer<MainWindow>(this)](Answer answer) {
                   if (!guard) return;
                   closeAsked_ = false;
                   if (answer != Answer::kYes) return;
                   // Set before close(), so that the second closeEvent passes the check and goes
                   // on to stop the run.
                   closeConfirmed_ = true;
                   close();
                 });
    return;
  }
  // The run is stopped before the window accepts the close.
  controller_->Stop();
  QWidget::closeEvent(event);
}

void MainWindow::Start() {
  // One radio button is always checked; a second run never starts beside one
  // that is going (the controller refuses it).
  const MapService service = 单选框_高德平台->isChecked() ? MapService::kAmap : MapService::kBaidu;
  if (busyWithJournal() || controller_->IsRunning()) return;
  // The inputs are kept even when the program has no collect function or the start is refused
  // later.
  RememberInputs();
  if (!collect_) return;
  // City and keyword lines are converted to system text with CR LF breaks, then split into lines.
  CollectionSetup setup{.platform = std::string(PlatformName(service)),
                        .cityLines = SplitLines(ToSystemLines(CityText())),
                        .keywords = SplitLines(ToSystemLines(KeywordText())),
                        .mobileOnly = LandlineFilter(),
                        .dedupe = DuplicateFilter()};
  std::optional<RunHooks> hooks = HooksOfRunSettings();
  if (!hooks) return;
  // Copied because setup is moved into the lambda, and the order in which a call's arguments are
  // evaluated is unspecified.
  const std::vector<std::string> cityLines = setup.cityLines;
  CheckCitiesThen(service, cityLines, [this, setup = std::move(setup), hooks = *hooks] {
    std::shared_ptr<CollectionSession> session;
    runNotice_.clear();
    // When the journal cannot open a collection, runNotice_ carries the reason into every status
    // line of the run.
    if (journal_.enabled() || journal_.failed()) {
      SessionOpening opening = journal_.NewCollection(setup);
      session = std::move(opening.session);
      // The run goes on without a journal, and the user is told so while it runs.
      if (!session) {
        runNotice_ = u"本次采集未能记录："_s + QString::fromStdString(opening.status.message());
      }
    }
    // Without a journal, the run still gets a session, one that keeps nothing.
    if (!session) session = CollectionSession::Unkept(setup);
    StartCollection(std::move(session), CollectionSession::Inputs::kWindow, hooks);
  });
}

void MainWindow::Continue() {
  if (!collect_ || !collection_.session || !collection_.session->CanContinue() ||
      collection_.running || controller_->IsRunning() || busyWithJournal()) {
    return;
  }
  std::optional<RunHooks> hooks = HooksOfRunSettings();
  if (!hooks) return;
  std::shared_ptr<CollectionSession> session = collection_.session;
  CheckCitiesThen(session->service(), session->setup().cityLines, [this, session, hooks = *hooks] {
    // The city question may be answered after a Clear, a restore or another start. Only the same
    // idle session continues.
    if (collection_.session != session || collection_.running) return;
    runNotice_.clear();
    StartCollection(session, CollectionSession::Inputs::kStored, hooks);
  });
}

void MainWindow::CheckCitiesThen(MapService service, const std::vector<std::string>& cityLines,
                                 std::function<void()> start) {
  const CityPlan plan = PlanCities(service, cityLines);
  QString listed;
  for (const BadCityLine& bad : plan.bad) {
    listed += u"\n"_s + FromSystemText(bad.line) + u"（"_s + FromSystemText(bad.chinese) + u"）"_s;
  }
  const QString caption = QStringView(kDefaultCaption).toString();
  // With no searchable line, only a warning is shown. It lists the bad lines when there are any.
  if (plan.searched() == 0) {
    dialogs_.Inform(caption,
                    plan.bad.empty() ? u"没有可以采集的城市行，请先添加城市。"_s
                                     : u"没有可以采集的城市行："_s + listed,
                    BoxIcon::kWarning, {});
    return;
  }
  if (plan.bad.empty()) {
    start();
    return;
  }
  dialogs_.Ask(
      {.caption = caption,
       .text = u"以下城市行无法采集："_s + listed + u"\n（共 "_s +
               Count(static_cast<int64_t>(plan.bad.size())) + u" 行）。跳过这些行继续采集吗？"_s,
       .owner = this,
       .noDefault = false},
      [this, start = std::move(start), guard = QPointer<MainWindow>(this)](Answer answer) {
        if (!guard || answer != Answer::kYes) return;
        // The question may be answered after a run or restore has begun, so it is checked again.
        if (busyWithJournal() || controller_->IsRunning()) return;
        start();
      });
}

std::optional<RunHooks> MainWindow::HooksOfRunSettings() {
  // Each run starts from the settings' hooks and then applies the current run options.
  RunHooks hooks{.settings = settings_.run};
  // The proxy lines were checked when 采集设置 took them; lines a settings
  // file edited by hand holds since are said here, before anything is made
  // for the run.
  if (std::string error; !ApplyRunOptions(runOptions_, hooks, &error)) {
    dialogs_.Inform(u"采集设置"_s, QString::fromStdString(error), BoxIcon::kWarning, {});
    return std::nullopt;
  }
  return hooks;
}

void MainWindow::StartCollection(std::shared_ptr<CollectionSession> session,
                                 CollectionSession::Inputs inputs, RunHooks hooks) {
  const uint64_t generation = controller_->Start(
      [collect = collect_, session, hooks, inputs](RunWindow& window, RunObserver& observer,
                                                   std::stop_token stop) mutable {
        hooks.observer = &observer;
        return session->Run(collect, window, hooks, std::move(stop), inputs);
      });
  // A generation of 0 means the controller refused to start.
  if (generation == 0) return;
  const bool continued = inputs == CollectionSession::Inputs::kStored;
  // The window's collection from here on is this run's; rows a stopped run of
  // another one still sends are dropped by the controller.
  collection_ = Collection{.session = std::move(session),
                           .generation = generation,
                           .running = true,
                           .rowsShown = continued ? collection_.rowsShown : 0};
  // Failed pages belong to the run that is starting now.
  failedPages_.clear();
  按钮_失败页面->setEnabled(false);
  if (!runNotice_.isEmpty()) {
    ShowStatus(runNotice_);
  } else {
    ShowStatus(continued ? u"继续采集……"_s : u"开始采集……"_s);
  }
  UpdateRunButtons();
}

QString MainWindow::EndText(RunEnd end, const RunSummary& summary) const {
  const QString rows = u"本次 "_s + Count(summary.tally.rows) + u" 条"_s;
  QString text;
  switch (end) {
    case RunEnd::kFinished:
      // For example, 3 failed out of 10 asked gives the shorter text with "3 页失败". Only when every
      // asked page failed does EndingText explain the failure.
      if (summary.tally.failedPages == 0) {
        text = u"采集完成："_s + rows;
      } else if (summary.tally.failedPages == summary.tally.pagesAsked) {
        text = FromSystemText(EndingText(summary.tally, summary.failedPages, false));
      } else {
        text = u"采集结束："_s + rows + u"，"_s + Count(summary.tally.failedPages) + u" 页失败"_s;
      }
      break;
    case RunEnd::kStopped:
      text = u"已停止："_s + rows;
      break;
    case RunEnd::kDeclined:
      text = u"访问过快，已停止："_s + rows;
      break;
    case RunEnd::kFailed:
      text = u"采集失败："_s + QString::fromStdString(summary.error);
      break;
  }
  // The run's notices follow, each after a wide space.
  for (const std::string& notice : summary.notices) text += u"　"_s + FromSystemText(notice);
  return text;
}

void MainWindow::RunEnded(RunEnd end, uint64_t generation) {
  const RunSummary& summary = controller_->lastSummary();
  const bool ours = generation == collection_.generation;
  // The failure box is shown only for the window's own run. A replaced run's failure is not
  // reported.
  if (end == RunEnd::kFailed && ours) {
    dialogs_.Inform(QStringView(kDefaultCaption).toString(),
                    u"采集失败："_s + QString::fromStdString(summary.error), BoxIcon::kWarning, {});
  }
  // A run of a collection the window has moved on from (a Start right after a
  // Stop) ends without touching the window's collection.
  if (!ours || !collection_.session) return;
  collection_.running = false;
  // The order matters: rows still in the journal reach the list first, then deletions are stored,
  // then the end is recorded.
  TakeJournalledRows();
  QString text = EndText(end, summary);
  if (const QString failed = KeepDeletions(); !failed.isEmpty()) text += u"；"_s + failed;
  if (const StoreStatus kept = collection_.session->RecordEnd(end); !kept.ok()) {
    text += u"；未能记录结束情况："_s + QString::fromStdString(kept.message());
  }
  // Kept until the next run starts or the collection is forgotten.
  failedPages_ = summary.failedPages;
  按钮_失败页面->setEnabled(!failedPages_.empty());
  if (collection_.session->CanContinue()) {
    text += u"（可继续采集）"_s;
    // 继续采集 searches the collection's own setup: the boxes show it.
    if (!collection_.forgetAfterRun) ShowInputs(collection_.session->setup());
  }
  if (!runNotice_.isEmpty()) text = runNotice_ + u"　"_s + text;
  ShowStatus(text);
  // A list cleared during the run lets go of its collection only now that the run has ended.
  if (collection_.forgetAfterRun) ForgetCollection();
  UpdateRunButtons();
}

void MainWindow::TakeJournalledRows() {
  // A Stop that came between a page's commit and its rows reaching the list
  // would otherwise leave them only in the journal.
  CollectionSession& session = *collection_.session;
  // The read starts at rowsShown. For example, with 100 rows in the list, 105 in the session and
  // rowsShown at 100, five rows are read and take places 100 to 104.
  if (session.RowCount() <= collection_.rowsShown) return;
  std::vector<ResultRow> rows;
  StoredRows deleted;
  const auto first = static_cast<uint32_t>(results_->size());
  const StoreStatus read = session.ReadKeptRows(
      [&](KeptRow&& row) {
        if (row.deleted) deleted.push_back(first + static_cast<uint32_t>(rows.size()));
        rows.push_back(std::move(row.cells));
      },
      collection_.rowsShown);
  collection_.rowsShown += static_cast<int64_t>(rows.size());
  results_->AppendRows(std::move(rows));
  // Deleted after the append, because the places refer to the rows just appended.
  results_->Delete(deleted);
  results_->ShowAppendedRows();
  // Rows that were read stay in the list even when the read ends with an error.
  if (!read.ok()) {
    dialogs_.Inform(QStringView(kDefaultCaption).toString(),
                    u"采集记录读取失败："_s + QString::fromStdString(read.message()),
                    BoxIcon::kWarning, {});
  }
}

void MainWindow::UpdateRunButtons() {
  const bool free = !busyWithJournal();
  按钮_开始挖掘->setEnabled(free);
  按钮_清空->setEnabled(free);
  // Continue needs an idle session that can continue, and no run from the controller.
  按钮_继续采集->setEnabled(free && collection_.session && collection_.session->CanContinue() &&
                            !collection_.running && !controller_->IsRunning());
}

void MainWindow::Stop() {
  controller_->Stop();
  // Shows the pending progress texts at once instead of waiting for the timer. The count box is
  // then cleared.
  progress_.RunNow();
  编辑框_成功查询->clear();
}

void MainWindow::Clear() {
  if (busyWithJournal()) return;
  const qsizetype unexported = Unexported();
  // With nothing left unexported, the list is cleared without a question.
  if (unexported <= 0) {
    ClearNow();
    return;
  }
  dialogs_.Ask({.caption = QStringView(kDefaultCaption).toString(),
                .text = u"还有 "_s + Count(unexported) + u" 条数据未导出，确定清空吗？"_s,
                .owner = this},
               [this, guard = QPointer<MainWindow>(this)](Answer answer) {
                 // Restores or runs that began while the question was open are checked again here.
                 if (guard && answer == Answer::kYes && !busyWithJournal()) ClearNow();
               });
}

void MainWindow::ClearNow() {
  results_->Clear();
  // The list's rows are gone, and so is the collection they came from; a
  // run still going keeps its store until it ends.
  if (collection_.running) {
    collection_.forgetAfterRun = true;
    // The journal forgets this collection now. The window lets go of it when the run ends.
    journal_.Forget(collection_.session->path());
    return;
  }
  ForgetCollection();
  UpdateRunButtons();
}

void MainWindow::ForgetCollection() {
  // Resets everything, including generation, so a later RunEnded of this run no longer counts as
  // the window's.
  collection_ = {};
  journal_.Forget();
  failedPages_.clear();
  按钮_失败页面->setEnabled(false);
}

bool MainWindow::OfferRestore() {
  // Returning false lets setVisible show the window straight away.
  if (!journal_.enabled()) return false;
  const SessionJournal::Abandoned abandoned = journal_.FindAbandoned();
  if (abandoned.folders.isEmpty()) return false;
  if (!abandoned.unreadable.empty()) {
    ShowStatus(u"有 "_s + Count(static_cast<int64_t>(abandoned.unreadable.size())) +
               u" 个采集记录无法读取，已保留在 "_s + journal_.root());
  }
  if (abandoned.rows == 0) {
    // Nothing to offer: collections without rows go, unreadable ones stay.
    journal_.Remove(abandoned);
    return false;
  }
  // While the question is open, the run buttons follow askingRestore_ through UpdateRunButtons.
  askingRestore_ = true;
  UpdateRunButtons();
  dialogs_.Ask({.caption = QStringView(kDefaultCaption).toString(),
                .text = u"发现上次未正常退出时的 "_s + Count(abandoned.rows) +
                        u" 条数据，是否恢复？（选择\"否\"将删除这些数据）"_s,
                .owner = this,
                .noDefault = false},
               [this, abandoned, guard = QPointer<MainWindow>(this)](Answer answer) {
                 if (!guard) return;
                 askingRestore_ = false;
                 switch (answer) {
                   case Answer::kYes:
                     // Adopt returns the collections it could move, and the offered count lets
                     // Restore report the rest.
                     Restore(journal_.Adopt(abandoned), abandoned.collections.size());
                     // Rows count as coming only when a restorer was actually made.
                     restoreComing_ = restorer_ ? abandoned.rows : 0;
                     break;
                   case Answer::kNo:
                     journal_.Remove(abandoned);
                     break;
                   case Answer::kDismissed:
                     // Neither: the rows stay, and the next start asks again.
                     journal_.Release(abandoned);
                     break;
                 }
                 UpdateRunButtons();
                 // The window was held back in setVisible, and it appears only now.
                 show();
               });
  return true;
}

void MainWindow::Restore(const std::vector<std::filesystem::path>& collections, size_t offered) {
  // Nothing is restored while a run goes on or another restore is in progress.
  if (controller_->IsRunning() || restorer_) return;
  // Read on a thread of its own; the list shows the rows as their batches come.
  restorer_ = std::make_unique<JournalRestorer>(
      [this](std::vector<KeptRow> kept) {
        // Rows the user deleted keep their places, so that every row is where
        // its collection has it, and go from the list at once.
        std::vector<ResultRow> rows;
        rows.reserve(kept.size());
        StoredRows deleted;
        const auto first = static_cast<uint32_t>(results_->size());
        for (KeptRow& row : kept) {
          if (row.deleted) deleted.push_back(first + static_cast<uint32_t>(rows.size()));
          rows.push_back(std::move(row.cells));
        }
        const auto live = static_cast<int64_t>(rows.size() - deleted.size());
        // For example, 1,000 coming and a batch of 300 with 20 deleted leaves 720. The count never
        // goes below 0.
        restoreComing_ = std::max<int64_t>(0, restoreComing_ - live);
        results_->AppendRows(std::move(rows));
        results_->Delete(deleted);
      },
      [this, left = offered - collections.size()] {
        // EndRestore lets the restorer go, and with it this function.
        const size_t unmoved = left;
        EndRestore();
        if (unmoved > 0) {
          // Appended to the restore's own status text, which EndRestore has just set.
          ShowStatus(statusText_ + u"；"_s + Count(static_cast<int64_t>(unmoved)) +
                     u" 个采集记录未能移入，已保留在 "_s + journal_.root());
        }
      });
  UpdateRunButtons();
  ShowStatus(u"正在恢复数据……"_s);
  restorer_->Start(collections);
}

void MainWindow::EndRestore() {
  results_->ShowAppendedRows();
  restoreComing_ = 0;
  // The newest restored collection becomes the window's collection, so 继续采集 can go on with it.
  std::unique_ptr<CollectionStore> newest = restorer_->TakeNewest();
  if (newest) {
    SessionOpening opening = CollectionSession::Adopt(std::move(newest), restorer_->newestPath());
    collection_ =
        Collection{.session = std::move(opening.session), .rowsShown = restorer_->newestRows()};
  }
  QString text = u"已恢复 "_s + Count(restorer_->restoredRows()) + u" 条数据"_s;
  if (collection_.session) {
    // What 继续采集 would search, and what the rows were collected for.
    ShowInputs(collection_.session->setup());
    if (collection_.session->CanContinue()) text += u"（可继续采集）"_s;
  }
  for (const std::string& failure : restorer_->failures()) {
    text += u"；未能读取："_s + QString::fromStdString(failure);
  }
  ShowStatus(text);
  // Called from the restorer itself: it goes once the call has returned.
  restorer_.release()->deleteLater();
  UpdateRunButtons();
}

void MainWindow::ShowFailedPages() {
  // Nothing is shown when no page failed.
  if (failedPages_.empty()) return;
  QString text = u"以下页面没有取得数据（可继续采集）：\n"_s;
  for (size_t i = 0; i < failedPages_.size() && i < kFailedPagesListed; ++i) {
    const FailedPage& page = failedPages_[i];
    text += FromSystemText(page.cityLine) + u"  "_s + FromSystemText(page.keyword) + u"  第 "_s +
            QString::number(page.page) + u" 页  "_s + FromSystemText(ChineseReason(page.reason));
    // The proxy as shown never holds its password.
    if (!page.lane.empty()) text += u"（代理 "_s + FromSystemText(page.lane) + u"）"_s;
    text += u"\n"_s;
  }
  if (failedPages_.size() > kFailedPagesListed) {
    text += u"……另有 "_s + QString::number(failedPages_.size() - kFailedPagesListed) + u" 页"_s;
  }
  dialogs_.Inform(u"失败页面"_s, text, BoxIcon::kWarning, {});
}

void MainWindow::OpenCityPicker() {
  // Only one picker at a time: an open one is brought back to the front instead.
  if (picker_ != nullptr) {
    if (picker_->isMinimized()) picker_->showNormal();
    picker_->raise();
    picker_->activateWindow();
    return;
  }
  picker_ = new CityPicker(编辑框_城市名称);
  picker_->show();
}

CityPicker* MainWindow::cityPicker() const { return picker_; }

void MainWindow::OpenRunSettings() {
  // Only one settings dialog at a time: an open one is raised instead.
  if (settingsDialog_ != nullptr) {
    settingsDialog_->raise();
    settingsDialog_->activateWindow();
    return;
  }
  settingsDialog_ = new RunSettingsDialog(runOptions_, this);
  settingsDialog_->setAttribute(Qt::WA_DeleteOnClose);
  connect(settingsDialog_, &QDialog::accepted, this, [this, dialog = settingsDialog_] {
    if (dialog == nullptr) return;
    // The new options are kept at once. A run already going keeps the hooks it started with, as
    // the status says.
    runOptions_ = dialog->options();
    memory_.KeepRunOptions(runOptions_);
    ShowStatus(controller_->IsRunning() ? u"已保存采集设置，下次开始或继续采集时生效"_s
                                        : u"已保存采集设置"_s);
  });
  // open() shows the dialog window-modal and returns at once. The accepted signal carries the
  // result.
  settingsDialog_->open();
}

RunSettingsDialog* MainWindow::runSettingsDialog() const { return settingsDialog_; }

void MainWindow::OpenProductSite() {
  dialogs_.OpenUrl(QUrl(QStringView(kProductSiteAddress).toString()));
}

QString MainWindow::CityText() const { return 编辑框_城市名称->toPlainText(); }
QString MainWindow::KeywordText() const { return 编辑框_商家信息->toPlainText(); }
bool MainWindow::LandlineFilter() const { return 选择框_过滤座机->isChecked(); }
bool MainWindow::DuplicateFilter() const { return 选择框_过滤重复数据->isChecked(); }

bool MainWindow::HasTelephone(std::string_view telephone) const {
  return results_->HasTelephone(telephone);
}

void MainWindow::ShowKeyword(const QString& keyword) {
  // Only the latest text waits here. Calls between two timer ticks replace each other, so the
  // window is not redrawn for each one.
  pendingKeyword_ = keyword;
  progress_.Request();
}

void MainWindow::ShowCount(const QString& countText) {
  pendingCount_ = countText;
  progress_.Request();
}

void MainWindow::ShowRunStatus(const RunStatus& status) {
  QString text = u"正在采集：城市 "_s + Count(static_cast<int64_t>(status.cityIndex) + 1) + u"/"_s +
                 Count(static_cast<int64_t>(status.cityCount)) + u" "_s + status.cityLine +
                 u"　关键词 "_s + status.keyword + u"　第 "_s + Count(status.page) +
                 u" 页　本次 "_s + Count(status.tally.rows) + u" 条　失败 "_s +
                 Count(status.tally.failedPages) + u" 页　重试 "_s + Count(status.tally.retries) +
                 u" 次"_s;
  if (!status.lanes.isEmpty()) text += u"　"_s + status.lanes;
  if (!status.note.isEmpty()) text += u"　"_s + status.note;
  if (!runNotice_.isEmpty()) text = runNotice_ + u"　"_s + text;
  pendingStatus_ = std::move(text);
  progress_.Request();
}

void MainWindow::ShowProgress() {
  // A text longer than its box shows its start: "120001条信息" must not read
  // as "20001条信息", which setText's cursor at the end would show.
  if (pendingKeyword_) {
    编辑框_关键词->setText(*std::exchange(pendingKeyword_, std::nullopt));
    编辑框_关键词->setCursorPosition(0);
  }
  if (pendingCount_) {
    编辑框_成功查询->setText(*std::exchange(pendingCount_, std::nullopt));
    编辑框_成功查询->setCursorPosition(0);
  }
  if (pendingStatus_) ShowStatus(*std::exchange(pendingStatus_, std::nullopt));
}

void MainWindow::AppendRows(std::vector<ResultRow> rows) {
  // Only the current run appends here; its rows are its collection's.
  if (collection_.running) collection_.rowsShown += static_cast<int64_t>(rows.size());
  results_->AppendRows(std::move(rows));
}

void MainWindow::ShowPending() {
  // Shows the appended rows and the pending texts together.
  results_->ShowAppendedRows();
  progress_.RunNow();
}

void MainWindow::ShowStatus(const QString& text) {
  statusText_ = text;
  // Reset to plain text, because ShowExported leaves the label as rich text. statusText_ keeps the
  // text for messages added to it later.
  标签_状态->setTextFormat(Qt::PlainText);
  标签_状态->setText(text);
}

void MainWindow::ShowExported(const ExportDone& done) {
  exportPath_ = done.path;
  statusText_ = u"已导出 "_s + Count(done.rows) + u" 条到 "_s + QDir::toNativeSeparators(done.path);
  标签_状态->setTextFormat(Qt::RichText);
  // The path is escaped, so that characters in it cannot turn into markup around the two links.
  标签_状态->setText(statusText_.toHtmlEscaped() +
                     u"　<a href=\"file\">打开文件</a>　<a href=\"folder\">打开所在文件夹</a>"_s);
}

void MainWindow::OpenExportLink(const QString& link) {
  if (exportPath_.isEmpty()) return;
  // "folder" opens the file's folder, and any other link opens the file itself.
  const QString path = link == u"folder"_s ? QFileInfo(exportPath_).absolutePath() : exportPath_;
  dialogs_.OpenUrl(QUrl::fromLocalFile(path));
}

StoredRows MainWindow::SelectedRows() const {
  // The ranges, not one index per row: a selection may hold a million rows.
  std::vector<int> places;
  for (const QItemSelectionRange& range : 超级列表框1->selectionModel()->selection()) {
    for (int row = range.top(); row <= range.bottom(); ++row) places.push_back(row);
  }
  // Sorted and made unique, so overlapping ranges count each row once. The rows come back in shown
  // order.
  std::sort(places.begin(), places.end());
  places.erase(std::unique(places.begin(), places.end()), places.end());
  StoredRows rows;
  rows.reserve(places.size());
  for (const int place : places) {
    // A place past the view's current rows is skipped.
    if (place < shown_->rowCount()) rows.push_back(shown_->StoredRow(place));
  }
  return rows;
}

void MainWindow::CopyTelephones() {
  const StoredRows rows = SelectedRows();
  if (rows.empty()) return;
  QStringList telephones;
  for (const uint32_t row : rows) {
    // One telephone per line, in shown order.
    telephones.push_back(FromSystemText(results_->Cell(static_cast<int>(row), kColumnTelephone)));
  }
  QGuiApplication::clipboard()->setText(telephones.join(u'\n'));
  if (rows.size() == 1) {
    ShowStatus(u"已复制电话 "_s + telephones.front());
  } else {
    ShowStatus(u"已复制 "_s + Count(static_cast<int64_t>(rows.size())) + u" 个电话"_s);
  }
}

void MainWindow::CopySelectedRows() {
  const StoredRows rows = SelectedRows();
  if (rows.empty()) return;
  // Tab-separated lines, as spreadsheets paste them into cells.
  QString text;
  for (const uint32_t row : rows) {
    for (size_t column = 0; column < kResultColumnCount; ++column) {
      if (column > 0) text += u'\t';
      AppendField(text, results_->Cell(static_cast<int>(row), static_cast<int>(column)));
    }
    text += u'\n';
  }
  QGuiApplication::clipboard()->setText(text);
  ShowStatus(u"已复制 "_s + Count(static_cast<int64_t>(rows.size())) + u" 行"_s);
}

void MainWindow::DeleteSelectedRows() {
  if (busyWithJournal()) {
    ShowStatus(u"正在恢复数据，恢复完成后才能删除"_s);
    return;
  }
  StoredRows rows = SelectedRows();
  if (rows.empty()) return;
  // Said before the rows move into the answer.
  const QString question = u"确定删除所选的 "_s + Count(static_cast<int64_t>(rows.size())) +
                           u" 条数据吗？删除后导出、恢复和继续采集都不再包含它们。"_s;
  dialogs_.Ask(
      {.caption = QStringView(kDefaultCaption).toString(), .text = question, .owner = this},
      [this, rows = std::move(rows), epoch = results_->epoch(),
       guard = QPointer<MainWindow>(this)](Answer answer) {
        if (!guard || answer != Answer::kYes || busyWithJournal()) return;
        // The list may have been cleared while the question was open.
        if (epoch != results_->epoch()) return;
        results_->Delete(rows);
        DeleteFromCollection(rows);
        QString text = u"已删除 "_s + Count(static_cast<int64_t>(rows.size())) + u" 条数据"_s;
        // While a run goes on, deletions wait, and RunEnded stores them.
        if (!collection_.running) {
          if (const QString failed = KeepDeletions(); !failed.isEmpty()) text += u"；"_s + failed;
        }
        ShowStatus(text);
      });
}

void MainWindow::DeleteFromCollection(const StoredRows& rows) {
  // The collection's rows are the list's last rowsShown, in its order.
  if (!collection_.session || !collection_.session->kept() || collection_.forgetAfterRun) return;
  // For example, with 150 rows in the list and rowsShown at 50, first is 100, so list row 120 is
  // collection row 20. Rows before first are not the collection's and are left out.
  const int64_t first = static_cast<int64_t>(results_->size()) - collection_.rowsShown;
  if (first < 0) return;
  for (const uint32_t row : rows) {
    if (static_cast<int64_t>(row) >= first) {
      collection_.pendingDeletions.push_back(static_cast<int64_t>(row) - first);
    }
  }
}

QString MainWindow::KeepDeletions() {
  if (!collection_.session || collection_.running || collection_.pendingDeletions.empty()) {
    return {};
  }
  // The pending list is emptied whether or not the store takes it. A failure comes back as text
  // for the status line.
  const StoreStatus kept =
      collection_.session->DeleteRows(std::exchange(collection_.pendingDeletions, {}));
  if (kept.ok()) return {};
  return u"未能在采集记录中删除："_s + QString::fromStdString(kept.message());
}

void MainWindow::KeepSelection() {
  keptSelection_.clear();
  keptCurrent_.reset();
  const QModelIndex current = 超级列表框1->currentIndex();
  if (current.isValid()) keptCurrent_ = shown_->StoredRow(current.row());
  size_t selected = 0;
  for (const QItemSelectionRange& range : 超级列表框1->selectionModel()->selection()) {
    selected += static_cast<size_t>(range.height());
  }
  // A selection larger than the limit is dropped, but the current row is still kept.
  if (selected <= kMostKeptSelection) keptSelection_ = SelectedRows();
}

void MainWindow::RestoreSelection() {
  StoredRows wanted = std::exchange(keptSelection_, {});
  const std::optional<uint32_t> current = std::exchange(keptCurrent_, std::nullopt);
  if (current) wanted.push_back(*current);
  if (wanted.empty()) return;
  std::vector<int> places = shown_->ShownPlaces(wanted);
  // The current row was added last, so its place is the last one returned.
  const int currentPlace = current ? places.back() : -1;
  if (current) places.pop_back();
  std::sort(places.begin(), places.end());
  QItemSelection selection;
  const int lastColumn = shown_->columnCount() - 1;
  for (size_t i = 0; i < places.size();) {
    // A negative place means a row the new order does not show, and it is skipped.
    if (places[i] < 0) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < places.size() && places[end] == places[end - 1] + 1) ++end;
    selection.select(shown_->index(places[i], 0), shown_->index(places[end - 1], lastColumn));
    i = end;
  }
  QItemSelectionModel* model = 超级列表框1->selectionModel();
  if (currentPlace >= 0) {
    // NoUpdate moves the current row without changing the selection, which the next line replaces
    // whole.
    model->setCurrentIndex(shown_->index(currentPlace, 0), QItemSelectionModel::NoUpdate);
    超级列表框1->scrollTo(shown_->index(currentPlace, 0));
  }
  model->select(selection, QItemSelectionModel::ClearAndSelect);
}

void MainWindow::ShowListCount() {
  // While the filter works, its count is not final, so none is shown.
  if (shown_->working()) {
    标签_筛选->setText(u"正在筛选……"_s);
  } else if (shown_->searching()) {
    标签_筛选->setText(u"找到 "_s + Count(shown_->rowCount()) + u" 条"_s);
  } else {
    标签_筛选->setText(u"共 "_s + Count(shown_->rowCount()) + u" 条"_s);
  }
}

void MainWindow::ShowInputs(const CollectionSetup& setup) {
  // Shows the collection's own setup, converted from system text.
  编辑框_城市名称->setPlainText(JoinedLines(setup.cityLines));
  编辑框_商家信息->setPlainText(JoinedLines(setup.keywords));
  (ServiceNamed(setup.platform) == MapService::kAmap ? 单选框_高德平台 : 单选框_百度平台)
      ->setChecked(true);
  选择框_过滤座机->setChecked(setup.mobileOnly);
  选择框_过滤重复数据->setChecked(setup.dedupe);
}

WindowInputs MainWindow::CurrentInputs() const {
  return {.platform = 单选框_高德平台->isChecked() ? u"amap"_s : u"baidu"_s,
          .cities = 编辑框_城市名称->toPlainText(),
          .keywords = 编辑框_商家信息->toPlainText(),
          .landlineFilter = 选择框_过滤座机->isChecked(),
          .duplicateFilter = 选择框_过滤重复数据->isChecked()};
}

void MainWindow::ApplyInputs(const WindowInputs& inputs) {
  (inputs.platform == u"amap"_s ? 单选框_高德平台 : 单选框_百度平台)->setChecked(true);
  编辑框_城市名称->setPlainText(inputs.cities);
  编辑框_商家信息->setPlainText(inputs.keywords);
  选择框_过滤座机->setChecked(inputs.landlineFilter);
  选择框_过滤重复数据->setChecked(inputs.duplicateFilter);
}

void MainWindow::RememberInputs() { memory_.KeepInputs(CurrentInputs()); }

QString MainWindow::NameStem() const {
  QStringList parts;
  const QStringList cities = FilledLines(编辑框_城市名称->toPlainText());
  // A city line's part before the first "|" names the file. A line starting with "|" gives an
  // empty part, which is dropped.
  if (!cities.isEmpty()) parts.push_back(FileNamePart(cities.front().section(u'|', 0, 0)));
  const QStringList keywords = FilledLines(编辑框_商家信息->toPlainText());
  if (!keywords.isEmpty()) parts.push_back(FileNamePart(keywords.front()));
  parts.removeAll(QString());
  if (parts.isEmpty()) parts.push_back(u"数据"_s);
  // For example, cities "杭州|西湖区" and keyword "咖啡" give "杭州_咖啡_" followed by the day as yyyyMMdd.
  parts.push_back(QDate::currentDate().toString(u"yyyyMMdd"_s));
  return parts.join(u'_');
}

void MainWindow::SaveSet() {
  const QString caption = u"保存方案"_s;
  if (sets_.folder().isEmpty()) {
    dialogs_.Inform(caption, u"没有保存方案的文件夹。"_s, BoxIcon::kWarning, {});
    return;
  }
  // Proposed: what the set searches, without the day.
  const QString proposed = NameStem().section(u'_', 0, -2);
  const std::optional<QString> typed = dialogs_.AskText(
      {.caption = caption, .label = u"方案名称："_s, .text = proposed, .owner = this});
  if (!typed) return;
  const QString name = typed->trimmed();
  if (name.isEmpty()) {
    dialogs_.Inform(caption, u"方案名称不能为空。"_s, BoxIcon::kWarning, {});
    return;
  }
  const InputSet set{.name = name,
                     .platform = CurrentInputs().platform,
                     .cityLines = FilledLines(编辑框_城市名称->toPlainText()),
                     .keywords = FilledLines(编辑框_商家信息->toPlainText())};
  // The save is shared by both paths: a new name saves at once, and an existing one saves only
  // after a Yes.
  auto save = [this, set, caption] {
    QString error;
    if (!sets_.Save(set, &error)) {
      dialogs_.Inform(caption, u"方案保存失败："_s + error, BoxIcon::kWarning, {});
      return;
    }
    ShowStatus(u"已保存方案“"_s + set.name + u"”"_s);
  };
  if (!sets_.Contains(name)) {
    save();
    return;
  }
  dialogs_.Ask(
      {.caption = caption, .text = u"方案“"_s + name + u"”已存在，替换吗？"_s, .owner = this},
      [save, guard = QPointer<MainWindow>(this)](Answer answer) {
        if (guard && answer == Answer::kYes) save();
      });
}

void MainWindow::LoadSet() {
  const QString caption = u"载入方案"_s;
  const QStringList names = sets_.Names();
  if (names.isEmpty()) {
    dialogs_.Inform(caption, u"还没有保存的方案。"_s, BoxIcon::kInformation, {});
    return;
  }
  const std::optional<QString> chosen =
      dialogs_.AskChoice({.caption = caption, .label = u"方案："_s, .items = names, .owner = this});
  if (!chosen) return;
  const std::optional<InputSet> set = sets_.Load(*chosen);
  if (!set) {
    dialogs_.Inform(caption, u"方案“"_s + *chosen + u"”无法读取。"_s, BoxIcon::kWarning, {});
    return;
  }
  (set->platform == u"amap"_s ? 单选框_高德平台 : 单选框_百度平台)->setChecked(true);
  // Lines are joined with a trailing line break, the way the boxes hold them. An empty list clears
  // its box.
  编辑框_城市名称->setPlainText(set->cityLines.isEmpty() ? QString()
                                                         : set->cityLines.join(u'\n') + u'\n');
  编辑框_商家信息->setPlainText(set->keywords.isEmpty() ? QString()
                                                        : set->keywords.join(u'\n') + u'\n');
  ShowStatus(u"已载入方案“"_s + set->name + u"”"_s);
}

}  // namespace varnelo
