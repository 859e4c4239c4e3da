/*
 * Reads the whole file into memory, then splits it at CR, LF or CR LF.
 */
#include "base/TextLines.h"

#include <fstream>
#include <iterator>

namespace drovik {

std::vector<std::string> ReadTextLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return lines;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error partway through discards everything read, so no partial lines are returned.
    if (in.bad())
        return {};
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        // A CR directly followed by LF is one line end, so "a\r\n\nb" gives "a", "" and "b". A
        // final line end adds no empty line because the loop stops at the text's end.
        pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

} // namespace drovik
