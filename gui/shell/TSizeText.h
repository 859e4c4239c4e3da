// Sizes as a person reads them: "512 bytes", "4.2 KB", "1.5 MB", "2.0 GB"
// (units of 1,024), and the exact count with thousands separators for a
// tooltip ("1,536,000 bytes").
#pragma once

#include <QString>

#include <cstdint>

class TSizeText {
public:
    [[nodiscard]] static QString Short(std::int64_t bytes);
    [[nodiscard]] static QString Exact(std::int64_t bytes);
    // A stored size text (digits) in both forms; a text that is not a whole
    // number is shown as it stands, with no tooltip.
    [[nodiscard]] static QString ShortOf(const QString& digits);
    [[nodiscard]] static QString ExactOf(const QString& digits);
};
