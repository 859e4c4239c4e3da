#include "catalogue/IndexNames.h"

#include "base/ReplaceAll.h"

#include <algorithm>
#include <cctype>

namespace drovik {

namespace {

std::string ReplaceChar(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
               return p == std::tolower(static_cast<unsigned char>(t));
           });
}

} // namespace

std::size_t SchemeLength(std::string_view sourceUrl)
{
    return StartsWithIgnoringCase(sourceUrl, "https://") ? 8 : 7;
}

std::string IndexFileName(std::string_view sourceUrl)
{
    const std::size_t scheme = SchemeLength(sourceUrl);
    std::string name =
        ReplaceChar(std::string(sourceUrl.size() > scheme ? sourceUrl.substr(scheme) : std::string_view()), '/', '_');
    if (name.size() > 255) {
        // name[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves
        // back, so a two-byte sequence at 254 and 255 is dropped whole and 254 bytes stay.
        std::size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

std::string ReleaseFileName(std::string_view indexFileName)
{
    return ReplaceAll(indexFileName, "Packages", "Release");
}

std::string SourceUrlFromIndexName(std::string_view indexFileName)
{
    return "http://" + ReplaceChar(std::string(indexFileName), '_', '/');
}

std::string ExistenceCheckName(std::string_view sourceUrl)
{
    return ReplaceChar(ReplaceAll(ReplaceAll(sourceUrl, "https://", ""), "http://", ""), '/', '_');
}

} // namespace drovik
