#include "cli/console_window.h"

#include <optional>

#include "cli/system.h"
#include "collect/collection_run.h"
#include "text/display_width.h"
#include "text/text_search.h"

namespace varnelo::cli {
namespace {}  // namespace

std::string JoinLinesForRun(const std::vector<std::string>& lines) { return JoinLines(lines); }

ConsoleWindow::ConsoleWindow(const CliOptions& options, std::FILE* progress,
                             bool progressIsTerminal, int answersFd, std::stop_token stop,
                             bool keepRows)
    : options_(options),
      progress_(progress),
      progressIsTerminal_(progressIsTerminal),
      answersFd_(answersFd),
      stop_(std::move(stop)),
      keepRows_(keepRows) {}

std::string ConsoleWindow::CityText() { return JoinLinesForRun(options_.cityLines); }

std::string ConsoleWindow::KeywordText() { return JoinLinesForRun(options_.keywords); }

bool ConsoleWindow::LandlineFilter() { return options_.mobileOnly; }

bool ConsoleWindow::DuplicateFilter() { return options_.dedupe; }

bool ConsoleWindow::HasTelephone(std::string_view telephone) {
  return telephones_.contains(std::string(telephone));
}

void ConsoleWindow::ShowKeyword(std::string_view) {}

void ConsoleWindow::ShowCount(std::string_view) {}

void ConsoleWindow::AppendRow(const ResultRow& row) {
  // Only the duplicate filter asks for telephones; without it the set is work for nothing.
  if (options_.dedupe) telephones_.insert(row[kColumnTelephone]);
  ++rowsAdded_;
  if (keepRows_) rows_.push_back(row);
}

void ConsoleWindow::ShowFinished(std::string_view ending) {
  if (options_.quiet) return;
  Say(std::string(ending) + ": " + std::to_string(rowsAdded_) + " rows");
}

bool ConsoleWindow::AskOpenSliderLink() {
  switch (options_.onRateLimit) {
    case RateLimitAction::kContinue:
      return true;
    case RateLimitAction::kStop:
      Say("Amap answered \"too fast\"; the run stops (--on-rate-limit continue goes on)");
      return false;
    case RateLimitAction::kAsk:
      break;
  }
  FinishProgress();
  std::fputs("是否打开滑块链接！ [y/N] ", progress_);
  std::fflush(progress_);
  const std::optional<std::string> answer = ReadAnswerLine(answersFd_, stop_);
  return answer && !answer->empty() && ((*answer)[0] == 'y' || (*answer)[0] == 'Y');
}

void ConsoleWindow::OpenLink(std::string_view url) {
  // A terminal has no browser to hand; the user opens the page to pass the check.
  Say("open this page in a browser: " + std::string(url));
}

void ConsoleWindow::CityStarted(size_t index, size_t count, std::string_view cityLine) {
  cityIndex_ = index;
  cityCount_ = count;
  cityLine_ = std::string(cityLine);
}

void ConsoleWindow::KeywordStarted(size_t index, size_t count) {
  keywordIndex_ = index;
  keywordCount_ = count;
}

void ConsoleWindow::PageDone(const PageReport& report, const RunTally& tally) {
  ShowProgress(report.keyword, report.page, tally, {});
}

void ConsoleWindow::Retrying(const PageReport& report, std::chrono::milliseconds delay,
                             const RunTally& tally) {
  ShowProgress(report.keyword, report.page, tally,
               std::string(report.reason) + ", again in " +
                   std::to_string((delay.count() + 500) / 1000) + " s");
}

void ConsoleWindow::Notice(std::string_view text) {
  if (!options_.quiet) Say(std::string(text));
}

void ConsoleWindow::PageStarted(std::string_view keyword, int page, const RunTally& tally) {
  // Not drawn: a page is shown when it is done. Kept for the lanes' redraw.
  lastKeyword_.assign(keyword);
  lastPage_ = page;
  lastTally_ = tally;
}

void ConsoleWindow::Lanes(const std::vector<LaneReport>& lanes) {
  int counts[3] = {0, 0, 0};
  for (const LaneReport& lane : lanes) ++counts[static_cast<int>(lane.state)];
  std::string text = "lanes " + std::to_string(counts[0]) + " working";
  if (counts[1] > 0) text += ", " + std::to_string(counts[1]) + " resting";
  if (counts[2] > 0) text += ", " + std::to_string(counts[2]) + " dropped";
  // While the run waits for a page the lanes are all that moves: the line is
  // drawn again when they change, not at every report.
  if (text == lanes_) return;
  lanes_ = std::move(text);
  if (!lastKeyword_.empty()) ShowProgress(lastKeyword_, lastPage_, lastTally_, {});
}

void ConsoleWindow::KnowTelephones(std::vector<std::string> telephones) {
  for (std::string& telephone : telephones) telephones_.insert(std::move(telephone));
}

void ConsoleWindow::ShowProgress(std::string_view keyword, int page, const RunTally& tally,
                                 std::string_view note) {
  if (options_.quiet) return;
  std::string line = "city " + std::to_string(cityIndex_ + 1) + "/" + std::to_string(cityCount_) +
                     " " + cityLine_ + " | keyword " + std::to_string(keywordIndex_ + 1) + "/" +
                     std::to_string(keywordCount_) + " " + std::string(keyword) + " | page " +
                     std::to_string(page) + " | " + std::to_string(tally.rows) + " rows | " +
                     std::to_string(tally.failedPages) + " failed | " +
                     std::to_string(tally.retries) + " retries | " + Elapsed();
  if (!lanes_.empty()) {
    line += " | " + lanes_ + " | " + std::to_string(tally.pagesAhead) + " pages ahead";
  }
  if (!note.empty()) line += " | " + std::string(note);
  if (progressIsTerminal_) {
    // One line redrawn in place, cut to the terminal's width: a line that
    // wraps would leave a copy of itself behind at every redraw.
    std::fprintf(progress_, "\r%s\x1b[K", FitToWidth(line, TerminalColumns(progress_) - 1).c_str());
    std::fflush(progress_);
    progressLineOpen_ = true;
  } else {
    Say(line);
  }
}

std::string ConsoleWindow::Elapsed() const {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start_)
          .count();
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

void ConsoleWindow::FinishProgress() {
  if (!progressLineOpen_) return;
  std::fputc('\n', progress_);
  progressLineOpen_ = false;
}

void ConsoleWindow::Say(const std::string& utf8Line) {
  FinishProgress();
  std::fprintf(progress_, "%s\n", utf8Line.c_str());
  std::fflush(progress_);
}

}  // namespace varnelo::cli
