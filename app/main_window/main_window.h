#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/journal/session_journal.h"
#include "app/main_window/input_sets.h"
#include "app/main_window/window_memory.h"
#include "app/results/result_store.h"
#include "app/run_bridge/run_controller.h"
#include "app/run_bridge/run_target.h"
#include "app/settings/run_options.h"
#include "app/shared/throttle.h"
#include "collect/session/collection_session.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableView;

namespace varnelo {

class CityPicker;
class ExportButtons;
class JournalRestorer;
class Dialogs;
class ResultModel;
class ResultView;
class RunSettingsDialog;
struct ExportDone;

// What a window keeps and how its runs ask, besides the runs themselves.
struct WindowSettings {
  QString journalFolder{};  // where collections are journalled; empty: nowhere
  // How every run asks. Its retries and pause are where 采集设置 starts while
  // none are kept; what 采集设置 holds takes their place.
  RunSettings run{};
  // The inputs and the export folder are kept in the user's settings from one
  // session to the next (WindowMemory); off, the window starts as designed.
  bool rememberInputs = false;
  QString setsFolder{};  // where 保存方案 keeps the named sets; empty: nowhere
};

// The main window: the run's inputs, the results list 超级列表框1 and the buttons.
// A top-level window without an owner, destroyed when it is closed. It holds no
// collection logic; Start hands over to the chosen run on a worker thread.
class MainWindow final : public QWidget, private RunTarget {
  Q_OBJECT

 public:
  // The size the control places are given for; the list grows from it and the
  // control panel keeps its distance from the right edge.
  static constexpr QSize kDesignSize{1216, 716};
  // The smallest size: a list wide enough for the band below it (the search,
  // the count, a status line of 150 and 采集设置) beside the panel, and the band
  // below the list and the panel as close to the panel as the design has it.
  static constexpr QSize kMinimumSize{1216 - 863 + 554, 716 - 8};

  // collect runs every collection the window starts or continues; without one
  // (a layout check, the screenshot tool) 开始采集 does nothing.
  MainWindow(CollectFunction collect, Dialogs& dialogs, WindowSettings settings = {});
  ~MainWindow() override;

  // Every row of the list, deleted ones included, in the order they came.
  ResultModel& results() { return *results_; }
  // The rows the list shows: not deleted, narrowed by the search, sorted.
  ResultView& shown() { return *shown_; }
  RunController& runs() { return *controller_; }
  ExportButtons& exports() { return *exports_; }
  // The open city picker, or null.
  CityPicker* cityPicker() const;
  // The open 采集设置 dialog, or null.
  RunSettingsDialog* runSettingsDialog() const;
  // True while the rows of a journal are being put back into the list; no run
  // starts or continues, and the list is not cleared, until they all are.
  bool restoring() const { return restorer_ != nullptr; }

  // The first time the window is to be shown it first offers the rows of a
  // session that did not end normally, and shows itself once answered.
  void setVisible(bool visible) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // Closing with rows that were not exported asks first; a run still going is
  // stopped, since nothing may write into the window once it is gone.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The window's collection: the one its last run worked on, which 继续采集
  // continues.
  struct Collection {
    std::shared_ptr<CollectionSession> session;  // null: none
    uint64_t generation = 0;      // of the run that works on it, or worked on it last
    bool running = false;         // that run has not ended yet
    int64_t rowsShown = 0;        // its rows that reached the list (the list's last ones)
    bool forgetAfterRun = false;  // the list was cleared while it ran
    // Positions of rows deleted while its run went, kept in its store once
    // the run has let go of it.
    std::vector<int64_t> pendingDeletions{};
  };

  void MakeControls();
  void MakeResultsList();
  // The list's search, its context menu and shortcuts.
  void MakeListTools();
  void ConnectButtons();

  void Start();
  void Continue();
  void Stop();
  void Clear();
  void ClearNow();
  void RunEnded(RunEnd end, uint64_t generation);
  // Runs start once the city lines are judged: lines that cannot be searched
  // are named first, and the user decides whether to go on without them.
  void CheckCitiesThen(MapService service, const std::vector<std::string>& cityLines,
                       std::function<void()> start);
  // What 采集设置 asks of a run; nothing when it cannot be used, the user told why.
  std::optional<RunHooks> HooksOfRunSettings();
  void StartCollection(std::shared_ptr<CollectionSession> session, CollectionSession::Inputs inputs,
                       RunHooks hooks);
  // The end of a run of the window's collection, as the status line tells it.
  QString EndText(RunEnd end, const RunSummary& summary) const;
  // At start: the rows of a session that did not end normally, if the user
  // wants them. True when the question was asked (the window shows itself
  // after the answer).
  bool OfferRestore();
  void Restore(const std::vector<std::filesystem::path>& collections, size_t offered);
  void EndRestore();
  void UpdateRunButtons();
  // Rows of the collection that are in its journal but not yet in the list.
  void TakeJournalledRows();
  void ForgetCollection();
  void ShowFailedPages();
  void OpenCityPicker();
  // 采集设置, modal over the window; what OK takes is kept and asks every run
  // started or continued from then on.
  void OpenRunSettings();
  void OpenProductSite();
  // While an export runs the four export buttons are disabled.
  void ShowExportRunning(bool running);
  // "已导出 N 条到 PATH" with 打开文件 and 打开所在文件夹.
  void ShowExported(const ExportDone& done);
  void OpenExportLink(const QString& link);
  // The status line as plain text.
  void ShowStatus(const QString& text);

  // The list's selection, by the rows' places in the list, in the order shown.
  StoredRows SelectedRows() const;
  void CopyTelephones();
  void CopySelectedRows();
  void DeleteSelectedRows();
  // Marks deleted rows in the window's collection's store (once its run has
  // let go of it).
  void DeleteFromCollection(const StoredRows& rows);
  QString KeepDeletions();
  // The selection across a new order of the list.
  void KeepSelection();
  void RestoreSelection();
  void ShowListCount();

  // The boxes as a collection's setup has them, so that what 继续采集
  // searches is what the window shows.
  void ShowInputs(const CollectionSetup& setup);
  WindowInputs CurrentInputs() const;
  void ApplyInputs(const WindowInputs& inputs);
  void RememberInputs();
  // The first city's name, the first keyword and the day, for file names.
  QString NameStem() const;
  void SaveSet();
  void LoadSet();
  // Rows in the list, or on their way into it, that no export has written.
  qsizetype Unexported() const;
  // The window takes no run, continue or clear while it asks about or puts
  // back the rows of an earlier session.
  bool busyWithJournal() const { return restoring() || askingRestore_; }

  // RunTarget, on the window thread only.
  QString CityText() const override;
  QString KeywordText() const override;
  bool LandlineFilter() const override;
  bool DuplicateFilter() const override;
  bool HasTelephone(std::string_view telephone) const override;
  void ShowKeyword(const QString& keyword) override;
  void ShowCount(const QString& countText) override;
  void AppendRows(std::vector<ResultRow> rows) override;
  void ShowRunStatus(const RunStatus& status) override;
  void ShowPending() override;
  void ShowProgress();

  CollectFunction collect_;
  Dialogs& dialogs_;
  WindowSettings settings_;
  SessionJournal journal_;
  WindowMemory memory_;
  InputSets sets_;
  Collection collection_;
  std::vector<FailedPage> failedPages_;
  QString statusText_;  // the status line's text, without links
  QString exportPath_;  // the file of the last export, for its links
  // Said in front of the status line for the whole run: the run is not journalled.
  QString runNotice_;
  bool closeConfirmed_ = false;
  bool closeAsked_ = false;
  bool restoreOffered_ = false;
  bool askingRestore_ = false;
  std::unique_ptr<JournalRestorer> restorer_;
  int64_t restoreComing_ = 0;  // rows of the restore not yet in the list
  ResultModel* results_ = nullptr;
  ResultView* shown_ = nullptr;
  StoredRows keptSelection_;
  std::optional<uint32_t> keptCurrent_;
  std::unique_ptr<RunController> controller_;
  std::unique_ptr<ExportButtons> exports_;
  QPointer<CityPicker> picker_;
  QPointer<RunSettingsDialog> settingsDialog_;
  RunOptions runOptions_;  // what 采集设置 holds
  // The latest texts a run wrote into the progress boxes and the status line,
  // not yet shown.
  std::optional<QString> pendingKeyword_;
  std::optional<QString> pendingCount_;
  std::optional<QString> pendingStatus_;
  Throttle progress_;
  bool followNewRows_ = true;  // the list was at its bottom when rows came

  QTableView* 超级列表框1 = nullptr;
  QGroupBox* 分组框4 = nullptr;
  QRadioButton* 单选框_百度平台 = nullptr;
  QRadioButton* 单选框_高德平台 = nullptr;
  QGroupBox* 分组框1 = nullptr;
  QPlainTextEdit* 编辑框_城市名称 = nullptr;
  QPushButton* 按钮_添加城市 = nullptr;
  QPushButton* 按钮_清空城市 = nullptr;
  QGroupBox* 分组框2 = nullptr;
  QPlainTextEdit* 编辑框_商家信息 = nullptr;
  QPushButton* 按钮_清空关键词 = nullptr;
  QGroupBox* 分组框3 = nullptr;
  QPushButton* 按钮_开始挖掘 = nullptr;
  QPushButton* 按钮_停止挖掘 = nullptr;
  QPushButton* 按钮_清空 = nullptr;
  QPushButton* 按钮_导出VCF = nullptr;
  QPushButton* 按钮_导出txt = nullptr;
  QPushButton* 按钮_导出Excel = nullptr;
  QPushButton* 按钮_导出txt1 = nullptr;
  QCheckBox* 选择框_过滤重复数据 = nullptr;
  QCheckBox* 选择框_过滤座机 = nullptr;
  QLabel* 标签1 = nullptr;
  QLineEdit* 编辑框_成功查询 = nullptr;
  QLabel* 标签2 = nullptr;
  QLineEdit* 编辑框_关键词 = nullptr;
  QPushButton* 按钮_官方网站 = nullptr;
  QLabel* 标签_状态 = nullptr;
  QPushButton* 按钮_继续采集 = nullptr;
  QPushButton* 按钮_失败页面 = nullptr;
  QPushButton* 按钮_导出地图文件 = nullptr;
  QLineEdit* 编辑框_搜索 = nullptr;
  QLabel* 标签_筛选 = nullptr;
  QPushButton* 按钮_载入方案 = nullptr;
  QPushButton* 按钮_保存方案 = nullptr;
  QPushButton* settingsButton = nullptr;  // 采集设置
  QAction* 动作_复制电话 = nullptr;
  QAction* 动作_复制所选行 = nullptr;
  QAction* 动作_删除所选行 = nullptr;
};

}  // namespace varnelo
