/*
 * Builds the result in one pass, copying the text between matches and then the replacement for
 * each match.
 */
#include "base/ReplaceAll.h"

namespace drovik {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    // The search resumes after the whole match, so from "a" to "b" turns "aXa" into "bXb".
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, std::string_view::npos);
    return out;
}

} // namespace drovik
