#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fake_map_platform.h"
#include "tests/support/read_file.h"

namespace varnelo::bench {

// "火锅10", "火锅11", ...: the benchmarks' keywords.
std::string HotpotKeyword(int index);

// Amap pages for one city: keywords × pagesPerKeyword pages of 20 places with
// telephones of their own, then a page without a list that ends each keyword.
void AnswerHotpotPages(test::FakeMapPlatform& platform, const std::string& cityCode, int keywords,
                       int pagesPerKeyword);

// What a program run left: its exit status (128 + signal when killed) and
// what it wrote to standard error.
struct RunResult {
  int status = -1;
  std::string err;
};

// Runs the program once with each argument list, all at the same time, and
// waits for them; a run that overruns the deadline is taken to hang and
// killed, so a benchmark never hangs with it.
std::vector<RunResult> RunAllToEnd(const std::string& binary,
                                   const std::vector<std::vector<std::string>>& runs,
                                   std::chrono::seconds deadline);
RunResult RunToEnd(const std::string& binary, const std::vector<std::string>& args,
                   std::chrono::seconds deadline);

}  // namespace varnelo::bench
