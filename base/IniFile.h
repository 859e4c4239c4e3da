// The settings file: a small INI reader and writer. Sections and keys keep the
// order they have in the file, values are written exactly as given, and lines
// this program does not know (comments, foreign keys) survive a save. Names of
// sections and keys match without regard to case, as INI files always have.
// Changes stay in memory until Save, which replaces the file in one step so a
// failed write never leaves half a file behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace drovik {

class IniFile {
public:
    // The longest text a read returns; longer values are cut.
    static constexpr std::size_t MaxTextLength = 2047;

    // Reads the file when it exists; a missing or unreadable file reads as empty.
    explicit IniFile(std::filesystem::path path);

    const std::filesystem::path& Path() const { return path_; }

    [[nodiscard]] std::string ReadString(std::string_view section, std::string_view key,
                                         const std::string& fallback) const;
    // A value that is not a whole number (decimal, or hexadecimal after "0x"
    // or "$") gives the fallback.
    [[nodiscard]] int ReadInteger(std::string_view section, std::string_view key, int fallback) const;
    // Any integer other than 0 is on.
    [[nodiscard]] bool ReadBool(std::string_view section, std::string_view key, bool fallback) const;
    // The keys of a section in file order; empty when the section is missing.
    [[nodiscard]] std::vector<std::string> ReadSection(std::string_view section) const;

    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteInteger(std::string_view section, std::string_view key, int value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    void DeleteKey(std::string_view section, std::string_view key);
    void EraseSection(std::string_view section);

    // Writes the file; throws IoError "Unable to write to <file>" when refused.
    void Save() const;

    // Whole numbers as the settings file holds them; nullopt when not one.
    [[nodiscard]] static std::optional<int> ParseInteger(std::string_view text);

private:
    struct Line {
        std::string text; // the line as it stands in the file
        std::string key;  // empty for lines that hold no key
        std::string value;
    };
    struct Section {
        std::string name;
        std::string header;
        std::vector<Line> lines;
        bool added = false; // not in the file as read
    };

    const Section* Find(std::string_view section) const;
    Section* Find(std::string_view section);
    Section& FindOrAdd(std::string_view section);
    static const Line* FindKey(const Section& section, std::string_view key);
    static Line* FindKey(Section& section, std::string_view key);

    std::filesystem::path path_;
    std::vector<std::string> preamble_; // lines before the first section
    std::vector<Section> sections_;
};

} // namespace drovik
