#include "json/json_document.h"

#include "text/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace varnelo {
namespace {

// Answers a script engine reads although strict JSON refuses them. Each
// case is one string of a one-element array: its text and JSON text as read.
TEST(ScriptReadingTest, ScriptEscapesAndRawControlsInStrings) {
  struct Case {
    std::string answer;  // the string literal, quotes included
    std::string text;    // GetText
    std::string json;    // GetJson
  };
  const Case cases[] = {
      {R"("it\'s")", "it's", R"("it's")"},
      {R"("\x41\x7a\x2F")", "Az/", R"("Az/")"},
      {R"("a\vb")", "a\vb", R"("a\u000bb")"},
      {R"("a\0b")", "a", R"("a\u0000b")"},  // the text ends at its NUL
      {R"("\101\60\0400")", "A0 0", R"("A0 0")"},
      {R"("\q\-\%\8")", "q-%8", R"("q-%8")"},
      {"\"a\\\nb\\\r\nc\"", "abc", R"("abc")"},  // a backslash before a line end continues it
      {"\"a\tb\"", "a\tb", R"("a\tb")"},
      {"\"a\x01\x1f"
       "b\"",
       "a\x01\x1f"
       "b",
       R"("a\u0001\u001fb")"},
      {"\"\\\t\"", "\t", R"("\t")"},
      {Utf8ToGbk("\"\\超\\市\""), Utf8ToGbk("超市"), Utf8ToGbk("\"超市\"")},
      {R"("\ud800\x41")", "?A", R"("\ufffdA")"},
      {R"("\"\\\/\n")", "\"\\/\n", R"("\"\\/\n")"},  // strict escapes keep their meaning
  };
  for (const Case& c : cases) {
    JsonDocument document;
    ASSERT_TRUE(document.Parse("{\"s\":" + c.answer + ",\"tel\":\"13800138000\"}")) << c.answer;
    EXPECT_EQ(document.GetText("s"), c.text) << c.answer;
    EXPECT_EQ(document.GetJson("s"), c.json) << c.answer;
    EXPECT_EQ(document.GetText("tel"), "13800138000") << c.answer;
  }
}

TEST(ScriptReadingTest, TrailingCommas) {
  JsonDocument document;
  ASSERT_TRUE(document.Parse(R"({"content":[{"tel":"1",},{"tel":"2"},],})"));
  EXPECT_EQ(document.Count("content"), 2);
  EXPECT_EQ(document.GetText("content[0].tel"), "1");
  EXPECT_EQ(document.ToText(), R"({"content":[{"tel":"1"},{"tel":"2"}]})");
  // A trailing comma only, also together with a script escape.
  ASSERT_TRUE(document.Parse(R"(["\x41",])"));
  EXPECT_EQ(document.ToText(), R"(["A"])");
}

// What a script engine refuses too, or what is no answer, stays unread.
TEST(ScriptReadingTest, NoAnswersStayRefused) {
  const char* const texts[] = {
      R"(jsonp_cb({"content":[]}))",
      R"(<html><body>{"content":[]}</body></html>)",
      R"({"content":[]};)",
      "[\"a\nb\"]",
      "[\"a\rb\"]",
      R"(["\x4"])",
      R"(["\xZZ"])",
      R"(["\u12"])",
      "[\"ab\\",
      R"(['single'])",
      R"({a:1})",
      "[1,,2]",
      "[,]",
      "{,}",
      R"({"a":1,,})",
      "[1]x",
  };
  for (const char* text : texts) {
    JsonDocument document;
    EXPECT_FALSE(document.Parse(text)) << text;
    EXPECT_EQ(document.Count("content"), 0) << text;
  }
}

TEST(ScriptReadingTest, WrittenJsonValuesAreReadTheSameWay) {
  JsonDocument document;
  document.SetMemberJson("a", R"(["\x41\'",])");
  EXPECT_EQ(document.GetJson("a"), R"(["A'"])");
  document.SetMemberJson("b", "[\"a\nb\"]");
  EXPECT_FALSE(document.Has("b"));
}

}  // namespace
}  // namespace varnelo
