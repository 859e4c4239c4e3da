/*
 * Formats byte counts. Short gives bytes below 1024, and otherwise KB to TB with one decimal.
 * Exact writes the full count with English thousands separators. The Of forms first parse a stored
 * digit string.
 */
#include "gui/shell/TSizeText.h"

#include <QLocale>

namespace {

// The digits of a stored size; false for anything else (empty, a sign, text).
bool ParseDigits(const QString& digits, std::int64_t& bytes)
{
    // Allowing at most 18 digits keeps the value below 2^63, so toLongLong cannot overflow.
    if (digits.isEmpty() || digits.size() > 18)
        return false;
    for (QChar c : digits)
        if (c < u'0' || c > u'9')
            return false;
    bytes = digits.toLongLong();
    return true;
}

} // namespace

QString TSizeText::Short(std::int64_t bytes)
{
    // A negative count is shown as a plain number.
    if (bytes < 0)
        return QString::number(bytes);
    if (bytes < 1024)
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // 1,023.96 KB would round to "1024.0 KB": the next unit reads better.
    while (value >= 1023.95 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(QLocale::c().toString(value, 'f', 1), QLatin1String(units[unit]));
}

QString TSizeText::Exact(std::int64_t bytes)
{
    QLocale english(QLocale::English);
    return english.toString(static_cast<qlonglong>(bytes))
           + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
}

QString TSizeText::ShortOf(const QString& digits)
{
    std::int64_t bytes = 0;
    return ParseDigits(digits, bytes) ? Short(bytes) : digits;
}

QString TSizeText::ExactOf(const QString& digits)
{
    std::int64_t bytes = 0;
    return ParseDigits(digits, bytes) ? Exact(bytes) : QString();
}
