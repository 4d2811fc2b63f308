/*
 * Turns an export button press into a file written on a worker thread. Run decides whether a
 * narrowed list needs a question first. Export asks for the target through AskPath, takes a
 * snapshot of the results, and hands it to the worker together with a copy of the kind's writer.
 * The worker sends permille progress back to the window thread by queued calls and ends by queuing
 * Finish. Finish joins the thread, drops the progress dialog and reports the outcome. cancel_ is
 * the one flag both threads touch: the dialog's Cancel and the destructor set it, and the writer
 * sees it through the progress callback's return value. running() is simply worker_ being
 * joinable, so it stays true until Finish joins.
 */
#include "app/main_window/export_buttons.h"

#include <QFileInfo>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <utility>

#include "app/background_thread.h"
#include "app/dialogs.h"
#include "app/results/result_model.h"
#include "app/results/result_view.h"
#include "export/csv_export.h"
#include "export/map_export.h"
#include "export/spreadsheet_export.h"
#include "export/text_export.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// Progress is counted in thousandths of the rows. For example, 25,000 of 100,000 rows done reports
// 250, and the dialog's range runs from 0 to this value.
constexpr int kPermille = 1000;

// The five ExportKind values map to the indexes 0 to 4 of writers_, which has exactly five slots.
size_t Index(ExportKind kind) { return static_cast<size_t>(kind); }

// Lowercased, so that "Shops.KML" yields ".kml" and matches the same way a lowercase name does.
// Each char goes through unsigned char first because tolower is undefined for negative values
// other than EOF.
std::string Extension(const std::filesystem::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension;
}

// The list's cells as every export reads them, straight from its blocks.
CellSource Cells(const ResultSnapshot& rows) {
  // The cell function holds rows by reference, so the CellSource must not outlive the snapshot.
  // Each writer below uses it only within its own call.
  return {.rows = rows.size(),
          .cell = [&rows](size_t row, size_t column) { return rows.Cell(row, column); }};
}

// The list as a map file: KML for a .kml target, GeoJSON otherwise. The
// list may hold rows of both platforms, so each row's platform is told by its
// coordinates.
ExportResult ExportMapFile(const CellSource& rows, const std::filesystem::path& path,
                           const ExportProgress& progress) {
  const PlatformOfRow platformOf = PlatformsOfMixedList(rows);
  // Only an extension of ".kml" (in any case) picks KML. Every other extension, or none at all,
  // writes GeoJSON.
  return Extension(path) == ".kml" ? ExportKml(rows, platformOf, path, progress)
                                   : ExportGeoJson(rows, platformOf, path, progress);
}

// The spreadsheet button's file: a workbook, or the command line's CSV for a
// .csv target.
ExportResult ExportSheetOrCsv(const CellSource& rows, const std::filesystem::path& path,
                              const ExportProgress& progress) {
  // Only a .csv target leaves the workbook path. Any other extension, .xls included, goes to
  // ExportSpreadsheet.
  if (Extension(path) == ".csv") {
    return ExportCsv(rows, PlatformsOfMixedList(rows), CsvCells::kGuarded, path, progress);
  }
  return ExportSpreadsheet(rows, path, progress);
}

// Each writer is a capture-less lambda that adapts the snapshot into a CellSource and calls the
// library's export for its kind.
ExportWriter LibraryWriter(ExportKind kind) {
  switch (kind) {
    case ExportKind::kText:
      return [](const ResultSnapshot& rows, const std::filesystem::path& path,
                const ExportProgress& progress) { return ExportText(Cells(rows), path, progress); };
    case ExportKind::kTelephones:
      return [](const ResultSnapshot& rows, const std::filesystem::path& path,
                const ExportProgress& progress) {
        return ExportTelephones(Cells(rows), path, progress);
      };
    case ExportKind::kContactCards:
      return [](const ResultSnapshot& rows, const std::filesystem::path& path,
                const ExportProgress& progress) {
        return ExportContactCards(Cells(rows), path, progress);
      };
    case ExportKind::kMapFile:
      return
          [](const ResultSnapshot& rows, const std::filesystem::path& path,
             const ExportProgress& progress) { return ExportMapFile(Cells(rows), path, progress); };
    case ExportKind::kSpreadsheet:
      // The spreadsheet kind leaves the switch so that it shares the final return, which also
      // serves any value outside the enumerators.
      break;
  }
  return
      [](const ResultSnapshot& rows, const std::filesystem::path& path,
         const ExportProgress& progress) { return ExportSheetOrCsv(Cells(rows), path, progress); };
}

// Built from UTF-16 rather than local 8-bit text, so that a file name with characters outside the
// local code page keeps them.
std::filesystem::path FilePath(const QString& path) {
  return std::filesystem::path(path.toStdU16String());
}

}  // namespace

ExportButtons::ExportButtons(QWidget& window, const ResultModel& results, const ResultView& shown,
                             Dialogs& dialogs)
    : window_(window), results_(results), shown_(shown), dialogs_(dialogs) {
  // Every kind has a writer from the start. SetWriter can replace one later.
  for (ExportKind kind : {ExportKind::kText, ExportKind::kTelephones, ExportKind::kContactCards,
                          ExportKind::kSpreadsheet, ExportKind::kMapFile}) {
    writers_[Index(kind)] = LibraryWriter(kind);
  }
}

ExportButtons::~ExportButtons() {
  // The flag makes the next progress callback return false, so the writer can stop early. The join
  // then waits for the worker to finish. Queued calls the worker already posted target this
  // object, and Qt discards a queued functor call once its context object is destroyed.
  cancel_ = true;
  if (worker_.joinable()) worker_.join();
}

void ExportButtons::SetWriter(ExportKind kind, ExportWriter writer) {
  // Only exports started after this call use the new writer, because Export copies the writer into
  // the worker when it starts.
  writers_[Index(kind)] = std::move(writer);
}

QString ExportButtons::folder() const {
  // folder_ is empty before the user's first choice, and also when SetFolder was given an empty
  // string.
  if (!folder_.isEmpty()) return folder_;
  return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

std::optional<QString> ExportButtons::AskPath(ExportKind kind) {
  SaveDialogOptions options;
  options.initialFolder = folder();
  options.owner = &window_;
  // The stem is asked for each time, so it follows the window's inputs as they are at that moment.
  // An empty result falls back to a fixed word.
  QString stem = stem_ ? stem_() : QString();
  if (stem.isEmpty()) stem = u"数据"_s;
  switch (kind) {
    case ExportKind::kText:
      options.name = u"通用对话框2"_s;
      options.proposedName = stem + u".txt"_s;
      options.filters = {u"txt (*.txt)"_s};
      options.defaultSuffix = u"txt"_s;
      break;
    case ExportKind::kTelephones:
      options.name = u"通用对话框2"_s;
      options.proposedName = stem + u"_手机号.txt"_s;
      options.filters = {u"txt (*.txt)"_s};
      options.defaultSuffix = u"txt"_s;
      break;
    case ExportKind::kContactCards:
      options.name = u"通用对话框1"_s;
      options.proposedName = stem + u".vcf"_s;
      options.filters = {u"vcf (*.vcf)"_s};
      options.defaultSuffix = u"vcf"_s;
      break;
    case ExportKind::kMapFile:
      options.name = u"通用对话框_地图"_s;
      options.proposedName = stem + u".geojson"_s;
      options.filters = {u"GeoJSON (*.geojson)"_s, u"KML (*.kml)"_s};
      options.defaultSuffix = u"geojson"_s;
      break;
    case ExportKind::kSpreadsheet:
      options.name = u"通用对话框_公用"_s;
      // For example, a stem of "杭州_咖啡_" followed by the day proposes that stem plus ".xlsx".
      options.proposedName = stem + u".xlsx"_s;
      options.filters = {u"*.xls (*.xls)"_s, u"*.xlsx (*.xlsx)"_s, u"*.csv (*.csv)"_s};
      // The spreadsheet dialog opens on the xlsx filter rather than on its first entry, xls.
      options.selectedFilter = u"*.xlsx (*.xlsx)"_s;
      options.defaultSuffix = u"xlsx"_s;
      break;
  }
  // Kinds that set no filter of their own start on their first filter.
  options.selectedFilter = options.selectedFilter.isEmpty() && !options.filters.isEmpty()
                               ? options.filters.front()
                               : options.selectedFilter;
  std::optional<QString> path = dialogs_.AskSavePath(options);
  // A cancelled dialog leaves the folder as it was. A chosen path is remembered and announced at
  // once, even if the export that follows fails or is cancelled.
  if (path) {
    folder_ = QFileInfo(*path).absolutePath();
    emit folderChosen(folder_);
  }
  return path;
}

void ExportButtons::Run(ExportKind kind) {
  // asking_ keeps a second press from opening a second question while the first one is still open.
  if (running() || asking_) return;
  const int shown = shown_.rowCount();
  const int all = results_.liveSize();
  // No question is asked when no search is active, or when the search shows every live row. For
  // example, a search that shows 30 of 30 rows exports at once.
  if (!shown_.searching() || shown >= all) {
    Export(kind, nullptr);
    return;
  }
  // A narrowed list is written whole unless the user says otherwise: the
  // default answer loses no rows.
  asking_ = true;
  dialogs_.Ask({.caption = QStringView(kDefaultCaption).toString(),
                .text = u"只导出筛选出的 "_s + QString::number(shown) +
                        u" 条？（选择“否”导出全部 "_s + QString::number(all) + u" 条）"_s,
                .owner = &window_,
                .noDefault = true},
               [this, kind, guard = QPointer<ExportButtons>(this)](Answer answer) {
                 // The answer may arrive after this object is gone. asking_ is cleared before a
                 // dismissal returns, so that a later press can ask again.
                 if (!guard) return;
                 asking_ = false;
                 if (answer == Answer::kDismissed) return;
                 // Yes passes the rows the search shows, in shown order. No passes null, which
                 // means every row of the list.
                 Export(kind, answer == Answer::kYes ? shown_.ShownRows() : nullptr);
               });
}

void ExportButtons::Export(ExportKind kind, std::shared_ptr<const StoredRows> selection) {
  // A start while an export is already running is refused here as well as in Run.
  if (running()) return;
  const std::optional<QString> path = AskPath(kind);
  if (!path) return;
  // The list as it is once the user has chosen; rows a run appends later are
  // not in this file. Its blocks are shared, not copied: the worker reads them.
  ResultSnapshot snapshot =
      selection ? results_.Snapshot(std::move(selection)) : results_.Snapshot();
  const size_t count = snapshot.size();
  // The record is filled in now, from the snapshot, so that Finish reports the row count and epoch
  // as they were when the export began. A Clear during the export shows up as a different epoch.
  exporting_ = ExportDone{.path = *path,
                          .rows = static_cast<qsizetype>(count),
                          .selection = snapshot.selection(),
                          .listRows = static_cast<qsizetype>(snapshot.storedSize()),
                          .epoch = results_.epoch()};

  // A cancelled earlier export leaves the flag set, so it is cleared for this one.
  cancel_ = false;
  // Only lists above kProgressRows get a dialog: 50,000 rows get none, while 50,001 rows get one.
  if (count > kProgressRows) {
    progress_ = new QProgressDialog(u"正在导出……"_s, u"取消"_s, 0, kPermille, &window_);
    progress_->setObjectName(u"导出进度"_s);
    progress_->setWindowTitle(QStringView(kDefaultCaption).toString());
    // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the dialog
    // before Finish deletes it. A minimum duration of 0 shows it at once.
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setMinimumDuration(0);
    connect(progress_, &QProgressDialog::canceled, this, [this] { cancel_ = true; });
    progress_->show();
  }
  emit runningChanged(true);

  // The snapshot is moved into the worker, the target is converted on this thread, and the writer
  // is copied. The lambda is mutable so that the worker can reset its own snapshot.
  worker_ = std::thread([this, kind, snapshot = std::move(snapshot), target = FilePath(*path),
                         writer = writers_[Index(kind)]]() mutable {
    LowerThisThreadsPriority();
    int shown = -1;  // the last permille sent to the window, worker-side only
    const ExportProgress progress = [this, &shown](size_t done, size_t total) {
      // A total of 0 counts as done. For example, 12,345 of 100,000 rows gives 123.
      const int permille =
          total == 0 ? kPermille : static_cast<int>(done * kPermille / std::max<size_t>(total, 1));
      // Only changes are queued, so even a very long export posts at most 1,001 progress calls.
      if (permille != shown) {
        shown = permille;
        QMetaObject::invokeMethod(
            this, [this, permille] { ShowProgress(permille); }, Qt::QueuedConnection);
      }
      // Returning false tells the writer to stop, which ends the export as cancelled.
      return !cancel_.load();
    };
    // Nothing may escape the thread: an exception (out of memory, say) ends
    // the export like any failure, and the list and the program stay.
    ExportResult result = [&] {
      try {
        return writer(snapshot, target, progress);
      } catch (const std::bad_alloc&) {
        return ExportResult::Failed("out of memory");
      } catch (const std::exception& e) {
        return ExportResult::Failed(e.what());
      } catch (...) {
        return ExportResult::Failed("unexpected error");
      }
    }();
    // After a Clear the snapshot may hold the last of a long list's blocks:
    // they go here, before the window thread waits for this thread to end.
    snapshot = ResultSnapshot();
    // Finish runs on the window thread, which owns the dialog and the signals. The result is moved
    // into the queued call.
    QMetaObject::invokeMethod(
        this, [this, kind, result = std::move(result)] { Finish(kind, result); },
        Qt::QueuedConnection);
  });
}

void ExportButtons::ShowProgress(int permille) {
  // progress_ is null when the export was too small for a dialog, and again after Finish. Being a
  // QPointer, it also reads null once the dialog itself is destroyed.
  if (progress_ != nullptr) progress_->setValue(permille);
}

void ExportButtons::Finish(ExportKind kind, const ExportResult& result) {
  // The worker's last act was queuing this call, so the join returns almost at once.
  if (worker_.joinable()) worker_.join();
  // deleteLater, because the dialog is still in the middle of handling events of its own.
  if (progress_ != nullptr) progress_->deleteLater();
  progress_ = nullptr;
  emit runningChanged(false);

  const QString caption = QStringView(kDefaultCaption).toString();
  switch (result.status) {
    case ExportStatus::kOk:
      // On success, the other kinds show no box: the exported signal lets the window put the
      // result in its status line. A cancelled export ends silently.
      emit exported(exporting_);
      if (kind == ExportKind::kSpreadsheet)
        dialogs_.Inform(caption, u"导出成功!"_s, BoxIcon::kInformation, {});
      break;
    case ExportStatus::kFailed:
      dialogs_.Inform(caption, u"导出失败："_s + QString::fromStdString(result.reason),
                      BoxIcon::kWarning, {});
      break;
    case ExportStatus::kCancelled:
      break;
  }
}

}  // namespace varnelo
