#include "gui/packages/PackageLinks.h"

QString MailToLink(const QString& value, const QString& displayName)
{
    if (value.isEmpty())
        return {};
    // The address runs from after the first "<" to the next ">"; a value
    // without "<" is the address itself, and one without the closing ">"
    // ends with the value. Dropping a fixed last character instead would cut
    // an address that is not in brackets.
    const qsizetype open = value.indexOf(u'<');
    const qsizetype start = open < 0 ? 0 : open + 1;
    const qsizetype close = open < 0 ? -1 : value.indexOf(u'>', start);
    QString address = value.mid(start, close < 0 ? -1 : close - start).trimmed().left(255);
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=\"") + displayName + u'"';
}

QUrl WebLink(const QString& value)
{
    if (value.isEmpty())
        return {};
    const QUrl url(value, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}
