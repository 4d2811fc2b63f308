/*
 * Builds fake Amap answers for numbered hotpot keywords, and runs a program binary as child
 * processes to their end under a deadline. RunAllToEnd starts every child first, then waits for
 * each one in list order while a watchdog thread sleeps on a condition variable. The count of
 * waited children is shared under the mutex and tells the watchdog which children are still
 * running when the deadline passes.
 */
#include "bench/cli/bench_runs.h"

#include <signal.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "tests/cli/child_process.h"

namespace varnelo::bench {

std::string HotpotKeyword(int index) { return "火锅" + std::to_string(10 + index); }

void AnswerHotpotPages(test::FakeMapPlatform& platform, const std::string& cityCode, int keywords,
                       int pagesPerKeyword) {
  for (int k = 0; k < keywords; ++k) {
    for (int page = 1; page <= pagesPerKeyword; ++page) {
      std::vector<test::FakePlace> places;
      for (int i = 0; i < 20; ++i) {
        // Gives each place its own number: keyword 1, page 2, place 3 gives (100 + 2) * 100 + 3 =
        // 10203. The numbers stay distinct while pagesPerKeyword is at most 100.
        const int n = (k * 100 + page) * 100 + i;
        places.push_back(test::FakePlace{.name = "老城火锅" + std::to_string(n) + "号店",
                                         .telephone = "139" + std::to_string(10000000 + n),
                                         .address = "越秀区中山五路" + std::to_string(n) + "号",
                                         .area = "广州市",
                                         .x = "113.26",
                                         .y = "23.12"});
      }
      platform.SetAnswer(test::PageKey{test::MapPlatform::kAmap, cityCode, HotpotKeyword(k), page},
                         test::AmapAnswer(places));
    }
    // No list at all: the keyword's pages end here.
    platform.SetAnswer(
        test::PageKey{test::MapPlatform::kAmap, cityCode, HotpotKeyword(k), pagesPerKeyword + 1},
        R"({"status":"1","data":{"total":"0"}})");
  }
}

std::vector<RunResult> RunAllToEnd(const std::string& binary,
                                   const std::vector<std::vector<std::string>>& runs,
                                   std::chrono::seconds deadline) {
  std::vector<std::unique_ptr<test::ChildProcess>> children;
  children.reserve(runs.size());
  for (const std::vector<std::string>& args : runs) {
    children.push_back(std::make_unique<test::ChildProcess>(binary, args));
  }
  std::mutex mutex;
  std::condition_variable ended;
  size_t finished = 0;  // children are waited for in order
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    // This is false only on timeout. Children before finished have already ended, so only the rest
    // get SIGKILL.
    if (!ended.wait_for(lock, deadline, [&] { return finished == children.size(); })) {
      for (size_t i = finished; i < children.size(); ++i) children[i]->Signal(SIGKILL);
    }
  });
  std::vector<RunResult> results;
  results.reserve(children.size());
  for (const auto& child : children) {
    // A hung child here blocks the later ones until the watchdog kills it.
    const int status = child->Wait();
    results.push_back(RunResult{.status = status, .err = child->err()});
    const std::scoped_lock lock(mutex);
    ++finished;
  }
  ended.notify_all();
  // The lambda holds the locals by reference, so the thread must end before they go.
  watchdog.join();
  return results;
}

RunResult RunToEnd(const std::string& binary, const std::vector<std::string>& args,
                   std::chrono::seconds deadline) {
  // One argument list gives exactly one result.
  return RunAllToEnd(binary, {args}, deadline).front();
}

}  // namespace varnelo::bench
