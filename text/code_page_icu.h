#pragma once

#include <string>
#include <string_view>

namespace varnelo {

// The conversions of text/code_page.h done by ICU alone, character by
// character. The table-driven conversions hand ICU what their tables do not
// cover (malformed input), and tests hold the tables against these.
std::string IcuGbkToUtf8(std::string_view gbk);
std::string IcuUtf8ToGbk(std::string_view utf8);

// The code page 936 form of every code point of the basic plane, "?" for what
// the code page lacks; forms[c] is the form of c, empty for the surrogates.
// Made in one ICU call, for the tables.
void IcuGbkFormsOfEveryUnit(std::string (&forms)[0x10000]);

}  // namespace varnelo
