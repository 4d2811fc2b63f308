#pragma once

#include <string>

namespace varnelo {

// Answers have been seen that a script engine reads and strict JSON refuses:
// escapes of the script language inside strings ("\'", "\x41", "\v", "\0",
// octal, any other escaped character standing for itself, a backslash before
// a line end continuing the line) and raw control characters other than line
// ends inside strings. This rewrites such strings of a UTF-8 text, in place,
// into strict JSON with the same values. Outside strings it writes each
// number in its shortest form, beyond a double's range as 2e308 (infinite to
// the number conversion), so that the reader, which refuses a number with a
// large exponent or very many digits, takes every number a script engine
// takes; the rest of the text is untouched.
// False when a string holds what a script engine refuses as well (a raw line
// end, "\x" without two hex digits, a backslash at the very end): the text is
// then no answer and need not be parsed again.
bool ScriptTextToJson(std::string& text);

}  // namespace varnelo
