/*
 * Holds a settings file in memory as its raw lines: those before any section header, then each
 * section with its header text and lines. Save writes comments, blank lines and unknown keys back
 * unchanged. Section and key lookups ignore ASCII case and take the first match. Write calls
 * change a line in place or add one, adding the section if needed. ParseInteger reads decimal and
 * hex values. Save writes the whole text to a temporary file and renames it over the path.
 */
#include "IniFile.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace drovik {

namespace {

std::string_view Trim(std::string_view text)
{
    // Only space, tab and carriage return count as blanks.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // Only ASCII letters fold, so "window" matches "Window"; other bytes must be equal.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A value must stay on its line: a line break in it would split the entry.
std::string OneLine(std::string_view value)
{
    std::string out(value);
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

// Cuts after MaxTextLength characters, counting a UTF-8 sequence as one.
std::string CutText(std::string text)
{
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are skipped, so the cut lands on the lead byte of character
        // MaxTextLength + 1 and never splits a sequence.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (chars == IniFile::MaxTextLength) {
            text.resize(i);
            break;
        }
        ++chars;
    }
    return text;
}

} // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path))
{
    // A file that cannot be opened reads no lines and leaves the object empty; Save then writes it
    // anew.
    std::ifstream in(path_, std::ios::binary);
    std::string raw;
    Section* current = nullptr;
    bool first = true;
    while (std::getline(in, raw)) {
        // Every carriage return at the end goes, not only the one of a CR LF:
        // a line is written back with a line feed alone, and one that still
        // ended in a carriage return would lose it on the next read, so the
        // file would change again on every save.
        while (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        // A file saved by a Windows editor may start with a byte order mark
        // (or several, one per editor that added its own). None is written
        // back, so all go here; one left would go on the next save.
        while (first && raw.starts_with("\xEF\xBB\xBF"))
            raw.erase(0, 3);
        first = false;
        const std::string_view line = Trim(raw);
        // The name is the trimmed text up to the first ']'; anything after stays only in the raw
        // header. Repeated names become separate sections, and Find returns the first.
        if (line.size() >= 2 && line.front() == '[' && line.find(']') != std::string_view::npos) {
            sections_.push_back({std::string(Trim(line.substr(1, line.find(']') - 1))), raw, {}, false});
            current = &sections_.back();
            continue;
        }
        // Every line is kept as text. Only a line with '=' that is not a ';' or '#' comment gets a
        // key, and an empty key such as "=x" is ignored by lookups.
        Line entry{raw, {}, {}};
        const auto eq = line.find('=');
        if (eq != std::string_view::npos && line.front() != ';' && line.front() != '#') {
            entry.key = std::string(Trim(line.substr(0, eq)));
            entry.value = std::string(Trim(line.substr(eq + 1)));
        }
        // Lines before the first header belong to no section and are kept only as raw text.
        if (current)
            current->lines.push_back(std::move(entry));
        else
            preamble_.push_back(raw);
    }
}

const IniFile::Section* IniFile::Find(std::string_view section) const
{
    for (const auto& s : sections_)
        if (SameName(s.name, section))
            return &s;
    return nullptr;
}

IniFile::Section* IniFile::Find(std::string_view section)
{
    for (auto& s : sections_)
        if (SameName(s.name, section))
            return &s;
    return nullptr;
}

IniFile::Section& IniFile::FindOrAdd(std::string_view section)
{
    if (auto* found = Find(section))
        return *found;
    std::string header = "[";
    header.append(section).append("]");
    // Marked as added, so Save sets it apart with a blank line.
    sections_.push_back({std::string(section), std::move(header), {}, true});
    return sections_.back();
}

const IniFile::Line* IniFile::FindKey(const Section& section, std::string_view key)
{
    for (const auto& line : section.lines)
        if (!line.key.empty() && SameName(line.key, key))
            return &line;
    return nullptr;
}

IniFile::Line* IniFile::FindKey(Section& section, std::string_view key)
{
    for (auto& line : section.lines)
        if (!line.key.empty() && SameName(line.key, key))
            return &line;
    return nullptr;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, const std::string& fallback) const
{
    const auto* s = Find(section);
    const auto* line = s ? FindKey(*s, key) : nullptr;
    // The fallback is cut too, so a result never exceeds MaxTextLength characters.
    return CutText(line ? line->value : fallback);
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int fallback) const
{
    const auto* s = Find(section);
    const auto* line = s ? FindKey(*s, key) : nullptr;
    if (!line)
        return fallback;
    // An unparsable value gives the fallback, the same as a missing key.
    return ParseInteger(line->value).value_or(fallback);
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool fallback) const
{
    // Any non-zero number reads as true; text such as "yes" does not parse and gives the fallback.
    return ReadInteger(section, key, fallback ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::ReadSection(std::string_view section) const
{
    std::vector<std::string> keys;
    if (const auto* s = Find(section))
        for (const auto& line : s->lines)
            if (!line.key.empty())
                keys.push_back(line.key);
    return keys;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    Section& s = FindOrAdd(section);
    const std::string v = OneLine(value);
    if (auto* line = FindKey(s, key)) {
        line->value = v;
        // The line is rebuilt, so spacing around '=' is lost. The key keeps its spelling from the
        // file.
        line->text = line->key + "=" + v;
        return;
    }
    // A new key goes after the section's last entry, before any blank lines
    // that separate it from the next section.
    auto at = s.lines.end();
    // For lines "a=1", "", "" the new key goes in at index 1, before both blank lines.
    while (at != s.lines.begin() && Trim((at - 1)->text).empty())
        --at;
    s.lines.insert(at, Line{std::string(key) + "=" + v, std::string(key), v});
}

void IniFile::WriteInteger(std::string_view section, std::string_view key, int value)
{
    WriteString(section, key, std::to_string(value));
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

void IniFile::DeleteKey(std::string_view section, std::string_view key)
{
    if (auto* found = Find(section)) {
        // Every matching key goes, not only the first.
        std::erase_if(found->lines, [&](const Line& l) { return !l.key.empty() && SameName(l.key, key); });
    }
}

void IniFile::EraseSection(std::string_view section)
{
    std::erase_if(sections_, [&](const Section& s) { return SameName(s.name, section); });
}

void IniFile::Save() const
{
    std::ostringstream out;
    for (const auto& line : preamble_)
        out << line << '\n';
    for (std::size_t i = 0; i < sections_.size(); ++i) {
        const auto& s = sections_[i];
        // A section this program adds stands apart by one blank line.
        if (s.added && (i > 0 || !preamble_.empty())) {
            // The line written just before this header: the previous section's last line, else its
            // header, else the last preamble line.
            const std::string& before = (i > 0 && !sections_[i - 1].lines.empty())
                                            ? sections_[i - 1].lines.back().text
                                            : (i > 0 ? sections_[i - 1].header : preamble_.back());
            if (!Trim(before).empty())
                out << '\n';
        }
        out << s.header << '\n';
        for (const auto& line : s.lines)
            out << line.text << '\n';
    }
    const std::string text = out.str();

    const std::string failure = "Unable to write to " + path_.string();
    // A read-only settings file is respected, as a read-only folder is.
    if (std::filesystem::exists(path_) && ::access(path_.c_str(), W_OK) != 0)
        throw IoError(failure);
    // The text goes to a temporary file first, so a failed write leaves the old file as it was.
    auto temp = path_;
    temp += ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        // flush is checked so a failed write is noticed before the rename.
        if (!file || !(file << text) || !file.flush()) {
            std::error_code ec;
            std::filesystem::remove(temp, ec);
            throw IoError(failure);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temp, path_, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        throw IoError(failure);
    }
}

std::optional<int> IniFile::ParseInteger(std::string_view text)
{
    text = Trim(text);
    bool negative = false;
    // A sign goes before a hex prefix: "-$1f" reads as -31.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.starts_with("$")) {
        base = 16;
        text.remove_prefix(1);
    }
    // from_chars would accept a '-' of its own, so a second sign such as "--5" is rejected here.
    if (text.empty() || text.front() == '-' || text.front() == '+')
        return std::nullopt;
    // Read as long long so that values just past int's range can be caught. "0x80000000" is
    // 2147483648, past INT_MAX, and gives nullopt; with a leading '-' it gives INT_MIN.
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    if (negative)
        value = -value;
    if (value < INT_MIN || value > INT_MAX)
        return std::nullopt;
    return static_cast<int>(value);
}

} // namespace drovik
