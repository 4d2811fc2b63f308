/*
 * Carries a run's window accesses and progress from its worker thread to the window thread over
 * the run's channel. Reads and message boxes go through Ask, which queues an op holding the
 * window-side call and then blocks until the reply is marked done under the channel's lock. Writes
 * and status lines go through Send, which only queues. The progress callbacks keep the city, the
 * page and the lane text last reported, so a change in the lanes can resend the status of the page
 * being waited on.
 */
#include "app/run_bridge/run_bridge.h"

#include <QUrl>
#include <utility>

#include "app/run_bridge/run_target.h"
#include "app/shared/box_text.h"
#include "collect/collection_run.h"
#include "collect/run_ending.h"

namespace varnelo {
namespace {

using namespace Qt::Literals::StringLiterals;

// Shared by the worker waiting in Ask and the answer on the window thread; done and value are only
// touched under the channel's lock, through Complete and the WaitUntil predicate.
template <class T>
struct Reply {
  bool done = false;
  T value{};
};

}  // namespace

// Counts each lane once by its state; two working and one resting give "代理：2 条工作，1 条休息", with no
// dropped part.
QString LaneCountsText(const std::vector<LaneReport>& lanes) {
  if (lanes.empty()) return {};
  int working = 0;
  int resting = 0;
  int dropped = 0;
  for (const LaneReport& lane : lanes) {
    switch (lane.state) {
      case LaneState::kWorking:
        ++working;
        break;
      case LaneState::kResting:
        ++resting;
        break;
      case LaneState::kDropped:
        ++dropped;
        break;
    }
  }
  QString text = u"代理："_s + QString::number(working) + u" 条工作，"_s +
                 QString::number(resting) + u" 条休息"_s;
  if (dropped > 0) text += u"，"_s + QString::number(dropped) + u" 条停用"_s;
  return text;
}

RunBridge::RunBridge(std::shared_ptr<RunChannel> channel, std::stop_token stop)
    : channel_(std::move(channel)), stop_(std::move(stop)) {}

template <class T>
std::optional<T> RunBridge::Ask(std::function<void(WindowSide&, std::function<void(T)>)> ask,
                                RunOp::Kind kind) {
  // A stopped run queues nothing, so no read or box is shown for it.
  if (stop_.stop_requested()) return std::nullopt;
  // Held by a shared pointer because the answer can run after Ask has already returned on stop.
  auto reply = std::make_shared<Reply<T>>();
  // A box may be answered after its run has gone; the answer then has nowhere
  // to go and is dropped.
  std::weak_ptr<RunChannel> channel = channel_;
  std::function<void(T)> answer = [channel, reply](T value) {
    if (auto live = channel.lock()) {
      live->Complete([&] {
        // A second answer is ignored, so the first value stands.
        if (reply->done) return;
        reply->value = std::move(value);
        reply->done = true;
      });
    }
  };
  RunOp op;
  op.kind = kind;
  op.call = [ask = std::move(ask), answer = std::move(answer)](WindowSide& side) {
    ask(side, answer);
  };
  // done is set and tested under the same lock, so an answer given between the push and the wait
  // is not missed; either step fails only on stop.
  if (!channel_->Push(std::move(op), stop_)) return std::nullopt;
  if (!channel_->WaitUntil(stop_, [&] { return reply->done; })) return std::nullopt;
  return std::move(reply->value);
}

void RunBridge::Send(RunOp op) {
  // The push result is ignored because nothing waits on a write; after stop, writes are dropped.
  if (!stop_.stop_requested()) channel_->Push(std::move(op), stop_);
}

std::string RunBridge::CityText() {
  auto text = Ask<QString>([](WindowSide& side, auto answer) { answer(side.target.CityText()); });
  // A stopped run reads empty text here and false in the filters below.
  return text ? ToSystemLines(*text) : std::string();
}

std::string RunBridge::KeywordText() {
  auto text =
      Ask<QString>([](WindowSide& side, auto answer) { answer(side.target.KeywordText()); });
  return text ? ToSystemLines(*text) : std::string();
}

bool RunBridge::LandlineFilter() {
  return Ask<bool>([](WindowSide& side, auto answer) { answer(side.target.LandlineFilter()); })
      .value_or(false);
}

bool RunBridge::DuplicateFilter() {
  return Ask<bool>([](WindowSide& side, auto answer) { answer(side.target.DuplicateFilter()); })
      .value_or(false);
}

bool RunBridge::HasTelephone(std::string_view telephone) {
  return Ask<bool>([telephone = std::string(telephone)](WindowSide& side, auto answer) {
           answer(side.target.HasTelephone(telephone));
         })
      .value_or(false);
}

void RunBridge::ShowKeyword(std::string_view keyword) {
  RunOp op;
  op.kind = RunOp::Kind::kKeyword;
  op.text = FromSystemText(keyword);
  Send(std::move(op));
}

void RunBridge::ShowCount(std::string_view countText) {
  RunOp op;
  op.kind = RunOp::Kind::kCount;
  op.text = FromSystemText(countText);
  Send(std::move(op));
}

void RunBridge::AppendRow(const ResultRow& row) {
  RunOp op;
  op.kind = RunOp::Kind::kRow;
  op.row = row;
  Send(std::move(op));
}

void RunBridge::ShowFinished(std::string_view ending) {
  // The value is unused; this blocks until the box is closed, and the box is kept in openBoxes so
  // a stop can take it away.
  Ask<bool>(
      [text = FromSystemText(ending)](WindowSide& side, const std::function<void(bool)>& answer) {
        side.openBoxes.push_back(side.dialogs.Inform(QStringView(kDefaultCaption).toString(), text,
                                                     BoxIcon::kNone, [answer] { answer(true); }));
      },
      RunOp::Kind::kShow);
}

bool RunBridge::AskOpenSliderLink() {
  return Ask<bool>(
             [](WindowSide& side, std::function<void(bool)> answer) {
               side.openBoxes.push_back(
                   side.dialogs.AskYesNo(QStringView(kDefaultCaption).toString(),
                                         u"是否打开滑块链接！"_s, std::move(answer)));
             },
             RunOp::Kind::kShow)
      .value_or(false);
}

void RunBridge::OpenLink(std::string_view url) {
  // Only web pages go to the browser: whatever else a link might name (a file,
  // another program's scheme) is not the run's to open.
  QUrl link(FromSystemText(url), QUrl::StrictMode);
  const QString scheme = link.scheme().toLower();
  // "file:" or "mailto:" links return without an op; the scheme is lowered, so "HTTPS" still
  // passes.
  if (!link.isValid() || (scheme != u"https"_s && scheme != u"http"_s)) return;
  RunOp op;
  op.kind = RunOp::Kind::kShow;
  op.call = [link](WindowSide& side) { side.dialogs.OpenUrl(link); };
  Send(std::move(op));
}

// Only recorded; the next status sent carries it.
void RunBridge::CityStarted(size_t index, size_t count, std::string_view cityLine) {
  cityIndex_ = index;
  cityCount_ = count;
  cityLine_ = FromSystemText(cityLine);
}

void RunBridge::PageStarted(std::string_view keyword, int page, const RunTally& tally) {
  keyword_.assign(keyword);
  page_ = page;
  tally_ = tally;
  SendStatus(keyword, page, tally, {});
}

void RunBridge::PageDone(const PageReport& report, const RunTally& tally) {
  SendStatus(report.keyword, report.page, tally, {});
}

void RunBridge::Retrying(const PageReport& report, std::chrono::milliseconds delay,
                         const RunTally& tally) {
  // Rounds the delay to the nearest second: 1499 ms gives 1, 1500 ms gives 2.
  SendStatus(report.keyword, report.page, tally,
             FromSystemText(ChineseReason(report.reason)) + u"，"_s +
                 QString::number((delay.count() + 500) / 1000) + u" 秒后重试"_s);
}

void RunBridge::Lanes(const std::vector<LaneReport>& lanes) {
  QString text = LaneCountsText(lanes);
  // Unchanged lanes send nothing; page_ is above zero only once PageStarted has recorded a page to
  // resend.
  if (text == lanes_) return;
  lanes_ = std::move(text);
  if (page_ > 0) SendStatus(keyword_, page_, tally_, {});
}

void RunBridge::SendStatus(std::string_view keyword, int page, const RunTally& tally,
                           QString note) {
  RunOp op;
  op.kind = RunOp::Kind::kStatus;
  // Built as a shared const object so the window thread moves a pointer instead of copying texts.
  op.status = std::make_shared<const RunStatus>(RunStatus{.cityIndex = cityIndex_,
                                                          .cityCount = cityCount_,
                                                          .cityLine = cityLine_,
                                                          .keyword = FromSystemText(keyword),
                                                          .page = page,
                                                          .tally = tally,
                                                          .note = std::move(note),
                                                          .lanes = lanes_});
  Send(std::move(op));
}

}  // namespace varnelo
