/*
 * Reads a whole file in binary mode into a string, which stays empty when the file cannot be
 * opened.
 */
#include "tests/support/read_file.h"

#include <fstream>
#include <sstream>

namespace varnelo::test {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace varnelo::test
