/*
 * Stands in for a run's window in stop tests. Every window call takes the one mutex, passes
 * through Admit, and changes recorded state only when Admit lets it. Admit counts the call, wakes
 * WaitForAccesses, tallies calls made once stopReturned_ is set, and reports whether the stored
 * stop token has been raised. Stop runs on the test's thread while the run calls in from its own,
 * so the getters copy their data under the same lock.
 */
#include "tests/faults/stop_aware_run_window.h"

#include <utility>

namespace varnelo {

StopAwareRunWindow::StopAwareRunWindow(std::string cityText, std::string keywordText)
    : cityText_(std::move(cityText)), keywordText_(std::move(keywordText)) {}

void StopAwareRunWindow::SetAnswerOpenSliderLink(bool open) {
  std::lock_guard lock(mutex_);
  openSliderLink_ = open;
}

void StopAwareRunWindow::Stop(std::stop_source& source) {
  {
    std::lock_guard lock(mutex_);
    // The token is stored before request_stop, so any call admitted after the stop is raised sees
    // it. Until then stop_ is a default token with no stop state, so stop_requested() stays false
    // and every call is admitted.
    stop_ = source.get_token();
  }
  source.request_stop();
  std::lock_guard lock(mutex_);
  // Set only after request_stop has returned, so calls that slip in between raising stop and this
  // line are refused but not counted as after Stop.
  stopReturned_ = true;
}

bool StopAwareRunWindow::WaitForAccesses(int count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The predicate is checked before waiting and after each notify from Admit, and its last value
  // is returned at the timeout, so a count of zero or less is true at once.
  return accessed_.wait_for(lock, timeout, [&] { return accesses_ >= count; });
}

bool StopAwareRunWindow::Admit(bool isRow) {
  ++accesses_;
  accessed_.notify_all();
  if (stopReturned_) {
    ++accessesAfterStop_;
    if (isRow) ++rowsAfterStop_;
  }
  return !stop_.stop_requested();
}

std::vector<ResultRow> StopAwareRunWindow::Rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

std::vector<std::string> StopAwareRunWindow::ShownKeywords() const {
  std::lock_guard lock(mutex_);
  return shownKeywords_;
}

int StopAwareRunWindow::FinishedShown() const {
  std::lock_guard lock(mutex_);
  return finishedShown_;
}

int StopAwareRunWindow::SliderQuestions() const {
  std::lock_guard lock(mutex_);
  return sliderQuestions_;
}

std::vector<std::string> StopAwareRunWindow::OpenedLinks() const {
  std::lock_guard lock(mutex_);
  return openedLinks_;
}

int StopAwareRunWindow::Accesses() const {
  std::lock_guard lock(mutex_);
  return accesses_;
}

int StopAwareRunWindow::AccessesAfterStop() const {
  std::lock_guard lock(mutex_);
  return accessesAfterStop_;
}

int StopAwareRunWindow::RowsAfterStop() const {
  std::lock_guard lock(mutex_);
  return rowsAfterStop_;
}

std::string StopAwareRunWindow::CityText() {
  std::lock_guard lock(mutex_);
  return Admit(false) ? cityText_ : std::string();
}

std::string StopAwareRunWindow::KeywordText() {
  std::lock_guard lock(mutex_);
  return Admit(false) ? keywordText_ : std::string();
}

bool StopAwareRunWindow::LandlineFilter() {
  std::lock_guard lock(mutex_);
  Admit(false);
  return false;
}

bool StopAwareRunWindow::DuplicateFilter() {
  std::lock_guard lock(mutex_);
  Admit(false);
  return false;
}

bool StopAwareRunWindow::HasTelephone(std::string_view) {
  std::lock_guard lock(mutex_);
  Admit(false);
  return false;
}

void StopAwareRunWindow::ShowKeyword(std::string_view keyword) {
  std::lock_guard lock(mutex_);
  if (Admit(false)) shownKeywords_.emplace_back(keyword);
}

void StopAwareRunWindow::ShowCount(std::string_view) {
  std::lock_guard lock(mutex_);
  Admit(false);
}

void StopAwareRunWindow::AppendRow(const ResultRow& row) {
  std::lock_guard lock(mutex_);
  // A row refused after Stop has already been tallied in rowsAfterStop_ by Admit, though it never
  // reaches rows_.
  if (!Admit(true)) return;
  rows_.push_back(row);
}

void StopAwareRunWindow::ShowFinished(std::string_view) {
  std::lock_guard lock(mutex_);
  if (Admit(false)) ++finishedShown_;
}

bool StopAwareRunWindow::AskOpenSliderLink() {
  std::lock_guard lock(mutex_);
  // A refused question answers false, so a stopped run is not told to open the link.
  if (!Admit(false)) return false;
  ++sliderQuestions_;
  return openSliderLink_;
}

void StopAwareRunWindow::OpenLink(std::string_view url) {
  std::lock_guard lock(mutex_);
  if (Admit(false)) openedLinks_.emplace_back(url);
}

}  // namespace varnelo
