#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace varnelo {

// How many terminal columns a UTF-8 text takes: two for a wide character (CJK,
// full-width forms), none for a combining mark or a control character, one for
// everything else. Invalid bytes count one column each.
size_t DisplayWidth(std::string_view utf8);

// The longest start of the text that fits in `columns` terminal columns, cut
// only between whole characters.
std::string FitToWidth(std::string_view utf8, size_t columns);

}  // namespace varnelo
