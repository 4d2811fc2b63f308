/*
 * Checks, repairs and cuts UTF-8 text. ValidUtf8 lets FirstIllFormed find the first bad sequence,
 * so well-formed input costs one scan and one copy. Only from that point does it decode again,
 * keeping good characters and writing U+FFFD for bad ones. The line and separator helpers use
 * plain find and rfind, since UTF-8 never puts an ASCII byte inside another character.
 */
#include "text/utf8_text.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <cstring>

namespace varnelo {

namespace {

// Where the first ill-formed sequence begins, or npos. Runs of ASCII, most of
// an answer, are passed eight bytes at a time.
size_t FirstIllFormed(std::string_view bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  while (i < length) {
    while (i + 8 <= length) {
      uint64_t word = 0;
      // memcpy reads the eight bytes whatever the alignment of data + i; the mask keeps the top
      // bit of each byte, so any set bit means a non-ASCII byte, which the byte loop below
      // handles.
      std::memcpy(&word, data + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      i += 8;
    }
    if (i >= length) break;
    if (data[i] < 0x80) {
      ++i;
      continue;
    }
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(data, i, length, c);
    // start is taken before U8_NEXT moves i past the sequence, so the offset returned is where the
    // bad bytes begin.
    if (c < 0) return static_cast<size_t>(start);
  }
  return std::string_view::npos;
}

}  // namespace

std::string ValidUtf8(std::string_view bytes) {
  const size_t first = FirstIllFormed(bytes);
  if (first == std::string_view::npos) return std::string(bytes);
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  // Everything before first is known to be well-formed and is copied unchanged.
  std::string fixed(bytes.substr(0, first));
  fixed.reserve(bytes.size() + 8);
  for (auto at = static_cast<int32_t>(first); at < length;) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(data, at, length, c);
    if (c < 0) {
      fixed += "\xEF\xBF\xBD";  // U+FFFD; U8_NEXT skipped the maximal ill-formed sequence
    } else {
      fixed.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
    }
  }
  return fixed;
}

std::vector<std::string> SplitUtf8Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, end - start));
    // A lone CR or LF stays inside its line; only the pair ends one.
    start = end + 2;
  }
  return lines;
}

std::string Utf8TextBefore(std::string_view text, std::string_view separator) {
  const size_t at = text.find(separator);
  return at == std::string_view::npos ? std::string() : std::string(text.substr(0, at));
}

std::string Utf8TextAfterLast(std::string_view text, std::string_view separator) {
  const size_t at = text.rfind(separator);
  return at == std::string_view::npos ? std::string()
                                      : std::string(text.substr(at + separator.size()));
}

}  // namespace varnelo
