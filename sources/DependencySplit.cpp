/*
 * Splits a dependency list into package names. Spaces are dropped, the text is cut at commas, each
 * piece is cut at its first "(", and empty pieces are left out.
 */
#include "sources/DependencySplit.h"

namespace drovik {

namespace {

bool IsBlankOrControl(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string Trimmed(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && IsBlankOrControl(text[first]))
        ++first;
    while (last > first && IsBlankOrControl(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace

std::vector<std::string> SplitDependencies(std::string list)
{
    std::erase(list, ' ');
    std::vector<std::string> elements;
    if (list == ",")
        return elements;
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        if (comma == std::string::npos) {
            // Only the last piece is trimmed of control characters; the spaces are already gone.
            elements.push_back(Trimmed(list));
            break;
        }
        elements.push_back(list.substr(0, comma));
        // Each remainder is cut to 255 characters. Example: "a," followed by 300 "b" characters
        // yields "a" and a name of 255 "b" characters.
        list = list.substr(comma + 1, 255);
    }
    std::vector<std::string> names;
    for (std::string& element : elements) {
        if (const std::size_t paren = element.find('('); paren != std::string::npos)
            element.resize(paren);
        if (!element.empty())
            names.push_back(std::move(element));
    }
    return names;
}

} // namespace drovik
