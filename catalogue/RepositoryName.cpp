#include "catalogue/RepositoryName.h"

#include "catalogue/IndexNames.h"

#include <cctype>
#include <fstream>

namespace drovik {

namespace {

// A Release file is a few kilobytes; more than this is not one.
constexpr std::size_t kMaxRelease = 256 * 1024;
constexpr std::size_t kMaxName = 100;

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// The value of "Field:" when the line starts with it (the field name in any case).
bool FieldValue(std::string_view line, std::string_view field, std::string_view& value)
{
    if (line.size() <= field.size() || line[field.size()] != ':')
        return false;
    for (std::size_t i = 0; i < field.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(field[i])))
            return false;
    value = Trim(line.substr(field.size() + 1));
    return true;
}

std::string Shortened(std::string_view text)
{
    if (text.size() <= kMaxName)
        return std::string(text);
    std::size_t end = kMaxName;
    // Back to the start of a UTF-8 sequence.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return std::string(text.substr(0, end));
}

} // namespace

std::string RepositoryNameFromRelease(std::string_view release)
{
    std::string_view origin;
    std::string_view label;
    std::string_view description;
    while (!release.empty()) {
        const std::size_t end = release.find('\n');
        std::string_view line = release.substr(0, end);
        release = end == std::string_view::npos ? std::string_view() : release.substr(end + 1);
        std::string_view value;
        if (origin.empty() && FieldValue(line, "Origin", value))
            origin = value;
        else if (label.empty() && FieldValue(line, "Label", value))
            label = value;
        else if (FieldValue(line, "Description", value))
            description = value;
    }
    // The substitute names the source by its own address: nothing to add.
    if (description == "Added by Drovik II")
        return {};
    return Shortened(!origin.empty() ? origin : label);
}

std::string RepositoryName(const ProgramFolder& folder, const std::string& sourceUrl)
{
    std::ifstream in(folder.ListFile(ReleaseFileName(IndexFileName(sourceUrl))), std::ios::binary);
    if (!in)
        return {};
    std::string text;
    text.resize(kMaxRelease);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return RepositoryNameFromRelease(text);
}

} // namespace drovik
