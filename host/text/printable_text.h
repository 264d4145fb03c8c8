#pragma once

#include <string>
#include <string_view>

// Text as it may go into a one-line message: control characters (C0, DEL,
// and C1 written in UTF-8) become escapes such as \n, \t, \x1b, and so do
// bytes that are not UTF-8; everything else, Japanese included, stays as it
// is. A file name with a newline or an escape sequence in it then cannot
// split a message or reach the terminal as a command.
std::string printableText(std::string_view text);
