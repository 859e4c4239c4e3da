// What the window draws of a value that came from a repository or a device.
// Such a value may be enormous or full of control characters: drawn as it is,
// a control character shows as a box or not at all, a line break splits a
// one-line label, a direction override turns the rest of the line (and hides
// what it says), and laying out megabytes of text stalls every paint. So the
// drawn form is cut to what can be seen (with "…") and every control
// character, C0, DEL and C1, and every direction embedding, override and
// isolate is replaced with U+FFFD; tabs and line breaks of one-line forms
// become blanks. The value itself (what is copied, searched and stored)
// stays as it is.
#pragma once

#include <QString>

#include <string_view>

class TShownText {
public:
    // Characters drawn of a one-line value, of a wrapped one and of a tooltip:
    // more than the widest screen shows.
    static constexpr qsizetype MaxLine = 1024;
    static constexpr qsizetype MaxWrapped = 8192;
    static constexpr qsizetype MaxTip = 1024;

    // The value as one line, at most max characters.
    [[nodiscard]] static QString Line(const QString& value, qsizetype max = MaxLine);
    // The same of UTF-8 text, reading no more of it than max characters take.
    [[nodiscard]] static QString Line(std::string_view utf8, qsizetype max = MaxLine);
    // The value keeping its line breaks, for a label that wraps.
    [[nodiscard]] static QString Wrapped(const QString& value, qsizetype max = MaxWrapped);
    // A tooltip that shows the value as text (markup in it stays text), its
    // line breaks kept; empty for an empty value.
    [[nodiscard]] static QString ToolTip(const QString& value);
    // Whether the character is replaced when drawn (line breaks and tabs
    // included).
    [[nodiscard]] static bool IsControl(char16_t c);
};
