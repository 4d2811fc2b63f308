/*
 * Searches and splits code-page-936 text so that a match counts only where a character starts.
 * FindText walks from the start in GbkCharLength steps and checks byte-search candidates against
 * that walk. FindLastText, ContainsText, TextBefore and SplitText build on it, and TextAfterLast
 * builds on FindLastText.
 */
#include "text/text_search.h"

namespace varnelo {

size_t FindText(std::string_view text, std::string_view needle, size_t from) {
  // Walk character by character so a match never starts on a trail byte.
  size_t pos = 0;
  // When from falls on a trail byte, the walk stops past it: from 1 inside a leading two-byte
  // character gives pos 2.
  while (pos < from && pos < text.size()) {
    pos += GbkCharLength(text, pos);
  }
  if (pos > text.size()) return std::string_view::npos;
  if (needle.empty()) return pos;
  // Byte search for a candidate, then the walk up to it tells whether it
  // starts a character: far cheaper than comparing at every character.
  for (;;) {
    // pos only moves forward across rounds, so each byte is walked once; a candidate the walk
    // steps over sat on a trail byte, and the next byte search starts at pos, behind it.
    const size_t candidate = text.find(needle, pos);
    if (candidate == std::string_view::npos) return candidate;
    while (pos < candidate) pos += GbkCharLength(text, pos);
    if (pos == candidate) return candidate;
  }
}

size_t FindLastText(std::string_view text, std::string_view needle) {
  size_t last = std::string_view::npos;
  for (size_t pos = FindText(text, needle); pos != std::string_view::npos;
       pos = FindText(text, needle, pos + (needle.empty() ? 1 : needle.size()))) {
    last = pos;
    // An empty needle matches at text.size() itself, and asking again from past the end returns
    // text.size() once more, so the loop has to stop here.
    if (pos >= text.size()) break;
  }
  return last;
}

bool ContainsText(std::string_view text, std::string_view needle) {
  return FindText(text, needle) != std::string_view::npos;
}

std::string TextBefore(std::string_view text, std::string_view separator) {
  size_t pos = FindText(text, separator);
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(0, pos));
}

std::string TextAfterLast(std::string_view text, std::string_view separator) {
  size_t pos = FindLastText(text, separator);
  if (pos == std::string_view::npos) return {};
  return std::string(text.substr(pos + separator.size()));
}

std::vector<std::string> SplitText(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  if (separator.empty()) {
    pieces.emplace_back(text);
    return pieces;
  }
  size_t start = 0;
  while (start < text.size()) {
    size_t pos = FindText(text, separator, start);
    if (pos == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      break;
    }
    pieces.emplace_back(text.substr(start, pos - start));
    // A separator that ends the text leaves start at text.size(), so the loop stops without an
    // empty last piece.
    start = pos + separator.size();
  }
  return pieces;
}

std::vector<std::string> SplitLines(std::string_view text) { return SplitText(text, "\r\n"); }

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

}  // namespace varnelo
