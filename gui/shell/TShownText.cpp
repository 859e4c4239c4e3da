#include "gui/shell/TShownText.h"

#include <QTextDocument>

namespace {

constexpr char16_t kReplacement = 0xfffd;
constexpr char16_t kEllipsis = 0x2026;

// Replaces what is not drawn as it is; keepBreaks keeps line feeds (a
// carriage return before one is dropped).
QString Clean(QStringView value, qsizetype max, bool keepBreaks)
{
    const bool cut = value.size() > max;
    if (cut) {
        value = value.left(max);
        // Never half of a character outside the first plane.
        if (!value.isEmpty() && value.back().isHighSurrogate())
            value.chop(1);
    }
    QString shown;
    shown.reserve(value.size() + 1);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (!TShownText::IsControl(c)) {
            shown += QChar(c);
        } else if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            if (!keepBreaks)
                shown += u' ';
            else if (c != u'\r' || i + 1 >= value.size() || value[i + 1] != u'\n')
                shown += u'\n';
        } else if (c == u'\t') {
            shown += u' ';
        } else {
            shown += QChar(kReplacement);
        }
    }
    if (cut)
        shown += QChar(kEllipsis);
    return shown;
}

} // namespace

bool TShownText::IsControl(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069)
           || c == 0x2028 || c == 0x2029;
}

QString TShownText::Line(const QString& value, qsizetype max)
{
    return Clean(value, max, false);
}

QString TShownText::Line(std::string_view utf8, qsizetype max)
{
    // A character takes at most four bytes, so the first max + 1 characters
    // lie within these bytes, whole: the text read is cut (with "…") when
    // there is more.
    const std::size_t budget = static_cast<std::size_t>(max) * 4 + 4;
    const std::string_view read = utf8.substr(0, budget);
    return Clean(QString::fromUtf8(read.data(), static_cast<qsizetype>(read.size())), max, false);
}

QString TShownText::Wrapped(const QString& value, qsizetype max)
{
    return Clean(value, max, true);
}

QString TShownText::ToolTip(const QString& value)
{
    if (value.isEmpty())
        return {};
    // Rich text with every character escaped: a tooltip that looks like
    // markup would otherwise be read as markup.
    return Qt::convertFromPlainText(Clean(value, MaxTip, true), Qt::WhiteSpaceNormal);
}
