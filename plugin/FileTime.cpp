/*
 * Converts between nanoseconds since 1970 and FILETIME's 100 ns ticks since 1601: divide or
 * multiply by 100, and add or subtract kFileTimeOf1970.
 */
#include "plugin/FileTime.h"

#include <limits>

namespace orvex {

FILETIME FileTimeFromNanoseconds(std::uint64_t nanoseconds)
{
    // 1970 plus 2^64 ns lies in 2554; as 100 ns ticks since 1601 that still fits.
    const std::uint64_t ticks = nanoseconds / 100 + kFileTimeOf1970;
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

std::optional<std::uint64_t> NanosecondsFromFileTime(const FILETIME& time)
{
    const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    if (ticks < kFileTimeOf1970)
        return std::nullopt;
    const std::uint64_t since1970 = ticks - kFileTimeOf1970;
    // since1970 times 100 must fit in 64 bits; a larger FILETIME has no nanosecond form and yields
    // empty.
    if (since1970 > std::numeric_limits<std::uint64_t>::max() / 100)
        return std::nullopt;
    return since1970 * 100;
}

} // namespace orvex
