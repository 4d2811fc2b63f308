#include "text/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace varnelo {
namespace {

TEST(Utf8TextTest, IllFormedSequencesBecomeOneReplacementEach) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string bytes;
    std::string valid;
  } cases[] = {
      {"广州 𠮷 ☕ plain ASCII of some length", "广州 𠮷 ☕ plain ASCII of some length"},
      {"a\xC3\x28", "a" + r + "("},               // a lead byte without its trail
      {"\xFF\xFE", r + r},                        // bytes that never occur in UTF-8
      {"\xE5\xB9", r},                            // a character cut at the end
      {"x\xED\xA0\x80y", "x" + r + r + r + "y"},  // an encoded surrogate
      {"\xF0\x9F\x98", r},                        // four bytes cut after three
      {std::string("ab\0cd", 5), std::string("ab\0cd", 5)},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.bytes), c.valid);
}

// In UTF-8 an ASCII separator is found wherever it stands: the last byte of
// "区" followed by "|" is no double-byte character as code page 936 would
// pair them.
TEST(Utf8TextTest, SeparatorsAreFoundAfterAnyCharacter) {
  EXPECT_EQ(Utf8TextBefore("天河区|440106", "|"), "天河区");
  EXPECT_EQ(Utf8TextAfterLast("天河区|440106", "|"), "440106");
  EXPECT_EQ(Utf8TextBefore("no bar", "|"), "");
  EXPECT_EQ(Utf8TextAfterLast("a|b|c", "|"), "c");
  EXPECT_EQ(SplitUtf8Lines("超市\r\n\r\n酒店\r\n"), (std::vector<std::string>{"超市", "", "酒店"}));
  EXPECT_TRUE(SplitUtf8Lines("").empty());
}

}  // namespace
}  // namespace varnelo
