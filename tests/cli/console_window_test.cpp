#include "cli/console_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "collect/collection_run.h"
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

// While a page is awaited the lanes are all that moves: the line is drawn
// again when they change, and only then.
TEST(ConsoleWindowTest, TheLanesRedrawTheLineWhenTheyChange) {
  CliOptions options;
  std::FILE* progress = std::tmpfile();
  ASSERT_NE(progress, nullptr);
  {
    ConsoleWindow window(options, progress, false, -1, {});
    window.CityStarted(0, 1, std::string("广州|440100"));
    window.KeywordStarted(0, 1);
    window.PageStarted("超市", 3, RunTally{.rows = 40, .pagesAhead = 5});
    const LaneReport working{.proxy = "http://u@h:1", .state = LaneState::kWorking};
    const LaneReport resting{.proxy = "http://u@h:2", .state = LaneState::kResting};
    const LaneReport dropped{.proxy = "http://u@h:3", .state = LaneState::kDropped};
    window.Lanes({working, resting});
    window.Lanes({working, resting});
    window.Lanes({dropped, resting});
  }
  const std::string text = Contents(progress);
  std::fclose(progress);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
  EXPECT_NE(text.find("page 3 | 40 rows"), std::string::npos) << text;
  EXPECT_NE(text.find("| lanes 1 working, 1 resting | 5 pages ahead\n"), std::string::npos) << text;
  EXPECT_NE(text.find("| lanes 0 working, 1 resting, 1 dropped | 5 pages ahead\n"),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace varnelo::cli
