#pragma once

#include <string>
#include <string_view>

namespace varnelo {

// The mobile numbers of a telephone field (UTF-8), normalised and
// joined by ","; empty when it holds none.
//
// A field may hold several numbers, separated by "," ";" "/" "、" or spaces. A
// mobile number is 11 digits beginning with 1, once an optional +86 or 86 in
// front and spaces or dashes inside it are taken away ("+86 138-1234-5678" is
// 13812345678). Landlines, short numbers and anything else are left out.
std::string MobileNumbers(std::string_view telephone);

}  // namespace varnelo
