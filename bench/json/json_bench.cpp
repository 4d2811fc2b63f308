// What the collection run asks of a JsonDocument per answer page: one Parse,
// one Count of the list and six GetText reads for each of its 20 records, on
// realistic Baidu and Amap pages handed over in code page 936 as the web
// request delivers them. items_per_second is pages per second.
#include "json/json_document.h"

#include "text/code_page.h"
#include "text/utf8_text.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <fstream>
#include <sstream>
#include <string>

namespace varnelo {
namespace {

std::string LoadAnswer(const char* name) {
  std::ifstream file(std::string(VARNELO_TEST_DATA) + "/json/" + name, std::ios::binary);
  std::stringstream body;
  body << file.rdbuf();
  return Utf8ToGbk(body.str());
}

struct Platform {
  const char* fixture;
  const char* list;
  const char* prefix;
  const char* fields[6];
};

const Platform kBaidu{
    "baidu_page.json",
    "content",
    "content[",
    {"].tel", "].name", "].addr", "]['area_name']", "]['navi_x']", "]['navi_y']"}};
const Platform kAmap{
    "amap_page.json",
    "data['poi_list']",
    "data['poi_list'][",
    {"].tel", "]['disp_name']", "].address", "].cityname", "].longitude", "].latitude"}};

void ReadPage(benchmark::State& state, const Platform& platform) {
  const std::string answer = LoadAnswer(platform.fixture);
  JsonDocument document;
  size_t fields = 0;
  for (auto _ : state) {
    if (!document.Parse(answer)) {
      state.SkipWithError("the fixture does not parse");
      break;
    }
    int count = document.Count(platform.list);
    for (int i = 0; i < count; ++i) {
      // Paths are joined per record, as the run joins them.
      std::string index = std::to_string(i);
      for (const char* field : platform.fields) {
        std::string text = document.GetText(platform.prefix + index + field);
        fields += text.size();
        benchmark::DoNotOptimize(text);
      }
    }
  }
  benchmark::DoNotOptimize(fields);
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
  state.counters["page_bytes"] = static_cast<double>(answer.size());
}

// A page's texts from the answer's UTF-8 body to the UTF-8 the store and the
// formats keep, the two ways the run has read them: through code page 936
// (the body converted to 936 by the web request, to UTF-8 for the parser,
// each field back to 936, and to UTF-8 again for the store), and straight
// (the body checked once, parsed and read as UTF-8). Pages per second.
void PagePath(benchmark::State& state, const Platform& platform, bool throughCodePage) {
  const std::string body = GbkToUtf8(LoadAnswer(platform.fixture));
  JsonDocument document;
  size_t fields = 0;
  for (auto _ : state) {
    const bool parsed =
        throughCodePage ? document.Parse(Utf8ToGbk(body)) : document.ParseUtf8(ValidUtf8(body));
    if (!parsed) {
      state.SkipWithError("the fixture does not parse");
      break;
    }
    const int count = document.Count(platform.list);
    for (int i = 0; i < count; ++i) {
      std::string index = std::to_string(i);
      for (const char* field : platform.fields) {
        const std::string path = platform.prefix + index + field;
        std::string text =
            throughCodePage ? GbkToUtf8(document.GetText(path)) : document.GetTextUtf8(path);
        fields += text.size();
        benchmark::DoNotOptimize(text);
      }
    }
  }
  benchmark::DoNotOptimize(fields);
  state.SetItemsProcessed(state.iterations());
}

// The parts of the cost, to see where the time goes.
void ParseOnly(benchmark::State& state, const Platform& platform) {
  const std::string answer = LoadAnswer(platform.fixture);
  JsonDocument document;
  for (auto _ : state) benchmark::DoNotOptimize(document.Parse(answer));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}

void CodePageOnly(benchmark::State& state, const Platform& platform) {
  const std::string answer = LoadAnswer(platform.fixture);
  for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf8(answer));
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(answer.size()));
}

// The floor under any document built on RapidJSON: the library's own tree,
// with its default (recursive) reader, built in place from the page's UTF-8
// copied into a buffer first, as the document's parse does.
std::string LoadUtf8(const char* name) { return GbkToUtf8(LoadAnswer(name)); }

void LibraryTree(benchmark::State& state, const Platform& platform) {
  const std::string utf8 = LoadUtf8(platform.fixture);
  std::string buffer;
  for (auto _ : state) {
    buffer = utf8;
    rapidjson::Document tree;
    tree.ParseInsitu(buffer.data());
    benchmark::DoNotOptimize(tree.HasParseError());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(PagePath, baidu_through_936, kBaidu, true);
BENCHMARK_CAPTURE(PagePath, baidu_utf8, kBaidu, false);
BENCHMARK_CAPTURE(PagePath, amap_through_936, kAmap, true);
BENCHMARK_CAPTURE(PagePath, amap_utf8, kAmap, false);
BENCHMARK_CAPTURE(ReadPage, baidu, kBaidu);
BENCHMARK_CAPTURE(ReadPage, amap, kAmap);
BENCHMARK_CAPTURE(ParseOnly, baidu, kBaidu);
BENCHMARK_CAPTURE(ParseOnly, amap, kAmap);
BENCHMARK_CAPTURE(CodePageOnly, amap, kAmap);
void Utf8CheckOnly(benchmark::State& state, const Platform& platform) {
  const std::string body = GbkToUtf8(LoadAnswer(platform.fixture));
  for (auto _ : state) benchmark::DoNotOptimize(ValidUtf8(body));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK_CAPTURE(Utf8CheckOnly, amap, kAmap);
BENCHMARK_CAPTURE(LibraryTree, baidu, kBaidu);
BENCHMARK_CAPTURE(LibraryTree, amap, kAmap);

}  // namespace
}  // namespace varnelo

BENCHMARK_MAIN();
