// The names of a source's files in lists/, formed from the source URL, and
// the way back from an index file's name to its URL. Pure text rules.
//
// The catalogue's parser (a lower layer than sources_core) needs the way
// back too, so the rules are inline here and need no library.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

namespace index_names_detail {

inline std::string ReplaceAll(std::string text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, std::string::npos);
    return out;
}

inline std::string ReplaceChar(std::string text, char from, char to)
{
    for (char& c : text)
        if (c == from)
            c = to;
    return text;
}

} // namespace index_names_detail

// The URL without its first seven characters ("http://"), every "/" made
// "_", at most 255 bytes: the longest file name the file system takes. The
// cut never splits a UTF-8 sequence.
[[nodiscard]] inline std::string IndexFileName(std::string_view sourceUrl)
{
    std::string name = index_names_detail::ReplaceChar(
        std::string(sourceUrl.size() > 7 ? sourceUrl.substr(7) : std::string_view()), '/', '_');
    if (name.size() > 255) {
        std::size_t cut = 255;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut;
        name.resize(cut);
    }
    return name;
}

// The Release file that belongs to an index file: every "Packages" becomes "Release".
[[nodiscard]] inline std::string ReleaseFileName(std::string_view indexFileName)
{
    return index_names_detail::ReplaceAll(std::string(indexFileName), "Packages", "Release");
}

// "http://" and the name with every "_" made "/". Inverts IndexFileName only
// for URLs without "_".
[[nodiscard]] inline std::string SourceUrlFromIndexName(std::string_view indexFileName)
{
    return "http://" + index_names_detail::ReplaceChar(std::string(indexFileName), '_', '/');
}

// The name under which the source list looks for a source's index file:
// every "http://" removed, every "/" made "_", no length cut. Same as
// IndexFileName for every URL with "http://" only at its start and at most
// 262 characters long.
[[nodiscard]] inline std::string ExistenceCheckName(std::string_view sourceUrl)
{
    return index_names_detail::ReplaceChar(
        index_names_detail::ReplaceAll(std::string(sourceUrl), "http://", ""), '/', '_');
}

} // namespace drovik
