// What every exporter does when the target cannot be written: it reports why,
// leaves whatever was there as it was, and leaves no temporary file behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "export/map_export.h"
#include "export/spreadsheet_export.h"
#include "export/text_export.h"
#include "tests/export/export_test_support.h"

namespace varnelo {
namespace {

using testing::HasSubstr;
using testing_support::ReadBytes;
using testing_support::Row;
using testing_support::TempFolder;
using testing_support::WriteBytes;

// One parameter of the suite: the test-name suffix, the file name to target, and a plain function
// pointer, which each capture-less lambda below converts to.
struct Exporter {
  const char* name;
  const char* file_name;
  ExportResult (*run)(std::span<const ResultRow>, const std::filesystem::path&);
};

// Every exporter gets the same rows and path. The map exporters take a cell source and a platform,
// so their lambdas wrap the rows with CellsOf and fix one platform each.
const Exporter kExporters[] = {
    {"text", "data.txt", [](auto rows, const auto& path) { return ExportText(rows, path); }},
    {"telephones", "phones.txt",
     [](auto rows, const auto& path) { return ExportTelephones(rows, path); }},
    {"contacts", "vcf.vcf",
     [](auto rows, const auto& path) { return ExportContactCards(rows, path); }},
    {"xls", "data.xls", [](auto rows, const auto& path) { return ExportXls(rows, path); }},
    {"xlsx", "data.xlsx", [](auto rows, const auto& path) { return ExportXlsx(rows, path); }},
    {"geojson", "data.geojson",
     [](auto rows, const auto& path) {
       return ExportGeoJson(CellsOf(rows), MapPlatform::kBaidu, path);
     }},
    {"kml", "data.kml",
     [](auto rows, const auto& path) {
       return ExportKml(CellsOf(rows), MapPlatform::kAmap, path);
     }},
};

// gtest finds this overload by argument-dependent lookup, so failure messages show the exporter's
// name instead of the struct's bytes.
void PrintTo(const Exporter& exporter, std::ostream* out) { *out << exporter.name; }

class ExportFailureTest : public testing::TestWithParam<Exporter> {
 protected:
  // One row is enough, because these tests check what happens to the target, not what is written
  // into it.
  std::vector<ResultRow> rows_ = {Row("1", "超市A", "13800000000", "路1号", "蜀山区")};
};

TEST_P(ExportFailureTest, AFolderThatDoesNotExist) {
  TempFolder folder;
  ExportResult result = GetParam().run(rows_, folder / "missing" / GetParam().file_name);
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  EXPECT_THAT(result.reason, HasSubstr("does not exist"));
  EXPECT_THAT(result.reason, HasSubstr("missing"));
  // The missing subfolder must not be created, and no temporary file may appear at the top either.
  EXPECT_TRUE(folder.Entries().empty());
}

TEST_P(ExportFailureTest, AReadOnlyTargetKeepsItsContent) {
  TempFolder folder;
  const auto target = folder / GetParam().file_name;
  WriteBytes(target, "the old file");
  // No write bit for anyone: root could rename over it, but the file is
  // marked read-only and is left alone for everyone.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read);
  ExportResult result = GetParam().run(rows_, target);
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  EXPECT_THAT(result.reason, HasSubstr("read-only"));
  // Comparing with == inside EXPECT_TRUE prints only the message on failure, not the file's
  // contents.
  EXPECT_TRUE(ReadBytes(target) == "the old file") << "the target changed";
  // The target must be the only entry; a leftover temporary file beside it would show up as a
  // second name.
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{GetParam().file_name});
}

TEST_P(ExportFailureTest, ATargetThatIsAFolderStays) {
  TempFolder folder;
  const auto target = folder / GetParam().file_name;
  // A folder with a file inside sits at the target path. The export must fail without replacing
  // the folder or touching its content.
  std::filesystem::create_directory(target);
  WriteBytes(target / "inside", "x");
  ExportResult result = GetParam().run(rows_, target);
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  EXPECT_THAT(result.reason, HasSubstr("is a folder"));
  EXPECT_EQ(ReadBytes(target / "inside"), "x");
  EXPECT_EQ(folder.Entries(), std::vector<std::string>{GetParam().file_name});
}

TEST_P(ExportFailureTest, AFolderNobodyMayCreateFilesIn) {
  // /proc takes no new files, not even from root.
  ExportResult result =
      GetParam().run(rows_, std::filesystem::path("/proc") / GetParam().file_name);
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  // The reason must quote the folder path in double quotes.
  EXPECT_THAT(result.reason, HasSubstr("cannot create a file in the folder \"/proc\""));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path("/proc") / GetParam().file_name));
}

TEST_P(ExportFailureTest, AReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root may create files in a read-only folder";
  TempFolder folder;
  const auto locked = folder / "locked";
  std::filesystem::create_directory(locked);
  WriteBytes(locked / GetParam().file_name, "the old file");
  // The folder keeps read and execute but loses write. It can still be searched, but no new file,
  // temporary or final, can be made in it.
  std::filesystem::permissions(
      locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  ExportResult result = GetParam().run(rows_, locked / GetParam().file_name);
  EXPECT_EQ(result.status, ExportStatus::kFailed);
  // The reason carries the system's own error text for a denied creation.
  EXPECT_THAT(result.reason, HasSubstr("Permission denied"));
  EXPECT_EQ(ReadBytes(locked / GetParam().file_name), "the old file");
}

// Runs the export with a file size limit far below what it writes, as a full
// disk would stop it, and reports through the exit code: 0 when it failed
// with a reason and the old file was kept.
int ExportIntoAFullDisk(const Exporter& exporter, const std::filesystem::path& target) {
  std::vector<ResultRow> rows(20000,
                              Row("123", "超市超市", "13800000000", "某某路100号", "蜀山区"));
  // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error instead, and the exporter must report it.
  signal(SIGXFSZ, SIG_IGN);
  // 64 * 1024 = 65536 bytes, both soft and hard, for every file this process writes.
  rlimit limit{64 * 1024, 64 * 1024};
  // Exit codes 2 to 5 tell which check failed. The parent only sees the code and stderr.
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
  ExportResult result = exporter.run(rows, target);
  // EXPECT_EXIT matches this stderr line against "reason: .+", so an empty reason fails there as
  // well as through code 3.
  std::fprintf(stderr, "status %d reason: %s\n", static_cast<int>(result.status),
               result.reason.c_str());
  if (result.status != ExportStatus::kFailed || result.reason.empty()) return 3;
  if (ReadBytes(target) != "the old file") return 4;
  // Counting the parent folder's entries catches a temporary file left behind by the failed write.
  if (std::distance(std::filesystem::directory_iterator(target.parent_path()),
                    std::filesystem::directory_iterator()) != 1)
    return 5;
  return 0;
}

TEST_P(ExportFailureTest, AWriteErrorKeepsTheOldFile) {
  TempFolder folder;
  const auto target = folder / GetParam().file_name;
  WriteBytes(target, "the old file");
  // The limit and the ignored signal apply only in the death-test child. std::_Exit ends that
  // child at once with the helper's code, skipping atexit handlers and static destructors.
  EXPECT_EXIT(std::_Exit(ExportIntoAFullDisk(GetParam(), target)), testing::ExitedWithCode(0),
              "reason: .+");
  // Checked again in this process, after the child has exited.
  EXPECT_TRUE(ReadBytes(target) == "the old file") << "the target changed";
}

// The name lambda makes each exporter's name the test suffix, giving names like
// AllExports/ExportFailureTest.AReadOnlyFolder/xlsx.
INSTANTIATE_TEST_SUITE_P(AllExports, ExportFailureTest, testing::ValuesIn(kExporters),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace varnelo
