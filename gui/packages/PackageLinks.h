// The addresses the detail panel hands to the desktop: the web page of the
// WWW row and the e-mail link of the Author and Maintainer rows. Both come
// from a repository's index, so only a plain web address or a plain e-mail
// address ever reaches the desktop.
#pragma once

#include <QString>
#include <QUrl>

// The address of an Author or Maintainer value: what stands between the
// first "<" and the next ">" (to the end without a ">"; the whole value when
// there is no "<"), trimmed, at most 255 characters.
[[nodiscard]] QString MailAddress(const QString& value);

// Whether address is a plain one that a mail link may carry: letters,
// digits and the characters an address's words may hold (".!$'*+-/=^_`{|}~"),
// at most one "@". Never parameters ("?", "&", "%", "#"), blanks, control
// characters or a second address ("," ";" or another "@").
[[nodiscard]] bool IsPlainMailAddress(const QString& address);

// "mailto:", the address, "?subject=" and the package's display name in
// double quotes, the subject percent-encoded; for "Name <address>" the bare
// address. Empty for an empty value and for one whose address is not plain:
// then nothing opens and the row shows the value as text.
[[nodiscard]] QUrl MailToLink(const QString& value, const QString& displayName);

// The page address of the WWW row when it is a web address (http or https);
// an empty URL otherwise, so a value from an index never opens a local file
// or program.
[[nodiscard]] QUrl WebLink(const QString& value);
