#include "gui/packages/PackageLinks.h"

QString MailToLink(const QString& value, const QString& displayName)
{
    if (value.isEmpty())
        return {};
    // indexOf gives -1 when there is no "<": the address then starts at 0.
    QString address = value.mid(value.indexOf(u'<') + 1, 255);
    address.chop(1);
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
