#include "text/code_page.h"

#include "text/code_page_icu.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace varnelo {
namespace {

// A code point's code page 936 form; length 0 when the table does not know it.
struct GbkForm {
  char bytes[2];
  uint8_t length;
};

// The conversions as tables, taken from ICU once per process, so that a small
// text costs a few lookups instead of two ICU calls. They cover well-formed
// text; malformed input goes to ICU whole, so that every result stays ICU's.
struct CodePageTables {
  std::array<GbkForm, 0x10000> formOf{};       // by code point of the basic plane
  std::array<uint16_t, 0x10000> pairDecode{};  // by lead << 8 | trail; 0: not in the table
  std::array<uint16_t, 0x100> singleDecode{};  // high single bytes; 0: not in the table

  CodePageTables() {
    auto forms = std::make_unique<std::string[]>(0x10000);
    IcuGbkFormsOfEveryUnit(*reinterpret_cast<std::string(*)[0x10000]>(forms.get()));
    std::array<bool, 0x10000> pairTwice{};
    std::array<bool, 0x100> singleTwice{};
    for (uint32_t c = 0x80; c < 0x10000; ++c) {
      const std::string& form = forms[c];
      if (form.empty() || form.size() > 2) continue;
      formOf[c] =
          GbkForm{{form[0], form.size() > 1 ? form[1] : '\0'}, static_cast<uint8_t>(form.size())};
      // Only forms one code point alone has decode by table; a form that two
      // code points share is ICU's to decode.
      if (form.size() == 2) {
        const auto pair = static_cast<uint16_t>(static_cast<unsigned char>(form[0]) << 8 |
                                                static_cast<unsigned char>(form[1]));
        pairTwice[pair] = pairDecode[pair] != 0;
        pairDecode[pair] = static_cast<uint16_t>(c);
      } else if (static_cast<unsigned char>(form[0]) >= 0x80) {
        const auto byte = static_cast<unsigned char>(form[0]);
        singleTwice[byte] = singleDecode[byte] != 0;
        singleDecode[byte] = static_cast<uint16_t>(c);
      }
    }
    for (size_t i = 0; i < pairDecode.size(); ++i) {
      if (pairTwice[i]) pairDecode[i] = 0;
    }
    for (size_t i = 0; i < singleDecode.size(); ++i) {
      if (singleTwice[i]) singleDecode[i] = 0;
    }
  }
};

const CodePageTables& Tables() {
  static const CodePageTables tables;
  return tables;
}

// Length of the run of bytes 0x01..0x7F at the start: they are the same in
// both encodings. Eight at a time.
size_t AsciiRun(const unsigned char* text, size_t size) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  size_t pos = 0;
  for (; pos + 8 <= size; pos += 8) {
    uint64_t word;
    std::memcpy(&word, text + pos, 8);
    // Stops at a high byte or at a zero byte.
    if (((word | ((word - kOnes) & ~word)) & kHighs) != 0) break;
  }
  while (pos < size && text[pos] != 0 && text[pos] < 0x80) ++pos;
  return pos;
}

char* PutUtf8(uint32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | c >> 6);
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xE0 | c >> 12);
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool IsTrail(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The well-formed UTF-8 character at text[pos] (Unicode's table of well-formed
// byte sequences): its length, or 0 when the bytes there are none.
size_t Utf8Character(const unsigned char* text, size_t size, size_t pos, uint32_t& c) {
  const unsigned char lead = text[pos];
  const size_t left = size - pos;
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (left < 2 || !IsTrail(text[pos + 1])) return 0;
    c = (lead & 0x1Fu) << 6 | (text[pos + 1] & 0x3Fu);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    if (left < 3 || !IsTrail(text[pos + 1]) || !IsTrail(text[pos + 2])) return 0;
    const unsigned char second = text[pos + 1];
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return 0;
    c = (lead & 0x0Fu) << 12 | (second & 0x3Fu) << 6 | (text[pos + 2] & 0x3Fu);
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    if (left < 4 || !IsTrail(text[pos + 1]) || !IsTrail(text[pos + 2]) || !IsTrail(text[pos + 3]))
      return 0;
    const unsigned char second = text[pos + 1];
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return 0;
    c = 0x10000;  // beyond the basic plane; which one does not matter here
    return 4;
  }
  return 0;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  const CodePageTables& tables = Tables();
  const auto* in = reinterpret_cast<const unsigned char*>(gbk.data());
  const size_t size = gbk.size();
  // A byte becomes at most three.
  std::string utf8(size * 3, '\0');
  char* out = utf8.data();
  size_t pos = 0;
  while (pos < size) {
    const size_t run = AsciiRun(in + pos, size - pos);
    std::memcpy(out, in + pos, run);
    out += run;
    pos += run;
    if (pos == size || in[pos] == 0) break;
    const unsigned char byte = in[pos];
    if (uint16_t c = tables.singleDecode[byte]; c != 0) {
      out = PutUtf8(c, out);
      ++pos;
      continue;
    }
    const uint16_t c = pos + 1 < size ? tables.pairDecode[byte << 8 | in[pos + 1]] : 0;
    if (c == 0) return IcuGbkToUtf8(gbk);
    out = PutUtf8(c, out);
    pos += 2;
  }
  utf8.resize(static_cast<size_t>(out - utf8.data()));
  return utf8;
}

std::string Utf8ToGbk(std::string_view utf8) {
  const CodePageTables& tables = Tables();
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const size_t size = utf8.size();
  // No character gets longer.
  std::string gbk(size, '\0');
  char* out = gbk.data();
  size_t pos = 0;
  while (pos < size) {
    const size_t run = AsciiRun(in + pos, size - pos);
    std::memcpy(out, in + pos, run);
    out += run;
    pos += run;
    if (pos == size || in[pos] == 0) break;
    uint32_t c = 0;
    const size_t length = Utf8Character(in, size, pos, c);
    if (length == 0) return IcuUtf8ToGbk(utf8);
    pos += length;
    if (c >= 0x10000) {
      *out++ = '?';  // the code page has nothing beyond the basic plane
      continue;
    }
    const GbkForm& form = tables.formOf[c];
    if (form.length == 0) return IcuUtf8ToGbk(utf8);
    *out++ = form.bytes[0];
    if (form.length == 2) *out++ = form.bytes[1];
  }
  gbk.resize(static_cast<size_t>(out - gbk.data()));
  return gbk;
}

}  // namespace varnelo
