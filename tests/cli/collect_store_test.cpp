// varnelo-collect with a collection store: kills, faults and resuming.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/collection_store.h"
#include "tests/cli/child_process.h"
#include "tests/support/fake_map_platform.h"
#include "tests/support/read_file.h"
#include "tests/support/sqlite_query.h"
#include "tests/support/test_certificate.h"

namespace varnelo::test {
namespace {

// The test CA, which the fake platform's certificate chains to.
std::string CaFile() { return test::TestCaFile().string(); }

using namespace std::chrono_literals;
using testing::HasSubstr;
using Args = std::vector<std::string>;

constexpr const char* kBinary = VARNELO_COLLECT_BINARY;
constexpr int kPages = 6;  // per keyword, then the end

class CollectStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.IsListening());
    for (const char* keyword : {"超市", "酒店"}) {
      for (int page = 0; page < kPages; ++page) {
        platform_.SetAnswer({MapPlatform::kBaidu, "257", keyword, page},
                            BaiduAnswer(MakeShops(10, keyword + std::to_string(page) + "-",
                                                  13810000000LL + page * 100)));
      }
    }
    dir_ = std::filesystem::path(testing::TempDir()) /
           ("store_" + std::to_string(::getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Args Collection(Args more) const {
    Args args = {"--baidu-host", platform_.host(), "--cacert", CaFile(), "-c", "广州|440100",
                 "-k",           "超市",           "-k",       "酒店",   "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  Args Resume(const std::filesystem::path& store, Args more) const {
    Args args = {"--baidu-host", platform_.host(), "--cacert",     CaFile(),
                 "--resume",     "--store",        store.string(), "-q"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  FakeMapPlatform platform_;
  std::filesystem::path dir_;
};

// kill -9 at several moments, then --resume: the output is the uninterrupted
// run's, byte for byte, and no page that was kept before the kill is asked again.
TEST_F(CollectStoreTest, KilledAtAnyMomentAndResumedGivesTheUninterruptedRows) {
  ChildProcess clean(kBinary, Collection({"-o", (dir_ / "clean.csv").string()}));
  ASSERT_EQ(clean.Wait(), 0) << clean.err();
  const std::string expected = ReadFile(dir_ / "clean.csv");
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 1 + 2 * kPages * 10);

  platform_.SetAnswerDelay(15ms);
  std::mt19937 random(20261212);
  for (int killAt : {1, 2, 4, 7, 10, 13}) {
    SCOPED_TRACE(killAt);
    const std::filesystem::path store = dir_ / ("kill" + std::to_string(killAt) + ".sqlite");
    platform_.ClearRequests();
    {
      ChildProcess run(
          kBinary, Collection({"--store", store.string(), "-o", (dir_ / "never.csv").string()}));
      ASSERT_TRUE(platform_.WaitForRequests(killAt, 10s));
      // Somewhere in the request, the answer's reading or the page's commit.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      run.Signal(SIGKILL);
      EXPECT_EQ(run.Wait(), 128 + SIGKILL);
    }
    EXPECT_EQ(QueryColumn(store, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    std::set<std::string> kept;
    for (const std::string& page : QueryColumn(
             store, "SELECT keyword || '/' || (page - 1) FROM pages WHERE outcome = 'records'")) {
      kept.insert(page);
    }
    // Every page's rows are there whole or not at all.
    EXPECT_EQ(QueryColumn(store, "SELECT count(*) FROM results"),
              std::vector<std::string>{std::to_string(kept.size() * 10)});

    platform_.ClearRequests();
    ChildProcess resume(kBinary, Resume(store, {"-o", (dir_ / "resumed.csv").string()}));
    ASSERT_EQ(resume.Wait(), 0) << resume.err();
    EXPECT_EQ(ReadFile(dir_ / "resumed.csv"), expected);
    for (const PageKey& page : platform_.RequestedPages()) {
      EXPECT_FALSE(kept.contains(page.keyword + "/" + std::to_string(page.page)))
          << page.keyword << " page " << page.page << " was kept and asked again";
    }
  }
}

// A page that keeps failing ends with status 4 and the summary; once the fault
// is gone --resume fills in the missing rows.
TEST_F(CollectStoreTest, PersistentFaultIsStatusFourAndResumeRecoversIt) {
  ChildProcess clean(kBinary, Collection({"-o", (dir_ / "clean.csv").string()}));
  ASSERT_EQ(clean.Wait(), 0) << clean.err();

  const std::filesystem::path store = dir_ / "c.sqlite";
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 2}, PageFault::kUnavailable);
  ChildProcess failing(kBinary, Collection({"--store", store.string(), "--retries", "1", "-o",
                                            (dir_ / "partial.csv").string()}));
  EXPECT_EQ(failing.Wait(), 4) << failing.err();
  EXPECT_THAT(failing.err(), HasSubstr("广州|440100 | 超市 | 3 | HTTP 503"));
  EXPECT_EQ(
      QueryColumn(store, "SELECT attempts || ' ' || reason FROM pages WHERE outcome = 'failed'"),
      std::vector<std::string>{"2 HTTP 503"});

  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 2}, PageFault::kNone);
  ChildProcess resume(kBinary, Resume(store, {"-o", (dir_ / "resumed.csv").string()}));
  EXPECT_EQ(resume.Wait(), 0) << resume.err();
  // The same rows; the recovered pages come after the ones the first run had.
  auto lines = [](const std::string& text) {
    std::multiset<std::string> set;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) set.insert(line.substr(line.find(',')));
    return set;
  };
  EXPECT_EQ(lines(ReadFile(dir_ / "resumed.csv")), lines(ReadFile(dir_ / "clean.csv")));

  // Nothing left: no request, only the output (here another format).
  platform_.ClearRequests();
  ChildProcess again(kBinary,
                     Resume(store, {"-o", (dir_ / "phones.txt").string(), "-f", "phones"}));
  EXPECT_EQ(again.Wait(), 0) << again.err();
  EXPECT_TRUE(platform_.Requests().empty());
  const std::string phones = ReadFile(dir_ / "phones.txt");
  EXPECT_EQ(std::count(phones.begin(), phones.end(), '\n'), 2 * kPages * 10);
}

// One process at a time: a second one on the same store is refused at once,
// and the first one's collection is exactly a single run's.
TEST_F(CollectStoreTest, ASecondProcessOnAStoreIsRefusedAndTheRowsAreASingleRuns) {
  ChildProcess clean(kBinary, Collection({"-o", (dir_ / "clean.csv").string()}));
  ASSERT_EQ(clean.Wait(), 0) << clean.err();

  const std::filesystem::path store = dir_ / "s.sqlite";
  platform_.SetAnswerDelay(40ms);
  platform_.ClearRequests();
  ChildProcess first(kBinary,
                     Collection({"--store", store.string(), "-o", (dir_ / "first.csv").string()}));
  ASSERT_TRUE(platform_.WaitForRequests(2, 10s));
  for (const Args& second :
       {Resume(store, {"-o", (dir_ / "second.csv").string()}),
        Collection({"--store", store.string(), "-o", (dir_ / "second.csv").string()})}) {
    ChildProcess run(kBinary, second);
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_THAT(run.err(), HasSubstr(store.string() + " is in use by another process (process " +
                                     std::to_string(first.pid()) + ")"));
  }
  ASSERT_EQ(first.Wait(), 0) << first.err();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.csv"));
  EXPECT_EQ(ReadFile(dir_ / "first.csv"), ReadFile(dir_ / "clean.csv"));
  EXPECT_EQ(platform_.RequestedPages().size(), static_cast<size_t>(2 * (kPages + 1)))
      << "every page asked once";

  // kill -9 frees the store for the next process.
  platform_.SetAnswerDelay(2s);
  const std::filesystem::path killed = dir_ / "killed.sqlite";
  {
    ChildProcess run(kBinary, Collection({"--store", killed.string()}));
    ASSERT_TRUE(platform_.WaitForRequests(platform_.Requests().size() + 1, 10s));
    run.Signal(SIGKILL);
    EXPECT_EQ(run.Wait(), 128 + SIGKILL);
  }
  platform_.SetAnswerDelay(0ms);
  ChildProcess resume(kBinary, Resume(killed, {"-o", (dir_ / "resumed.csv").string()}));
  EXPECT_EQ(resume.Wait(), 0) << resume.err();
  EXPECT_EQ(ReadFile(dir_ / "resumed.csv"), ReadFile(dir_ / "clean.csv"));
}

// A store that fails its check is refused before any request; nothing of it
// is read, so no row is lost or doubled.
TEST_F(CollectStoreTest, ADamagedStoreIsRefusedWithoutARequest) {
  const std::filesystem::path store = dir_ / "d.sqlite";
  ChildProcess made(kBinary, Collection({"--store", store.string()}));
  ASSERT_EQ(made.Wait(), 0) << made.err();
  std::filesystem::resize_file(store, std::filesystem::file_size(store) - 1000);
  platform_.ClearRequests();
  ChildProcess resume(kBinary, Resume(store, {"-o", (dir_ / "out.csv").string()}));
  EXPECT_EQ(resume.Wait(), 2);
  EXPECT_THAT(resume.err(), HasSubstr("the store is damaged"));
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.csv"));
}

// Writing the output over the store, its log or its index would destroy the
// collection.
TEST_F(CollectStoreTest, TheOutputCannotBeTheStoreOrItsFiles) {
  const std::filesystem::path store = dir_ / "s.sqlite";
  ChildProcess made(kBinary, Collection({"--store", store.string()}));
  ASSERT_EQ(made.Wait(), 0) << made.err();
  const std::string before = ReadFile(store);
  platform_.ClearRequests();
  for (const std::string& output : {store.string(), store.string() + "-wal",
                                    store.string() + "-shm", (dir_ / "." / "s.sqlite").string()}) {
    SCOPED_TRACE(output);
    for (const Args& args : {Resume(store, {"-o", output, "-f", "csv"}),
                             Collection({"--store", store.string(), "-o", output, "-f", "csv"})}) {
      ChildProcess run(kBinary, args);
      EXPECT_EQ(run.Wait(), 2);
      EXPECT_THAT(run.err(), HasSubstr("would overwrite the store"));
    }
  }
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_EQ(ReadFile(store), before);
}

// A store that cannot be made or written is a failure to keep the collection
// (status 1), found before the first request.
TEST_F(CollectStoreTest, AStoreThatCannotBeWrittenIsStatusOneBeforeAnyRequest) {
  const std::filesystem::path readOnlyFolder = dir_ / "ro";
  std::filesystem::create_directories(readOnlyFolder);
  const std::filesystem::path readOnlyStore = dir_ / "open" / "s.sqlite";
  std::filesystem::create_directories(readOnlyStore.parent_path());
  {
    ChildProcess made(kBinary, Collection({"--store", readOnlyStore.string()}));
    ASSERT_EQ(made.Wait(), 0) << made.err();
  }
  using std::filesystem::perms;
  std::filesystem::permissions(dir_, perms::all);
  std::filesystem::permissions(readOnlyFolder, perms::owner_read | perms::owner_exec |
                                                   perms::group_read | perms::group_exec |
                                                   perms::others_read | perms::others_exec);
  std::filesystem::permissions(readOnlyStore.parent_path(), perms::all);
  std::filesystem::permissions(readOnlyStore,
                               perms::owner_read | perms::group_read | perms::others_read);
  platform_.ClearRequests();
  const std::vector<std::pair<Args, std::string>> cases = {
      {Collection({"--store", (readOnlyFolder / "new.sqlite").string()}), "cannot write files in"},
      {Resume(readOnlyStore, {}), "cannot write"},
  };
  for (const auto& [args, message] : cases) {
    ChildProcess run(kBinary, args, "", /*unprivileged=*/true);
    EXPECT_EQ(run.Wait(), 1) << run.err();
    EXPECT_THAT(run.err(), HasSubstr(message));
  }
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_FALSE(std::filesystem::exists(readOnlyFolder / "new.sqlite"));
}

TEST_F(CollectStoreTest, StoreAndResumeMisuseIsAUsageErrorWithoutARequest) {
  const std::filesystem::path store = dir_ / "c.sqlite";
  ChildProcess made(kBinary,
                    Collection({"--store", store.string(), "-o", (dir_ / "a.csv").string()}));
  ASSERT_EQ(made.Wait(), 0) << made.err();
  platform_.ClearRequests();
  const std::vector<std::pair<Args, std::string>> cases = {
      {Collection({"--store", store.string()}), "already holds a collection"},
      {{"--resume", "-q"}, "--resume needs --store"},
      {Resume(store, {"-k", "酒店"}), "--keyword cannot be given with --resume"},
      {Resume(store, {"--dedupe"}), "--dedupe cannot be given with --resume"},
      {Resume(dir_ / "missing.sqlite", {}), "no such collection file"},
      {Resume(dir_, {}), "no such collection file"},
  };
  for (const auto& [args, message] : cases) {
    ChildProcess run(kBinary, args);
    EXPECT_EQ(run.Wait(), 2) << message;
    EXPECT_THAT(run.err(), HasSubstr(message));
  }
  EXPECT_TRUE(platform_.Requests().empty());
}

// The hosts a collection was made with are kept in its store: --resume asks
// them without being told again, and hosts given again win and are kept.
TEST_F(CollectStoreTest, ResumeAsksTheHostsKeptWithTheCollection) {
  FakeMapPlatform other;
  ASSERT_TRUE(other.IsListening());
  for (int page = 0; page < kPages; ++page) {
    other.SetAnswer({MapPlatform::kBaidu, "257", "超市", page},
                    BaiduAnswer(MakeShops(10, "超市" + std::to_string(page) + "-",
                                          13810000000LL + page * 100)));
  }
  const PageKey failing{MapPlatform::kBaidu, "257", "超市", 2};
  const std::filesystem::path store = dir_ / "c.sqlite";
  platform_.SetFault(failing, PageFault::kUnavailable);
  ChildProcess first(kBinary, Collection({"--store", store.string(), "--retries", "0", "-o",
                                          (dir_ / "a.csv").string()}));
  ASSERT_EQ(first.Wait(), 4) << first.err();
  EXPECT_EQ(QueryColumn(store, "SELECT baidu_host FROM collection"),
            std::vector<std::string>{platform_.host()});

  // Another host given: it is asked, and kept in place of the first.
  other.SetFault(failing, PageFault::kUnavailable);
  platform_.ClearRequests();
  const Args resume = {"--resume", "--store", store.string(), "--retries",
                       "0",        "-q",      "-o",           (dir_ / "b.csv").string(),
                       "--cacert", CaFile()};
  Args given = resume;
  given.insert(given.end(), {"--baidu-host", other.host()});
  ChildProcess second(kBinary, given);
  EXPECT_EQ(second.Wait(), 4) << second.err();
  EXPECT_TRUE(platform_.Requests().empty());
  EXPECT_FALSE(other.Requests().empty());
  EXPECT_EQ(QueryColumn(store, "SELECT baidu_host FROM collection"),
            std::vector<std::string>{other.host()});

  // None given: the kept host is asked, not the platform's own.
  other.SetFault(failing, PageFault::kNone);
  other.ClearRequests();
  ChildProcess third(kBinary, resume);
  EXPECT_EQ(third.Wait(), 0) << third.err();
  EXPECT_FALSE(other.Requests().empty());
  EXPECT_TRUE(platform_.Requests().empty());
}

// Rows deleted in the window stay out of a resumed collection's output; the
// rows added after them are numbered on past them.
TEST_F(CollectStoreTest, DeletedRowsStayOutOfAResumedOutput) {
  const std::filesystem::path store = dir_ / "c.sqlite";
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 2}, PageFault::kUnavailable);
  ChildProcess first(kBinary, Collection({"--store", store.string(), "--retries", "0", "-o",
                                          (dir_ / "a.csv").string()}));
  ASSERT_EQ(first.Wait(), 4) << first.err();
  {
    StoreOpening opening = OpenCollectionStore(store);
    ASSERT_TRUE(opening.store) << opening.status.message();
    const int64_t firstTwo[] = {0, 1};
    ASSERT_TRUE(opening.store->DeleteRows(firstTwo).ok());
  }
  platform_.SetFault({MapPlatform::kBaidu, "257", "超市", 2}, PageFault::kNone);
  ChildProcess resumed(kBinary, Resume(store, {"-o", (dir_ / "b.csv").string()}));
  ASSERT_EQ(resumed.Wait(), 0) << resumed.err();
  const std::string csv = ReadFile(dir_ / "b.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1 + 2 * kPages * 10 - 2) << "header + rows";
  EXPECT_EQ(csv.find("超市0-0,"), std::string::npos);
  EXPECT_EQ(csv.find("超市0-1,"), std::string::npos);
  EXPECT_NE(csv.find("超市0-2,"), std::string::npos);
  EXPECT_EQ(csv.find("\n1,"), std::string::npos);
  EXPECT_EQ(csv.find("\n2,"), std::string::npos);
  EXPECT_NE(csv.find("\n120,"), std::string::npos) << "numbered on past the deleted rows";
}

}  // namespace
}  // namespace varnelo::test
