#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "app/results/result_store.h"
#include "export/export_result.h"
#include "text/result_row.h"

class QProgressDialog;
class QWidget;

namespace varnelo {

class Dialogs;
class ResultModel;
class ResultView;

// The exports of the main window's buttons.
enum class ExportKind {
  kText,          // 按钮_导出txt
  kTelephones,    // 按钮_导出txt1
  kContactCards,  // 按钮_导出VCF
  kSpreadsheet,   // 按钮_导出Excel
  kMapFile,       // 按钮_导出地图文件: GeoJSON or KML, as the save dialog's filter chooses
};

// Writes the rows of the list the export took when it started, read from the
// worker.
using ExportWriter = std::function<ExportResult(
    const ResultSnapshot& rows, const std::filesystem::path& path, const ExportProgress&)>;

// What an export wrote, once it has.
struct ExportDone {
  QString path{};
  qsizetype rows = 0;
  // The list's rows it wrote: all those not deleted among the list's first
  // `listRows` (null), or these.
  std::shared_ptr<const StoredRows> selection{};
  qsizetype listRows = 0;
  quint64 epoch = 0;  // of the list it wrote (a Clear starts another)
};

// Asks for the target in the export's save dialog, then writes a snapshot of
// the results list on a thread of its own so that the window never waits for
// the disk. The rows are those of the list that are not deleted, in its order;
// while a search narrows the list, the user is asked first whether to write
// only the rows it shows (in the order shown). One export runs at a time;
// while it does, running() holds and the window keeps its export buttons
// disabled. A failed export says why in a box.
//
// Every save dialog starts in the folder of the last export (the user's
// documents folder before the first) and proposes a name made of the first
// city, the first keyword and the day (广州_超市_20261212.xlsx, stem()).
class ExportButtons final : public QObject {
  Q_OBJECT

 public:
  // Lists longer than this show a progress dialog with a Cancel button.
  static constexpr size_t kProgressRows = 50'000;

  ExportButtons(QWidget& window, const ResultModel& results, const ResultView& shown,
                Dialogs& dialogs);
  // Cancels an export still running and waits for its thread, which never
  // touches the window, so the window may go right after.
  ~ExportButtons() override;

  // Ignored while an export runs.
  void Run(ExportKind kind);
  bool running() const { return worker_.joinable(); }

  // Replaces the writer of one export; the tests use it to hold a run back.
  void SetWriter(ExportKind kind, ExportWriter writer);

  // The stem of the proposed file names, asked for each time a dialog opens.
  void SetNameStem(std::function<QString()> stem) { stem_ = std::move(stem); }
  // Where the next save dialog starts; empty: the user's documents folder.
  void SetFolder(const QString& folder) { folder_ = folder; }
  QString folder() const;

 signals:
  void runningChanged(bool running);
  // An export wrote its rows (a Clear during the export makes them another
  // list's: see epoch).
  void exported(const varnelo::ExportDone& done);
  // The user chose a target in this folder.
  void folderChosen(const QString& folder);

 private:
  // Asks for the target, then starts the export of selection (null: all rows).
  void Export(ExportKind kind, std::shared_ptr<const StoredRows> selection);
  std::optional<QString> AskPath(ExportKind kind);
  void Finish(ExportKind kind, const ExportResult& result);
  void ShowProgress(int permille);

  QWidget& window_;
  const ResultModel& results_;
  const ResultView& shown_;
  Dialogs& dialogs_;
  ExportWriter writers_[5];
  std::function<QString()> stem_;
  QString folder_;
  std::thread worker_;
  ExportDone exporting_;
  bool asking_ = false;  // the question about a narrowed list is open
  std::atomic<bool> cancel_{false};
  QPointer<QProgressDialog> progress_;
};

}  // namespace varnelo
