#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "app/dialogs.h"
#include "app/run_bridge/run_channel.h"
#include "collect/collection_run.h"

namespace varnelo {

class RunObserver;
class RunTarget;
class RunWindow;

// A collection run as the window starts it: it reports where it stands through
// the observer beside its window, and returns how it ended in full.
using ObservedRunFunction = std::function<RunSummary(RunWindow&, RunObserver&, std::stop_token)>;

// Starts and stops the collection runs of one window, one at a time, and applies
// what a run sends on the window thread. The window thread never waits for a
// worker, except when the controller itself is destroyed.
//
// Each run gets a generation number. Stop makes no generation current, so every
// access a stopped run still has on its way is dropped when it reaches the
// window: no row of a stopped run appears after Stop has returned.
class RunController final : public QObject {
  Q_OBJECT

 public:
  RunController(RunTarget& target, Dialogs& dialogs, QObject* parent = nullptr);
  // Stops a run that is still going and waits for its worker to return.
  ~RunController() override;

  // Starts run on a worker thread and returns its generation (from 1), which
  // its RunEnded carries. Does nothing and returns 0 while a run is going.
  // After Stop the new worker first waits for the stopped one to finish
  // unwinding, so two runs never work at the same time.
  uint64_t Start(ObservedRunFunction run);

  // Raises the run's stop token, drops what it still sends and takes its message
  // boxes away; returns at once. Nothing happens when no run is going.
  void Stop();

  // A run was started and has neither ended by itself nor been stopped.
  bool IsRunning() const;

  // How the run whose end was signalled last ended.
  const RunSummary& lastSummary() const { return lastSummary_; }

 signals:
  // On the window thread, once for every run whose worker has returned, after
  // everything the run sent has been applied (dropped for a stopped run). A
  // stopped run may end after a newer one has started: its generation tells.
  void RunEnded(varnelo::RunEnd end, uint64_t generation);

 private:
  // What a worker hands to the window thread: a channel to drain, or a run
  // that has returned with its summary.
  struct Posted {
    std::weak_ptr<RunChannel> drain{};
    std::shared_ptr<RunChannel> finished{};
    RunSummary summary{};
  };
  // Worker side: queues the item and asks the window thread to take it.
  void Post(Posted posted);
  // Window side: takes what the workers posted, in order.
  Q_INVOKABLE void TakePosted();

  void Drain(const std::shared_ptr<RunChannel>& channel);
  void Finish(const std::shared_ptr<RunChannel>& channel, RunSummary summary);
  void Apply(std::vector<RunOp>& ops, uint64_t generation);
  bool IsCurrent(const RunChannel& channel) const;

  RunTarget& target_;
  Dialogs& dialogs_;

  uint64_t lastGeneration_ = 0;
  uint64_t currentGeneration_ = 0;  // 0 once the last run was stopped
  std::shared_ptr<RunChannel> channel_;
  std::vector<DialogCloser> openBoxes_;
  std::mutex postedMutex_;
  std::vector<Posted> posted_;
  std::jthread worker_;
  RunSummary lastSummary_;
};

}  // namespace varnelo
