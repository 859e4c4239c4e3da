/*
 * Reads APT source lists as text. Lines splits a text into trimmed lines and Words splits one line
 * on whitespace. SourceIndexUrls turns each usable deb line into index URLs, and MergeSourceLines
 * appends to the device's text the local lines it lacks.
 */
#include "device/SourceLines.h"

#include <algorithm>
#include <sstream>
#include <unordered_set>

namespace drovik {

namespace {

std::string Trimmed(const std::string& line)
{
    const char* blanks = " \t\r\n";
    const std::size_t first = line.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    // Keeps the span from the first to the last non-blank: "  deb x \r" becomes "deb x", and an
    // all-blank line becomes empty.
    return line.substr(first, line.find_last_not_of(blanks) - first + 1);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(Trimmed(line));
    return lines;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

} // namespace

std::vector<std::string> SourceIndexUrls(const std::string& listText)
{
    std::vector<std::string> urls;
    // seen drops repeats, even across lines, while urls keeps first-seen order.
    std::unordered_set<std::string> seen;
    auto add = [&](std::string url) {
        if (seen.insert(url).second)
            urls.push_back(std::move(url));
    };
    for (const std::string& line : Lines(listText)) {
        const std::vector<std::string> words = Words(line);
        if (words.size() < 3 || words[0] != "deb")
            continue;
        std::string uri = words[1];
        const std::string& dist = words[2];
        if (!uri.starts_with("http://") && !uri.starts_with("https://"))
            continue;
        // A URL with blanks or quotes inside would not be one source.
        if (uri.find_first_of("\"'") != std::string::npos || dist.find_first_of("\"'") != std::string::npos)
            continue;
        if (uri.back() != '/')
            uri += '/';
        if (dist.back() == '/') {
            // The flat form: the index lies in DIST itself; components are not allowed.
            if (words.size() == 3)
                add(uri + dist + "Packages");
            // A flat line that also names components yields no URL at all.
            continue;
        }
        for (std::size_t i = 3; i < words.size(); ++i)
            add(uri + "dists/" + dist + "/" + words[i] + "/binary-iphoneos-arm/Packages");
    }
    return urls;
}

std::string MergeSourceLines(const std::string& deviceText, const std::string& localText, std::size_t& added)
{
    added = 0;
    const std::vector<std::string> deviceLines = Lines(deviceText);
    std::unordered_set<std::string> present(deviceLines.begin(), deviceLines.end());
    // A device text containing any CRLF, or an empty one, gets CRLF endings; any other gets LF.
    const std::string lineEnd = deviceText.find("\r\n") != std::string::npos || deviceText.empty() ? "\r\n" : "\n";
    std::string merged = deviceText;
    for (const std::string& line : Lines(localText)) {
        if (line.empty() || line.starts_with('#') || present.count(line))
            continue;
        // A device text without a final newline gets one first: "a\nb" merged with local "c" gives
        // "a\nb\nc\n" with added = 1.
        if (!merged.empty() && merged.back() != '\n')
            merged += lineEnd;
        merged += line + lineEnd;
        // Recording the line also skips later repeats within the local list itself.
        present.insert(line);
        ++added;
    }
    return merged;
}

} // namespace drovik
