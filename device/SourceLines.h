// The lines of APT source lists ("deb URI DIST [COMPONENT...]") as the Cydia
// commands use them: the index URLs a list names, and the merge of a local
// list into the device's list of the same name.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace drovik {

// The index URL of each "deb" line, in order, each once: the flat form
// ("deb http://h/ ./") gives URI + DIST + "Packages" ("http://h/./Packages"),
// the dists form gives one URL per component,
// URI/dists/DIST/COMPONENT/binary-iphoneos-arm/Packages. Lines of other
// kinds, comments, and URIs that are not http:// or https:// are passed over.
[[nodiscard]] std::vector<std::string> SourceIndexUrls(const std::string& listText);

// The device's list with every line of the local list that it lacks
// appended (blank lines and comments aside; lines compare without their
// surrounding blanks), in the device's line ending. No line of the device's
// is removed or changed. `added` receives the number of lines appended.
[[nodiscard]] std::string MergeSourceLines(const std::string& deviceText, const std::string& localText,
                                           std::size_t& added);

} // namespace drovik
