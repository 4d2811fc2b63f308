/*
 * Support for the export tests: a temporary folder that removes itself even when a test has locked
 * entries, raw byte reads and writes, and a row builder. The read-back functions run Python
 * scripts from the test directory on an exported file and return or parse what they print.
 * ReadBack turns tab-separated "sheet" and "cell" lines into a ReadWorkbook. Each cell is stored
 * under its (row, column) pair on the most recent sheet and looked up through ReadSheet::at.
 */
#include "tests/export/export_test_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "text/code_page.h"

namespace varnelo::testing_support {

TempFolder::TempFolder() {
  // mkdtemp rewrites the trailing XXXXXX in place, so the pattern must be a writable buffer,
  // passed here through data().
  std::string pattern = (std::filesystem::temp_directory_path() / "varnelo-export-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Every call takes ec, so the destructor never throws, even when the folder is already gone.
  std::error_code ec;
  // Read-only entries made by a test must not keep the folder alive.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ec)) {
    // Adding owner_all to each entry, folders included, lets remove_all delete what a test made
    // read-only.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_))
    names.push_back(entry.path().filename().string());
  // Sorted so tests can compare against a fixed list whatever order the directory yields.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

ResultRow Row(const std::string& number, const std::string& name, const std::string& telephone,
              const std::string& address, const std::string& area, const std::string& coordinates) {
  return {std::string(number),  std::string(name), std::string(telephone),
          std::string(address), std::string(area), std::string(coordinates)};
}

const ReadCell& ReadSheet::at(size_t row, size_t column) const {
  // A cell that is absent returns a shared placeholder whose first field reads "missing", so a
  // comparison fails visibly instead of reading past the map.
  static const ReadCell kMissing{"missing", "", ""};
  auto found = cells.find({row, column});
  return found == cells.end() ? kMissing : found->second;
}

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // With no tab left, tab is npos and substr takes the rest. So "a\tb\t" gives {"a","b",""}, and
    // an empty line gives one empty field, which keeps f[0] valid in ReadBack.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

std::string Unescape(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash before t, n or r becomes that control character. Before any other character the
    // backslash is dropped and the character kept, so "\\\\" yields one backslash. A lone trailing
    // backslash stays as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      char next = text[++i];
      plain.push_back(next == 't' ? '\t' : next == 'n' ? '\n' : next == 'r' ? '\r' : next);
    } else {
      plain.push_back(text[i]);
    }
  }
  return plain;
}

}  // namespace

namespace {

// Runs one of the Python helpers beside this file on path; false when it
// could not be run or failed.
bool RunHelper(const char* script, const std::filesystem::path& path, std::string& output) {
  // The script and path are single-quoted for the shell. 2>&1 folds error output into output, so a
  // failure carries the script's own message.
  std::string command = std::string("/usr/bin/python3 '") + VARNELO_EXPORT_TEST_DIR + "/" + script +
                        "' '" + path.string() + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    output = "cannot run " + std::string(script);
    return false;
  }
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = pclose(pipe);
  // pclose returns the wait status; only a normal exit with code 0 counts as success.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string CheckXlsStructure(const std::filesystem::path& path) {
  std::string output;
  // The success flag is ignored, and whatever the script printed is returned with trailing
  // newlines removed.
  RunHelper("check_xls_structure.py", path, output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

bool ReadKml(const std::filesystem::path& path, std::string& output) {
  output.clear();
  return RunHelper("read_kml.py", path, output);
}

std::string XlsxSheetXml(const std::filesystem::path& path) {
  std::string output;
  if (!RunHelper("sheet_xml.py", path, output)) return {};
  return output;
}

std::string XlsxSheetFrame(const std::filesystem::path& path) {
  std::string output;
  // On failure the script's output comes back after "failed: ", so a mismatch shows why.
  if (!RunHelper("read_sheet_frame.py", path, output)) return "failed: " + output;
  return output;
}

ReadWorkbook ReadBack(const std::filesystem::path& path) {
  ReadWorkbook book;
  std::string output;
  if (!RunHelper("read_workbook.py", path, output)) {
    book.failure = output;
    return book;
  }
  book.read = true;
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f = SplitTabs(line);
    // A line is a sheet with exactly 4 fields, or a cell with exactly 6 once a sheet has been
    // seen. Any other line, including a cell before the first sheet, is kept as a warning.
    if (f[0] == "sheet" && f.size() == 4) {
      book.sheets.push_back({Unescape(f[1]), std::stoul(f[2]), std::stoul(f[3]), {}});
    } else if (f[0] == "cell" && f.size() == 6 && !book.sheets.empty()) {
      book.sheets.back().cells[{std::stoul(f[1]), std::stoul(f[2])}] =
          ReadCell{f[3], Unescape(f[4]), Unescape(f[5])};
    } else {
      book.warnings.push_back(line);
    }
  }
  return book;
}

}  // namespace varnelo::testing_support
