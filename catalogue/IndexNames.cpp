#include "catalogue/IndexNames.h"

#include "base/ReplaceAll.h"

#include <algorithm>

namespace drovik {

namespace {

std::string ReplaceChar(std::string text, char from, char to)
{
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

} // namespace

std::string IndexFileName(std::string_view sourceUrl)
{
    std::string name =
        ReplaceChar(std::string(sourceUrl.size() > 7 ? sourceUrl.substr(7) : std::string_view()), '/', '_');
    if (name.size() > 255) {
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
    return ReplaceChar(ReplaceAll(sourceUrl, "http://", ""), '/', '_');
}

} // namespace drovik
