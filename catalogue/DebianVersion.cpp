#include "catalogue/DebianVersion.h"

namespace drovik {

namespace {

bool IsDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool IsAlpha(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The weight of one character outside a run of digits: the end of the text
// (and a digit, which ends the run) weigh 0, "~" weighs less than the end,
// letters weigh less than every other character.
int Order(std::string_view s, std::size_t i)
{
    if (i >= s.size())
        return 0;
    auto c = static_cast<unsigned char>(s[i]);
    if (IsDigit(c))
        return 0;
    if (IsAlpha(c))
        return c;
    if (c == '~')
        return -1;
    return c ? c + 256 : 0;
}

bool DigitAt(std::string_view s, std::size_t i)
{
    return i < s.size() && IsDigit(static_cast<unsigned char>(s[i]));
}

// Alternating runs of non-digits (compared by weight) and digits (compared as
// numbers of any length, leading zeros ignored).
int CompareFragment(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        while ((i < a.size() && !DigitAt(a, i)) || (j < b.size() && !DigitAt(b, j))) {
            int ac = Order(a, i);
            int bc = Order(b, j);
            if (ac != bc)
                return ac - bc;
            ++i;
            ++j;
        }
        while (i < a.size() && a[i] == '0')
            ++i;
        while (j < b.size() && b[j] == '0')
            ++j;
        int firstDiff = 0;
        while (DigitAt(a, i) && DigitAt(b, j)) {
            if (!firstDiff)
                firstDiff = a[i] - b[j];
            ++i;
            ++j;
        }
        if (DigitAt(a, i))
            return 1;
        if (DigitAt(b, j))
            return -1;
        if (firstDiff)
            return firstDiff;
    }
    return 0;
}

struct Parts {
    std::string_view epoch;
    std::string_view upstream;
    std::string_view revision;
};

// The epoch is what stands before the first ":", the revision what follows
// the last "-"; a missing epoch or revision compares like "0".
Parts Split(std::string_view v)
{
    Parts p;
    if (auto colon = v.find(':'); colon != std::string_view::npos) {
        p.epoch = v.substr(0, colon);
        v.remove_prefix(colon + 1);
    }
    if (auto hyphen = v.rfind('-'); hyphen != std::string_view::npos) {
        p.revision = v.substr(hyphen + 1);
        v = v.substr(0, hyphen);
    }
    p.upstream = v;
    return p;
}

int Sign(int v)
{
    return (v > 0) - (v < 0);
}

} // namespace

int CompareDebianVersions(std::string_view a, std::string_view b) noexcept
{
    Parts pa = Split(a);
    Parts pb = Split(b);
    // On digit strings the fragment comparison is a numeric one of any size,
    // which is what epochs need without any risk of overflow.
    if (int r = CompareFragment(pa.epoch, pb.epoch))
        return Sign(r);
    if (int r = CompareFragment(pa.upstream, pb.upstream))
        return Sign(r);
    return Sign(CompareFragment(pa.revision, pb.revision));
}

} // namespace drovik
