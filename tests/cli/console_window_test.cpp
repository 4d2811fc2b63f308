#include "cli/console_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "text/display_width.h"

namespace varnelo::cli {
namespace {

std::string Contents(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  return text;
}

// On a terminal the progress line is redrawn in place and cut to its width
// (80 columns when the width cannot be told), never wrapped; it shows the
// keyword as k/N and the time since the start. Elsewhere it is plain lines.
TEST(ConsoleWindowTest, TheProgressLineFitsTheTerminalAndSaysWhereTheRunStands) {
  CliOptions options;
  for (const bool terminal : {true, false}) {
    std::FILE* progress = std::tmpfile();
    ASSERT_NE(progress, nullptr);
    {
      ConsoleWindow window(options, progress, terminal, -1, {});
      window.CityStarted(1, 3, std::string("乌鲁木齐市米东区的一个很长很长很长的区县名字|650109"));
      window.KeywordStarted(1, 4);
      const std::string keyword = std::string("连锁便利店和二十四小时营业的超市");
      window.PageDone({.keyword = keyword, .page = 12, .reason = {}}, RunTally{.rows = 1234});
      window.FinishProgress();
    }
    const std::string text = Contents(progress);
    std::fclose(progress);
    SCOPED_TRACE(text);
    EXPECT_NE(text.find("city 2/3"), std::string::npos);
    if (terminal) {
      ASSERT_EQ(text.substr(0, 1), "\r");
      const std::string line = text.substr(1, text.find("\x1b[K") - 1);
      EXPECT_LE(DisplayWidth(line), 79u);
      EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line, ended once";
    } else {
      EXPECT_EQ(text.find('\r'), std::string::npos) << "no cursor tricks off a terminal";
      EXPECT_EQ(text.find('\x1b'), std::string::npos);
      EXPECT_NE(text.find("keyword 2/4 连锁便利店"), std::string::npos);
      EXPECT_NE(text.find("1234 rows"), std::string::npos);
      EXPECT_NE(text.find("| 0:00"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace varnelo::cli
