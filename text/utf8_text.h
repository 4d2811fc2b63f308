#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnelo {

// UTF-8 text, as the run, the list, the store and the UTF-8 formats carry it.
// In UTF-8 an ASCII byte never stands inside another character, so separators
// and needles are found by plain byte search (the code-page-936 helpers of
// text_search.h must not be used on it: they pair bytes the way GBK does).

// The text with every byte that is not part of well-formed UTF-8 replaced by
// U+FFFD, one for each maximal ill-formed sequence (as Unicode recommends);
// well-formed text is returned unchanged.
std::string ValidUtf8(std::string_view bytes);

// The lines of a multi-line text cut at every "\r\n", with the rules of
// SplitLines: an empty piece between two separators is a line, a separator at
// the very end adds no line, an empty text gives no lines.
std::vector<std::string> SplitUtf8Lines(std::string_view text);

// The text in front of the first separator; empty when it does not occur or
// the text begins with it.
std::string Utf8TextBefore(std::string_view text, std::string_view separator);

// The text behind the last separator; empty when it does not occur.
std::string Utf8TextAfterLast(std::string_view text, std::string_view separator);

}  // namespace varnelo
