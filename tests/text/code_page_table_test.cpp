// The table-driven conversions against ICU, which they replace on the hot
// path and which stays the reference: every character of the basic plane,
// every one- and two-byte sequence, and whole texts from the fixtures and the
// fuzz corpora, each must convert to the same bytes both ways.
#include "text/code_page.h"
#include "text/code_page_icu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace varnelo {
namespace {

std::string Utf8Of(uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// Both directions of one text against ICU; returns false on the first miss.
bool SameAsIcu(const std::string& text) {
  return Utf8ToGbk(text) == IcuUtf8ToGbk(text) && GbkToUtf8(text) == IcuGbkToUtf8(text);
}

std::string Hex(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[c >> 4];
    out += kDigits[c & 0xF];
    out += ' ';
  }
  return out;
}

TEST(CodePageTableTest, EveryCharacterOfTheBasicPlaneConvertsAsIcuConvertsIt) {
  int misses = 0;
  for (uint32_t c = 1; c < 0x10000 && misses < 10; ++c) {
    // UTF-8 cannot hold a surrogate; those bytes are malformed input below.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // Alone, between ASCII, and after a Chinese character.
    for (const std::string& text : {Utf8Of(c), "a" + Utf8Of(c) + "b", "上" + Utf8Of(c)}) {
      const std::string gbk = Utf8ToGbk(text);
      if (gbk != IcuUtf8ToGbk(text) || GbkToUtf8(gbk) != IcuGbkToUtf8(gbk)) {
        ADD_FAILURE() << "U+" << std::hex << c << " in " << Hex(text);
        ++misses;
      }
    }
  }
}

TEST(CodePageTableTest, CharactersBeyondTheBasicPlaneConvertAsIcuConvertsThem) {
  std::string text;
  for (uint32_t c = 0x10000; c <= 0x10FFFF; ++c) text += Utf8Of(c) + "-";
  EXPECT_EQ(Utf8ToGbk(text), IcuUtf8ToGbk(text));
}

TEST(CodePageTableTest, EveryOneAndTwoByteSequenceConvertsAsIcuConvertsIt) {
  int misses = 0;
  for (uint32_t first = 0; first < 0x100 && misses < 10; ++first) {
    const std::string one(1, static_cast<char>(first));
    if (!SameAsIcu(one) || !SameAsIcu(one + "A") || !SameAsIcu("A" + one)) {
      ADD_FAILURE() << Hex(one);
      ++misses;
    }
    for (uint32_t second = 0; second < 0x100; ++second) {
      const std::string two = one + static_cast<char>(second);
      // Followed by ASCII, by a Chinese character in either encoding, and cut.
      for (const std::string& text : {two, two + "A", two + "\xC9\xCF", two + "上", two + "\xE4"}) {
        if (!SameAsIcu(text)) {
          ADD_FAILURE() << Hex(text);
          ++misses;
        }
      }
    }
  }
}

// Malformed UTF-8 of three and four bytes: every lead byte from C0 on with
// every second byte and a few third bytes, the lone surrogates among them.
TEST(CodePageTableTest, MalformedLongerSequencesConvertAsIcuConvertsThem) {
  const char kThirds[] = {'\x00', 'A', '\x7F', '\x80', '\xBF', '\xC0', '\xE4', '\xFF'};
  int misses = 0;
  for (uint32_t lead = 0xC0; lead < 0x100 && misses < 10; ++lead) {
    for (uint32_t second = 0x00; second < 0x100; ++second) {
      for (char third : kThirds) {
        std::string text{static_cast<char>(lead), static_cast<char>(second), third};
        for (const std::string& sample : {text, text + "\x80", text + "\x80\x80z"}) {
          if (!SameAsIcu(sample)) {
            ADD_FAILURE() << Hex(sample);
            ++misses;
          }
        }
      }
    }
  }
}

std::vector<std::filesystem::path> SampleFiles() {
  const std::filesystem::path data(VARNELO_TEST_DATA);
  std::vector<std::filesystem::path> files;
  for (const auto& folder : {data, data.parent_path().parent_path() / "fuzz" / "corpus"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
  }
  return files;
}

TEST(CodePageTableTest, FixturesAndFuzzCorporaConvertAsIcuConvertsThem) {
  const std::vector<std::filesystem::path> files = SampleFiles();
  ASSERT_GT(files.size(), 10u);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    EXPECT_TRUE(SameAsIcu(text)) << file;
    // Also once through the other encoding, as a body and then a field travel.
    EXPECT_TRUE(SameAsIcu(IcuUtf8ToGbk(text))) << file;
    EXPECT_TRUE(SameAsIcu(IcuGbkToUtf8(text))) << file;
  }
}

// Random texts from pieces that meet at every kind of boundary: ASCII, NUL,
// Chinese in both encodings, characters the code page lacks, invisible
// characters, stray and truncated bytes, surrogate bytes.
TEST(CodePageTableTest, RandomMixedTextsConvertAsIcuConvertsThem) {
  const std::vector<std::string> pieces = {
      "a",        "tel",      std::string(1, '\0'), "上海",     "\xC9\xCF", "\x81\x5C",
      "\x80",     "\xFF",     "\xE4\xB8",           "\xF0\x9F", "😀",        "\u200B",
      "\uFEFF",   "\u00A0",   "\xED\xA0\x80",       "\xC0\xAF", "\xA1",     "€",
      "\xF4\x90", "abcdefgh", "\xEF\xBF\xBD",       "，",       "\u3000",   "\xB3"};
  std::mt19937 random(936);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(1, 12);
  int misses = 0;
  for (int i = 0; i < 200000 && misses < 10; ++i) {
    std::string text;
    for (int n = length(random); n > 0; --n) text += pieces[pick(random)];
    if (!SameAsIcu(text)) {
      ADD_FAILURE() << Hex(text);
      ++misses;
    }
  }
}

}  // namespace
}  // namespace varnelo
