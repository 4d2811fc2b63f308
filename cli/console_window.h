#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

#include "cli/cli_options.h"
#include "collect/run_observer.h"
#include "collect/run_window.h"

namespace varnelo::cli {

// The run's window on a terminal: the inputs come from the command line, the
// rows are kept for the output, progress goes to standard error.
class ConsoleWindow : public RunWindow, public RunObserver {
 public:
  // progress: where progress and messages go (standard error). answersFd: where
  // the rate-limit question is answered (standard input). stop: the run's stop,
  // which also ends a wait for an answer. keepRows: whether the rows are kept
  // for the output (not when a store keeps them).
  ConsoleWindow(const CliOptions& options, std::FILE* progress, bool progressIsTerminal,
                int answersFd, std::stop_token stop, bool keepRows = true);

  std::string CityText() override;
  std::string KeywordText() override;
  bool LandlineFilter() override;
  bool DuplicateFilter() override;
  bool HasTelephone(std::string_view telephone) override;
  void ShowKeyword(std::string_view keyword) override;
  void ShowCount(std::string_view countText) override;
  void AppendRow(const ResultRow& row) override;
  void ShowFinished(std::string_view ending) override;
  bool AskOpenSliderLink() override;
  void OpenLink(std::string_view url) override;

  void CityStarted(size_t index, size_t count, std::string_view cityLine) override;
  void KeywordStarted(size_t index, size_t count) override;
  void PageStarted(std::string_view keyword, int page, const RunTally& tally) override;
  void PageDone(const PageReport& report, const RunTally& tally) override;
  void Retrying(const PageReport& report, std::chrono::milliseconds delay,
                const RunTally& tally) override;
  void Notice(std::string_view text) override;
  void Lanes(const std::vector<LaneReport>& lanes) override;

  // Rows a stored collection already holds: the duplicate filter sees them.
  void KnowTelephones(std::vector<std::string> telephones);

  const std::vector<ResultRow>& rows() const { return rows_; }
  std::vector<ResultRow> TakeRows() { return std::move(rows_); }

  // Ends a progress line that is still being redrawn.
  void FinishProgress();

 private:
  void Say(const std::string& utf8Line);
  void ShowProgress(std::string_view keyword, int page, const RunTally& tally,
                    std::string_view note);
  // The time since the run began, "m:ss" or "h:mm:ss".
  std::string Elapsed() const;

  const CliOptions& options_;
  std::FILE* progress_;
  bool progressIsTerminal_;
  int answersFd_;
  std::stop_token stop_;
  bool keepRows_;
  std::vector<ResultRow> rows_;
  int64_t rowsAdded_ = 0;
  std::unordered_set<std::string> telephones_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  size_t cityIndex_ = 0;
  size_t cityCount_ = 0;
  size_t keywordIndex_ = 0;
  size_t keywordCount_ = 0;
  std::string cityLine_;  // UTF-8
  std::string lanes_;     // "lanes 3 working, 1 resting"; empty without proxies
  // The page the progress line last showed, to draw it again when the lanes change.
  std::string lastKeyword_;
  int lastPage_ = 0;
  RunTally lastTally_{};
  bool progressLineOpen_ = false;
};

// The lines as one window text: every line followed by CR LF,
// so an empty last line survives the run's line splitting.
std::string JoinLinesForRun(const std::vector<std::string>& utf8Lines);

}  // namespace varnelo::cli
