#pragma once

#include <filesystem>
#include <string>

namespace varnelo::test {

// A file's bytes, as a test or a benchmark compares them; empty when it
// cannot be read.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace varnelo::test
