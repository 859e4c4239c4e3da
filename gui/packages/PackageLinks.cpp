#include "gui/packages/PackageLinks.h"

QString MailAddress(const QString& value)
{
    // The address runs from after the first "<" to the next ">"; a value
    // without "<" is the address itself, and one without the closing ">"
    // ends with the value. Dropping a fixed last character instead would cut
    // an address that is not in brackets.
    const qsizetype open = value.indexOf(u'<');
    const qsizetype start = open < 0 ? 0 : open + 1;
    const qsizetype close = open < 0 ? -1 : value.indexOf(u'>', start);
    // Only what the link can hold is looked at, however long the value.
    return value.mid(start, close < 0 ? 512 : std::min<qsizetype>(close - start, 512)).trimmed().left(255);
}

bool IsPlainMailAddress(const QString& address)
{
    if (address.isEmpty())
        return false;
    static const QString allowed = QStringLiteral(".!$'*+-/=^_`{|}~");
    int ats = 0;
    for (const QChar c : address) {
        if (c == u'@') {
            if (++ats > 1)
                return false;
            continue;
        }
        if (c.unicode() < 0x80 ? allowed.contains(c) || c.isLetterOrNumber() : c.isLetterOrNumber())
            continue;
        return false;
    }
    return true;
}

QUrl MailToLink(const QString& value, const QString& displayName)
{
    if (value.isEmpty())
        return {};
    const QString address = MailAddress(value);
    if (!IsPlainMailAddress(address))
        return {};
    // Every character of the subject but letters, digits and "-._~" is
    // percent-encoded, so a name cannot add parameters of its own.
    const QByteArray subject = QUrl::toPercentEncoding(u'"' + displayName + u'"');
    QUrl link;
    link.setScheme(QStringLiteral("mailto"));
    link.setPath(address);
    link.setQuery(QStringLiteral("subject=") + QString::fromLatin1(subject), QUrl::StrictMode);
    return link;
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
