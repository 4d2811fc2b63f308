/*
 * Serves the inputs a test sets through the window interface and records each output call. Getters
 * count their reads or call a hook, and output calls append to the public lists that a test
 * inspects after the run.
 */
#include "tests/collect/recording_run_window.h"

namespace varnelo {

std::vector<std::string> RecordingRunWindow::Column(size_t column) const {
  std::vector<std::string> cells;
  for (const ResultRow& row : rows) cells.push_back(row[column]);
  return cells;
}

std::string RecordingRunWindow::CityText() {
  ++cityReads;
  return cityText;
}

std::string RecordingRunWindow::KeywordText() {
  ++keywordReads;
  // The value is copied before the hook runs. A hook that changes keywordText therefore affects
  // only the next read, not the text this call returns.
  std::string text = keywordText;
  if (afterKeywordRead) afterKeywordRead();
  return text;
}

bool RecordingRunWindow::LandlineFilter() {
  // Read before the hook for the same reason: a hook that flips landlineFilter takes effect from
  // the next call.
  const bool checked = landlineFilter;
  if (afterLandlineFilterRead) afterLandlineFilterRead();
  return checked;
}

bool RecordingRunWindow::HasTelephone(std::string_view telephone) {
  // The answer comes only from rows already appended, so a duplicate check during a run sees
  // exactly the rows the run has shown so far.
  for (const ResultRow& row : rows) {
    if (row[kColumnTelephone] == telephone) return true;
  }
  return false;
}

void RecordingRunWindow::ShowKeyword(std::string_view keyword) {
  shownKeywords.emplace_back(keyword);
}

void RecordingRunWindow::ShowCount(std::string_view countText) { counts.emplace_back(countText); }

void RecordingRunWindow::AppendRow(const ResultRow& row) {
  rows.push_back(row);
  if (afterAppendRow) afterAppendRow(row);
}

bool RecordingRunWindow::AskOpenSliderLink() {
  ++sliderQuestions;
  return answerOpenSliderLink;
}

void RecordingRunWindow::OpenLink(std::string_view url) { openedLinks.emplace_back(url); }

}  // namespace varnelo
