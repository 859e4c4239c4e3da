// The full download URL of a package file, formed from the source URL of its
// index and the index's "Filename: " value.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

// The base is the source URL cut after the "/" that begins its first "/dists"
// (any letter case), else without a final "/Packages" (any letter case); then
// "/" and the file name; then every "..", "//", "./" and "/." is folded away
// and the scheme's "://" restored.
[[nodiscard]] std::string_view DownloadUrlBase(std::string_view sourceUrl);
// The same from a base that DownloadUrlBase gave, for many files of one index.
void FormDownloadUrl(std::string_view base, std::string_view filename, std::string& out);
[[nodiscard]] std::string DownloadUrl(std::string_view sourceUrl, std::string_view filename);

// The name a downloaded package file gets in archives/: the text of the URL
// after its last "/", "\\" or ":"; empty when that is empty, "." or "..", so
// a name never leads out of the folder.
[[nodiscard]] std::string DownloadLocalName(std::string_view url);

} // namespace drovik
