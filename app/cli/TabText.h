// Values in tab-separated output lines: a tab, newline or backslash inside a
// value is written as \t, \n or \\, so every row stays one line.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

inline void AppendTabText(std::string& line, std::string_view value)
{
    for (char c : value) {
        switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\\': line += "\\\\"; break;
        default: line += c; break;
        }
    }
}

} // namespace drovik
