// What the Sources tab remembers of each source between runs: the place in
// the list, the icon, the time and the error text of the last refresh. Kept
// in SourceState.ini in the program folder (written whole through a
// temporary file, so a failed write leaves the last good one).
#pragma once

#include <QDateTime>
#include <QString>

#include <filesystem>
#include <vector>

class TSourceStates {
public:
    struct State {
        QString url;
        int icon = -1;
        QDateTime refreshed;
        QString error;
    };

    explicit TSourceStates(std::filesystem::path file) : file_(std::move(file)) {}

    // The stored states in list order; none when the file is missing or unreadable.
    [[nodiscard]] std::vector<State> Load() const;
    // Replaces the file; false when it could not be written.
    bool Save(const std::vector<State>& states) const;

    [[nodiscard]] const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
};
