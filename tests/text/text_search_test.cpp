#include "text/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace varnelo {
namespace {

using Lines = std::vector<std::string>;

TEST(SplitLinesTest, FollowsTheLineRule) {
  struct Case {
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"", {}},
      {"超市\r\n酒店\r\n", {"超市", "酒店"}},
      {"超市\r\n\r\n酒店", {"超市", "", "酒店"}},
      {"\r\n", {""}},
      {"\r\na", {"", "a"}},
      {"a\r\n\r\n", {"a", ""}},
      {"a\nb\rc", {"a\nb\rc"}},    // only the pair separates
      {" a \r\nb", {" a ", "b"}},  // not trimmed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
  }
}

TEST(SplitTextTest, SplitsOnOtherSeparators) {
  EXPECT_EQ(SplitText("a=1;;b=2", ";"), (Lines{"a=1", "", "b=2"}));
  EXPECT_EQ(SplitText(";a;", ";"), (Lines{"", "a"}));
  EXPECT_EQ(SplitText("a; b; c", "; "), (Lines{"a", "b", "c"}));
}

TEST(TextBeforeTest, TakesTheTextInFrontOfTheFirstSeparator) {
  EXPECT_EQ(TextBefore("广州|440100", "|"), "广州");
  EXPECT_EQ(TextBefore("a|b|c", "|"), "a");
  EXPECT_EQ(TextBefore("广州", "|"), "");
  EXPECT_EQ(TextBefore("|440100", "|"), "");
  EXPECT_EQ(TextBefore("", "|"), "");
}

TEST(TextAfterLastTest, TakesTheTextBehindTheLastSeparator) {
  EXPECT_EQ(TextAfterLast("广州|440100", "|"), "440100");
  EXPECT_EQ(TextAfterLast("a|b|c", "|"), "c");
  EXPECT_EQ(TextAfterLast("a|", "|"), "");
  EXPECT_EQ(TextAfterLast("广州", "|"), "");
}

TEST(TextSearchTest, NeverMatchesOnATrailByte) {
  // 0xD8 0x7C is one character whose trail byte equals "|".
  const std::string name = "\xD8\x7C";
  EXPECT_EQ(FindText(name, "|"), std::string::npos);
  EXPECT_EQ(TextBefore(name + "|340200", "|"), name);
  EXPECT_EQ(TextAfterLast("12|" + name, "|"), name);
  EXPECT_EQ(SplitText("a" + name + "b|c", "|"), (Lines{"a" + name + "b", "c"}));
  EXPECT_EQ(FindLastText("x\\y\x81\\", "\\"), 1u);
}

// A byte that could lead a double-byte character but is followed by one that
// cannot trail it (UTF-8 or Latin-1 text) is a character of its own.
TEST(TextSearchTest, ALeadByteWithoutATrailByteIsOneByte) {
  EXPECT_EQ(SplitLines("M\xFC\r\nx"), (Lines{"M\xFC", "x"}));
  EXPECT_EQ(SplitText("a=\xE9;b", ";"), (Lines{"a=\xE9", "b"}));
  EXPECT_EQ(FindText("\xE4\xB8\xAD\r\n", "\r\n"), 3u);
  EXPECT_EQ(FindText("\xFF\x30", "0"), 1u);  // 0xFF leads nothing
  EXPECT_EQ(FindText("\x81", ""), 0u);
  // A lead byte with a trail byte stays one character, as before.
  EXPECT_EQ(FindText("\x81\x40@", "@"), 2u);
  EXPECT_EQ(FindText("\xFE\xFE;", ";"), 2u);
}

// The search as it was written first, comparing at every character: the
// faster search must find the same positions for every text and start.
size_t FindTextAtEveryCharacter(std::string_view text, std::string_view needle, size_t from) {
  size_t pos = 0;
  while (pos < from && pos < text.size()) pos += GbkCharLength(text, pos);
  if (pos > text.size()) return std::string_view::npos;
  while (pos + needle.size() <= text.size()) {
    if (text.compare(pos, needle.size(), needle) == 0) return pos;
    if (pos == text.size()) break;
    pos += GbkCharLength(text, pos);
  }
  return std::string_view::npos;
}

TEST(TextSearchTest, FindsWhatAComparisonAtEveryCharacterFinds) {
  // Lead bytes, trail bytes that equal ASCII, CR LF, and needles made of them.
  const std::vector<std::string> pieces = {"a",    "|",    "\\", "\xD8", "\xB3", "\x81",
                                           "\r\n", "\xFF", "@",  "\xA1", "ab"};
  const std::vector<std::string> needles = {"",  "|",     "a|", "\x7C|",   "\r\n",
                                            "@", "\x81@", "ab", "\xD8\x7C"};
  std::mt19937 random(936);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 14);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    for (const std::string& needle : needles) {
      for (size_t from = 0; from <= text.size() + 1; ++from) {
        ASSERT_EQ(FindText(text, needle, from), FindTextAtEveryCharacter(text, needle, from))
            << "text " << testing::PrintToString(text) << " needle "
            << testing::PrintToString(needle) << " from " << from;
      }
    }
  }
}

}  // namespace
}  // namespace varnelo
