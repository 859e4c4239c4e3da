#include "catalogue/DownloadUrl.h"

#include <algorithm>
#include <cctype>

namespace drovik {

namespace {

char Lower(char c)
{
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
           && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

std::size_t FindIgnoringCase(std::string_view text, std::string_view what)
{
    auto it = std::search(text.begin(), text.end(), what.begin(), what.end(),
                          [](char x, char y) { return Lower(x) == Lower(y); });
    return it == text.end() ? std::string_view::npos : static_cast<std::size_t>(it - text.begin());
}

// One pass replacing every occurrence, left to right, without overlaps.
bool ReplaceOnce(std::string& text, std::string_view from, std::string_view to)
{
    std::size_t hit = text.find(from);
    if (hit == std::string::npos)
        return false;
    // Called per package: the scratch buffer keeps its capacity.
    thread_local std::string out;
    out.clear();
    std::size_t pos = 0;
    for (; hit != std::string::npos; hit = text.find(from, pos)) {
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    text.swap(out);
    return true;
}

void ReplaceUntilGone(std::string& text, std::string_view from, std::string_view to)
{
    while (ReplaceOnce(text, from, to)) {}
}

// A URL the replacements below give back as it is: no "..", "./" or "/.",
// and its only "//" and only ":/" those of "://" after the scheme (which the
// "//" rule shortens and the ":/" rule restores). With a base that ends in
// "/" (a source with "dists"), the join's "//" is one more that the
// replacements only shorten. Most index entries are such, and this look
// costs a fraction of the replacements.
bool StaysAsItIs(std::string_view url)
{
    const std::size_t scheme = url.find("://");
    return scheme != std::string_view::npos && url.find(":/") == scheme && url.find("//") == scheme + 1
           && url.find("//", scheme + 2) == std::string_view::npos
           && url.find(":/", scheme + 1) == std::string_view::npos && url.find("..") == std::string_view::npos
           && url.find("./") == std::string_view::npos && url.find("/.") == std::string_view::npos;
}

} // namespace

std::string_view DownloadUrlBase(std::string_view sourceUrl)
{
    if (std::size_t dists = FindIgnoringCase(sourceUrl, "/dists"); dists != std::string_view::npos)
        return sourceUrl.substr(0, dists + 1);
    if (sourceUrl.size() >= 9 && EqualsIgnoringCase(sourceUrl.substr(sourceUrl.size() - 9), "/packages"))
        return sourceUrl.substr(0, sourceUrl.size() - 9);
    return sourceUrl;
}

void FormDownloadUrl(std::string_view base, std::string_view filename, std::string& out)
{
    out.assign(base);
    if (out.empty() || out.back() != '/' || filename.starts_with('/'))
        out += '/';
    out += filename;
    if (StaysAsItIs(out))
        return;
    out.assign(base);
    out += '/';
    out += filename;
    // Each replacement shortens the text, so every loop ends.
    ReplaceUntilGone(out, "..", "");
    ReplaceUntilGone(out, "//", "/");
    ReplaceOnce(out, "./", "/");
    ReplaceOnce(out, "/.", "/");
    ReplaceUntilGone(out, "//", "/");
    ReplaceOnce(out, ":/", "://");
}

std::string DownloadUrl(std::string_view sourceUrl, std::string_view filename)
{
    std::string out;
    FormDownloadUrl(DownloadUrlBase(sourceUrl), filename, out);
    return out;
}

std::string DownloadLocalName(std::string_view url)
{
    const std::size_t cut = url.find_last_of("/\\:");
    std::string_view name = cut == std::string_view::npos ? url : url.substr(cut + 1);
    if (name == "." || name == "..")
        return {};
    return std::string(name);
}

} // namespace drovik
