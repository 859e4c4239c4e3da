#include "SettingsText.h"

#include "IniFile.h"

#include <algorithm>

namespace drovik {

std::string TrimBlanks(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string RemoveSpaces(std::string_view text)
{
    std::string out(text);
    std::erase(out, ' ');
    return out;
}

int PortFromField(std::string_view text)
{
    // Appended rather than "0" + text: GCC 12 warns falsely (-Wrestrict) on
    // that form in optimised builds.
    std::string digits = "0";
    digits += RemoveSpaces(text);
    // Only decimal digits: "0" and a field text must not turn into a hex prefix.
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return IniFile::ParseInteger(digits).value_or(0);
}

} // namespace drovik
