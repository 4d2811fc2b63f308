/*
 * Works on headers and cookies as code-page-936 bytes, stepping over characters with GbkCharLength
 * and searching with the boundary-aware FindText family, so a trail byte is never taken for ASCII.
 * Trimming and space removal treat the ASCII space and the two-byte A1 A1 full-width space alike.
 * CaptureCookies splits a header block with HeaderLines and keeps what follows "Set-Cookie:" on
 * each matching line. MergeCookies strips spaces, ranks new items ahead of old ones by CookieName,
 * drops "=deleted" items and folds exact repeats through JoinUnique.
 */
#include "web/cookie_text.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "text/text_search.h"

namespace varnelo {
namespace {

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

}  // namespace

std::string TrimSpaces(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  // Leading: step over whole characters.
  while (begin < end) {
    if (text[begin] == ' ') {
      ++begin;
    } else if (text.substr(begin, 2) == kFullWidthSpace) {
      begin += 2;
    } else {
      break;
    }
  }
  // Trailing: find where the last run of spaces starts, walking forward so a
  // trail byte A1 of some other character is never taken for half a space.
  size_t keepEnd = begin;
  for (size_t pos = begin; pos < end;) {
    size_t length = GbkCharLength(text, pos);
    std::string_view ch = text.substr(pos, length);
    pos += length;
    // keepEnd ends at the last character that is not a space: "ab  " gives keepEnd 2, and an
    // all-space text gives an empty result.
    if (ch != " " && ch != kFullWidthSpace) keepEnd = pos;
  }
  return std::string(text.substr(begin, keepEnd - begin));
}

std::string RemoveSpaces(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    size_t length = GbkCharLength(text, pos);
    std::string_view ch = text.substr(pos, length);
    if (ch != " " && ch != kFullWidthSpace) result += ch;
    pos += length;
  }
  return result;
}

std::string ReplaceNoCase(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  std::string result;
  result.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    // The case-blind compare is tried only at character starts, because a miss copies the whole
    // character; near the end substr is shorter than from, the sizes differ and the compare fails.
    if (EqualsNoCase(text.substr(pos, from.size()), from)) {
      result += to;
      pos += from.size();
      continue;
    }
    size_t length = GbkCharLength(text, pos);
    result += text.substr(pos, length);
    pos += length;
  }
  return result;
}

std::string HeaderName(std::string_view line) {
  size_t colon = FindText(line, ":");
  if (colon == std::string_view::npos) return {};
  return TrimSpaces(line.substr(0, colon));
}

std::string HeaderValue(std::string_view line) {
  size_t colon = FindText(line, ":");
  if (colon == std::string_view::npos) return {};
  return TrimSpaces(line.substr(colon + 1));
}

std::string UrlHost(std::string_view url) {
  // Only single-byte letters are lowered: the trail byte of a double-byte
  // character may fall in A..Z and must stay.
  std::string text;
  text.reserve(url.size() + 8);
  for (size_t pos = 0; pos < url.size();) {
    const size_t length = GbkCharLength(url, pos);
    if (length == 1) {
      text += LowerAscii(url[pos]);
    } else {
      text += url.substr(pos, length);
    }
    pos += length;
  }
  // The added "/" ends a host that has no path: "Example.com:80" becomes "example.com:80/", whose
  // host comes out as "example.com".
  if (!text.ends_with('/')) text += '/';

  std::string_view marker = "https://";
  if (!text.starts_with(marker)) {
    marker = "http://";
    if (!ContainsText(text, marker)) text.insert(0, marker);
  }
  size_t start = FindText(text, marker);
  if (start == std::string::npos) return {};
  start += marker.size();
  size_t slash = FindText(text, "/", start);
  if (slash == std::string::npos) return {};
  std::string host = text.substr(start, slash - start);
  if (size_t colon = FindText(host, ":"); colon != std::string::npos) host.resize(colon);
  return host;
}

std::vector<std::string> HeaderLines(std::string_view headers) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < headers.size()) {
    size_t end = headers.find('\n', start);  // LF is ASCII: never a trail byte
    if (end == std::string_view::npos) end = headers.size();
    std::string_view line = headers.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string CaptureCookies(std::string_view headers) {
  constexpr std::string_view kSetCookie = "Set-Cookie:";
  std::string result;
  for (const std::string& line : HeaderLines(headers)) {
    // The name is matched in its exact case, anywhere in the line.
    if (!ContainsText(line, "Set-Cookie")) continue;
    std::string piece;
    // With a ";" the text after the last "Set-Cookie:" is kept, attributes and all: "Set-Cookie:
    // a=1; Path=/" gives "a=1; Path=/". Without one, every "Set-Cookie:" in any case is cut out.
    if (ContainsText(line, ";")) {
      size_t last = FindLastText(line, kSetCookie);
      if (last != std::string::npos) piece = line.substr(last + kSetCookie.size());
    } else {
      piece = ReplaceNoCase(line, kSetCookie, "");
    }
    result += TrimSpaces(piece);
    result += "; ";
  }
  // Drops the "; " after the last item; with no Set-Cookie line the result stays empty.
  if (result.size() >= 2) result.resize(result.size() - 2);
  return result;
}

std::string CookieName(std::string_view item) {
  size_t equals = FindText(item, "=");
  return TrimSpaces(equals == std::string_view::npos ? item : item.substr(0, equals));
}

std::string JoinUnique(std::string_view text, std::string_view separator) {
  std::unordered_set<std::string> seen;
  std::string result;
  bool first = true;
  for (std::string& piece : SplitText(text, separator)) {
    if (!seen.insert(piece).second) continue;
    if (!first) result += separator;
    result += piece;
    first = false;
  }
  return result;
}

std::string MergeCookies(std::string& cookies, std::string& newCookies) {
  cookies = RemoveSpaces(cookies);
  newCookies = RemoveSpaces(newCookies);

  // Spaces are already gone, so items split at ";" carry no leading space and their names compare
  // exactly.
  std::vector<std::string> items = SplitText(newCookies, ";");
  std::unordered_set<std::string> names;
  for (const std::string& item : items) names.insert(CookieName(item));
  for (std::string& old : SplitText(cookies, ";")) {
    // Compared against the working list as it grows: an old item is dropped
    // when a new item or an earlier old one has its name, so the first of
    // several old items of one name is the one kept.
    if (names.insert(CookieName(old)).second) items.push_back(std::move(old));
  }

  constexpr std::string_view kDeleted = "=deleted";
  std::string merged;
  for (const std::string& item : items) {
    // A deleted item also takes its old namesakes with it, because its name was claimed first: a
    // new "a=deleted" and an old "a=1" leave no "a".
    if (std::string_view(item).ends_with(kDeleted)) continue;
    merged += item;
    merged += "; ";
  }
  if (merged.size() >= 2) merged.resize(merged.size() - 2);

  // Items hold no spaces, so "; " occurs only between items and JoinUnique splits them back
  // exactly, folding repeats such as two new "a=1".
  cookies = JoinUnique(merged, "; ");
  return cookies;
}

}  // namespace varnelo
