#include "export/text_export.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "export/atomic_file.h"
#include "export/progress_reporter.h"
#include "text/code_page.h"

namespace varnelo {
namespace {

// Writes one record per row through append(record, cell), where cell(column)
// is the row's cell as the system's text (up to its first NUL, like every text
// of the list), then publishes the file.
template <typename CellOf, typename AppendRecord>
ExportResult WriteRecords(size_t count, const CellOf& cellOf, const std::filesystem::path& path,
                          const ExportProgress& progress, AppendRecord append) {
  AtomicFile file(path);
  if (!file.Open()) return ExportResult::Failed(file.error());
  ProgressReporter reporter(progress, count);
  std::string record;
  for (size_t i = 0; i < count; ++i) {
    if (!reporter.Step(i)) return ExportResult::Cancelled();
    record.clear();
    append(record, [&](size_t column) {
      const std::string_view text = cellOf(i, column);
      return text.substr(0, text.find('\0'));
    });
    if (!file.Write(record)) return ExportResult::Failed(file.error());
  }
  if (!reporter.Finish()) return ExportResult::Cancelled();
  if (!file.Commit()) return ExportResult::Failed(file.error());
  return ExportResult::Ok();
}

template <typename AppendRecord>
ExportResult WriteRecords(std::span<const ResultRow> rows, const std::filesystem::path& path,
                          const ExportProgress& progress, AppendRecord append) {
  const auto cellOf = [rows](size_t row, size_t column) {
    return std::string_view(rows[row][column]);
  };
  return WriteRecords(rows.size(), cellOf, path, progress, append);
}

template <typename AppendRecord>
ExportResult WriteRecords(const CellSource& rows, const std::filesystem::path& path,
                          const ExportProgress& progress, AppendRecord append) {
  return WriteRecords(rows.rows, rows.cell, path, progress, append);
}

// A cell of a line format: a CR or LF inside it would break its line and
// could inject lines (a whole contact card) from an answer; each becomes a
// space.
void AppendLineCell(std::string& out, std::string_view text) {
  const size_t start = out.size();
  out.append(text);
  for (size_t i = start; i < out.size(); ++i) {
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';  // ASCII: never a trail byte
  }
}

// A cell of a format defined in code page 936 bytes: converted from the list's
// UTF-8, with "?" for every character the code page cannot hold.
void AppendCodePageCell(std::string& out, std::string_view utf8) {
  const bool ascii = std::all_of(utf8.begin(), utf8.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  AppendLineCell(out, ascii ? std::string(utf8) : Utf8ToGbk(utf8));
}

// telephone + "----" + shop name, in code page 936.
void AppendText(std::string& out, const auto& cell) {
  AppendCodePageCell(out, cell(kColumnTelephone));
  out.append("----");
  AppendCodePageCell(out, cell(kColumnName));
  out.append("\r\n");
}

// One telephone a line, in code page 936.
void AppendTelephone(std::string& out, const auto& cell) {
  AppendCodePageCell(out, cell(kColumnTelephone));
  out.append("\r\n");
}

void AppendContactCard(std::string& out, const auto& cell, const FastCounter& counter) {
  // The name field declares UTF-8 and quoted-printable, but a single ASCII
  // letter reads the same in every encoding, so nothing needs encoding.
  out.append("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:");
  out.append(RandomLetters(1, 0, counter));
  out.append("\r\nTEL;CELL:");
  AppendLineCell(out, cell(kColumnTelephone));
  out.append("\r\nBDAY:00000000\r\nEND:VCARD\r\n");
}

template <typename Rows>
ExportResult Text(const Rows& rows, const std::filesystem::path& path,
                  const ExportProgress& progress) {
  return WriteRecords(rows, path, progress,
                      [](std::string& out, const auto& cell) { AppendText(out, cell); });
}

template <typename Rows>
ExportResult Telephones(const Rows& rows, const std::filesystem::path& path,
                        const ExportProgress& progress) {
  return WriteRecords(rows, path, progress,
                      [](std::string& out, const auto& cell) { AppendTelephone(out, cell); });
}

template <typename Rows>
ExportResult ContactCards(const Rows& rows, const std::filesystem::path& path,
                          const ExportProgress& progress, const FastCounter& counter) {
  const FastCounter numbers = counter ? counter : SeededRandomNumbers();
  return WriteRecords(rows, path, progress, [&numbers](std::string& out, const auto& cell) {
    AppendContactCard(out, cell, numbers);
  });
}

}  // namespace

ExportResult ExportText(std::span<const ResultRow> rows, const std::filesystem::path& path,
                        const ExportProgress& progress) {
  return Text(rows, path, progress);
}

ExportResult ExportText(const CellSource& rows, const std::filesystem::path& path,
                        const ExportProgress& progress) {
  return Text(rows, path, progress);
}

ExportResult ExportTelephones(std::span<const ResultRow> rows, const std::filesystem::path& path,
                              const ExportProgress& progress) {
  return Telephones(rows, path, progress);
}

ExportResult ExportTelephones(const CellSource& rows, const std::filesystem::path& path,
                              const ExportProgress& progress) {
  return Telephones(rows, path, progress);
}

ExportResult ExportContactCards(std::span<const ResultRow> rows, const std::filesystem::path& path,
                                const ExportProgress& progress, const FastCounter& counter) {
  return ContactCards(rows, path, progress, counter);
}

ExportResult ExportContactCards(const CellSource& rows, const std::filesystem::path& path,
                                const ExportProgress& progress, const FastCounter& counter) {
  return ContactCards(rows, path, progress, counter);
}

}  // namespace varnelo
