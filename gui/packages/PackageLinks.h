// The addresses the detail panel hands to the desktop: the web page of the
// WWW row and the e-mail link of the Author and Maintainer rows.
#pragma once

#include <QString>
#include <QUrl>

// "mailto:", the address, "?subject=" and the package's display name in
// double quotes. The address is what stands between the first "<" and the
// next ">" (to the end without a ">"; the whole value when there is no "<"),
// trimmed, at most 255 characters: for "Name <address>" the bare address.
// Empty for an empty value.
[[nodiscard]] QString MailToLink(const QString& value, const QString& displayName);

// The page address of the WWW row when it is a web address (http or https);
// an empty URL otherwise, so a value from an index never opens a local file
// or program.
[[nodiscard]] QUrl WebLink(const QString& value);
