// The names of a source's files in lists/, formed from the source URL, and
// the way back from an index file's name to its URL. Pure text rules; the
// parser needs the way back, the source list and the refresh the names.
#pragma once

#include <string>
#include <string_view>

namespace drovik {

// The URL without its first seven characters ("http://"), every "/" made
// "_", at most 255 bytes: the longest file name the file system takes. The
// cut never splits a UTF-8 sequence.
[[nodiscard]] std::string IndexFileName(std::string_view sourceUrl);

// The Release file that belongs to an index file: every "Packages" becomes "Release".
[[nodiscard]] std::string ReleaseFileName(std::string_view indexFileName);

// "http://" and the name with every "_" made "/". Inverts IndexFileName only
// for URLs without "_".
[[nodiscard]] std::string SourceUrlFromIndexName(std::string_view indexFileName);

// The name under which the source list looks for a source's index file:
// every "http://" removed, every "/" made "_", no length cut. Same as
// IndexFileName for every URL with "http://" only at its start and at most
// 262 characters long.
[[nodiscard]] std::string ExistenceCheckName(std::string_view sourceUrl);

} // namespace drovik
