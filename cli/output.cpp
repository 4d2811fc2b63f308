/*
 * Sends collected rows where the options say. WriteOutput picks standard output or the export
 * function for the chosen format, and prefixes any failure reason with the path. CheckOutputTarget
 * is called before requests are made and checks that the folder and any existing target accept a
 * write. WriteRescueCsv is the fallback after a failed write: it tries the working folder, then
 * the temporary folder. Every CSV write goes through StyleOf, so the raw-cell option and the
 * platform apply the same way in each case.
 */
#include "cli/output.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <sstream>
#include <system_error>

#include "cli/system.h"
#include "export/csv_export.h"
#include "export/map_export.h"
#include "export/spreadsheet_export.h"
#include "export/text_export.h"

namespace varnelo::cli {
namespace {

std::string WriteCsvFile(const std::filesystem::path& path, std::span<const ResultRow> rows,
                         const CsvStyle& style) {
  // The platform callback ignores its row index, so every row is read with the one platform the
  // options name.
  const ExportResult written = ExportCsv(
      CellsOf(rows), [platform = style.platform](size_t) { return platform; }, style.cells, path);
  return written.ok() ? "" : written.reason;
}

MapPlatform PlatformOf(const CliOptions& options) {
  // Any platform other than Amap is treated as Baidu.
  return options.platform == Platform::kAmap ? MapPlatform::kAmap : MapPlatform::kBaidu;
}

CsvStyle StyleOf(const CliOptions& options) {
  return {.cells = options.csvRaw ? CsvCells::kRaw : CsvCells::kGuarded,
          .platform = PlatformOf(options)};
}

std::string Reason(const ExportResult& result) { return result.ok() ? "" : result.reason; }

bool Writable(const std::filesystem::path& path) { return MayWrite(path); }

// Local time to the second plus the process id, so two processes rescuing in the same second still
// write different files.
std::string RescueName() {
  return "varnelo-rescue-" + LocalTimeText("%Y%m%d-%H%M%S") + "-" + std::to_string(ProcessId()) +
         ".csv";
}

}  // namespace

std::string WriteOutput(const CliOptions& options, std::span<const ResultRow> rows) {
  if (!options.output) {
    WriteCsv(std::cout, rows, StyleOf(options));
    std::cout.flush();
    // The stream's state after the flush tells whether any write failed; this message names no
    // path, since there is none.
    return std::cout ? "" : "cannot write to standard output";
  }
  const std::filesystem::path& path = *options.output;
  std::string reason;
  switch (options.format) {
    case OutputFormat::kCsv:
      reason = WriteCsvFile(path, rows, StyleOf(options));
      break;
    case OutputFormat::kPairs:
      reason = Reason(ExportText(rows, path));
      break;
    case OutputFormat::kPhones:
      reason = Reason(ExportTelephones(rows, path));
      break;
    case OutputFormat::kVcf:
      reason = Reason(ExportContactCards(rows, path));
      break;
    case OutputFormat::kXls:
      reason = Reason(ExportXls(rows, path));
      break;
    case OutputFormat::kXlsx:
      reason = Reason(ExportXlsx(rows, path));
      break;
    case OutputFormat::kGeoJson:
      reason = Reason(ExportGeoJson(CellsOf(rows), PlatformOf(options), path));
      break;
    case OutputFormat::kKml:
      reason = Reason(ExportKml(CellsOf(rows), PlatformOf(options), path));
      break;
  }
  // Only a failure gets the path prefix; success is an empty string.
  if (reason.empty()) return {};
  return "cannot write " + path.string() + ": " + reason;
}

}  // namespace varnelo::cli

namespace varnelo::cli {

std::string CheckOutputTarget(const CliOptions& options) {
  if (!options.output) return {};
  const std::filesystem::path& path = *options.output;
  std::error_code ec;
  std::filesystem::path folder = path.parent_path();
  // A bare file name has an empty parent, which stands for the working folder.
  if (folder.empty()) folder = ".";
  if (!std::filesystem::is_directory(folder, ec)) {
    return "the folder of " + path.string() + " does not exist";
  }
  // Errors land in ec and yield a status that does not exist, so a path that cannot be examined
  // skips these checks and only the folder check applies.
  const auto status = std::filesystem::status(path, ec);
  if (std::filesystem::exists(status)) {
    if (std::filesystem::is_directory(status)) return path.string() + " is a folder";
    if (!std::filesystem::is_regular_file(status)) return path.string() + " is not a plain file";
    if (!Writable(path)) return path.string() + " cannot be written (no permission)";
  }
  // The file is written beside the target first and then renamed into place.
  if (!Writable(folder)) return "cannot write files in " + folder.string() + " (no permission)";
  return {};
}

std::filesystem::path WriteRescueCsv(std::span<const ResultRow> rows, const CliOptions& options) {
  std::error_code ec;
  const std::string name = RescueName();
  for (const std::filesystem::path& folder :
       {std::filesystem::current_path(ec), std::filesystem::temp_directory_path(ec)}) {
    if (folder.empty()) continue;
    std::filesystem::path path = folder / name;
    if (WriteCsvFile(path, rows, StyleOf(options)).empty()) return path;
  }
  // An empty path tells the caller that no rescue file was written.
  return {};
}

}  // namespace varnelo::cli
