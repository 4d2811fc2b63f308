#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace varnelo::test {

// The first column of every row a query gives on a SQLite file, as text, read
// the way another program would read the file; empty when it cannot be read.
std::vector<std::string> QueryColumn(const std::filesystem::path& file, const std::string& sql);

}  // namespace varnelo::test
