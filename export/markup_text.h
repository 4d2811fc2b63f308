#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnelo {

// UTF-8 cells written into formats that must be well-formed UTF-8 (GeoJSON,
// KML). A cell is meant to be UTF-8, but it comes from an answer page, so
// every byte sequence that is not UTF-8 (a stray byte, a sequence cut short,
// an overlong form, a surrogate, a value beyond U+10FFFF) is written as
// U+FFFD, one for each maximal ill-formed subpart as Unicode recommends; a
// genuine U+FFFD is kept as it is.

// text with every ill-formed sequence replaced as above, appended to out.
void AppendWellFormedUtf8(std::string& out, std::string_view text);

// text as XML 1.0 character data, appended to out; safe inside an element
// and inside a double- or single-quoted attribute. & < > " ' become entity
// references and CR becomes &#13; (a parser would turn a raw one into LF);
// tab and LF stay. Characters XML 1.0 does not allow at all (the C0 controls
// but tab, LF and CR; U+FFFE; U+FFFF) are dropped: no reference can carry
// them either.
void AppendXmlText(std::string& out, std::string_view text);

}  // namespace varnelo
