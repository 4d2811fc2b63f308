#include "text/display_width.h"

#include <gtest/gtest.h>

namespace varnelo {
namespace {

TEST(DisplayWidthTest, WideCharactersTakeTwoColumnsAndCutsFallBetweenCharacters) {
  const struct {
    const char* text;
    size_t width;
    size_t fit;
    const char* fitted;
  } cases[] = {
      {"city 1/3", 8, 5, "city "},
      {"广州|440100", 11, 5, "广州|"},
      {"广州|440100", 11, 3, "广"},   // the second character would take columns 3 and 4
      {"ｶﾀ", 2, 1, "ｶ"},              // half-width forms take one column
      {"ＡＢ", 4, 3, "Ａ"},           // full-width forms two
      {"e\u0301x", 2, 1, "e\u0301"},  // a combining mark takes none
      {"", 0, 3, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
    EXPECT_EQ(FitToWidth(c.text, c.fit), c.fitted) << c.text;
  }
}

}  // namespace
}  // namespace varnelo
