#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/run_bridge/run_channel.h"
#include "collect/run_observer.h"
#include "collect/run_window.h"

namespace varnelo {

struct LaneReport;

// How the lanes stand, for the status line: "代理：3 条工作，1 条休息", with
// "，1 条停用" only when a lane was dropped. Empty without lanes.
QString LaneCountsText(const std::vector<LaneReport>& lanes);

// The window as a run sees it from its worker thread. Each access becomes one
// op on the run's channel and is applied on the window thread; reads and
// message boxes wait for the window's answer, or for the stop token. Texts are
// converted between UTF-8 and the window's form here, on the worker, so
// the window thread only moves them.
// It is also the run's observer: where the run stands goes to the window's
// status line the same way, without waiting.
class RunBridge final : public RunWindow, public RunObserver {
 public:
  RunBridge(std::shared_ptr<RunChannel> channel, std::stop_token stop);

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
  void PageStarted(std::string_view keyword, int page, const RunTally& tally) override;
  void PageDone(const PageReport& report, const RunTally& tally) override;
  void Retrying(const PageReport& report, std::chrono::milliseconds delay,
                const RunTally& tally) override;
  // Kept for the status the run sends next; when they change while the run
  // waits for a page, the status of the page awaited is sent again with them.
  void Lanes(const std::vector<LaneReport>& lanes) override;

 private:
  void SendStatus(std::string_view keyword, int page, const RunTally& tally, QString note);

  // ask runs on the window thread and hands its answer to the function it gets,
  // then or later (a message box answers when it is closed). Empty when the run
  // was stopped first.
  template <class T>
  std::optional<T> Ask(std::function<void(WindowSide&, std::function<void(T)>)> ask,
                       RunOp::Kind kind = RunOp::Kind::kCall);
  void Send(RunOp op);

  std::shared_ptr<RunChannel> channel_;
  std::stop_token stop_;
  size_t cityIndex_ = 0;
  size_t cityCount_ = 0;
  QString cityLine_;
  QString lanes_;
  // The page the status line shows, for a status sent because the lanes changed.
  std::string keyword_;
  int page_ = 0;
  RunTally tally_{};
};

}  // namespace varnelo
