// The names of a source's files in lists/, formed from the source URL, and
// the way back from an index file's name to its URL. Pure text rules; the
// parser needs the way back, the source list and the refresh the names.
//
// A source is served over http or https; the names drop the scheme either
// way, so a source's index file carries the name APT gives it on the phone
// and an http source keeps the name its files always had.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

// The length of the scheme the URL begins with: 8 for "https://" (in any
// letter case), 7 otherwise, the length of "http://".
[[nodiscard]] std::size_t SchemeLength(std::string_view sourceUrl);

// The URL without its scheme (SchemeLength characters), every "/" made "_",
// at most 255 bytes: the longest file name the file system takes. The cut
// never splits a UTF-8 sequence.
[[nodiscard]] std::string IndexFileName(std::string_view sourceUrl);

// The Release file that belongs to an index file: every "Packages" becomes "Release".
[[nodiscard]] std::string ReleaseFileName(std::string_view indexFileName);

// "http://" and the name with every "_" made "/". Inverts IndexFileName only
// for http URLs without "_"; used only for a file that no known source claims
// (one copied from the phone, for example).
[[nodiscard]] std::string SourceUrlFromIndexName(std::string_view indexFileName);

// The name under which the source list looks for a source's index file:
// every "https://" and "http://" removed, every "/" made "_", no length cut.
// Same as IndexFileName for every URL with its scheme only at its start and
// at most 255 characters long after it.
[[nodiscard]] std::string ExistenceCheckName(std::string_view sourceUrl);

} // namespace drovik
