#include "gui/packages/TReadingOrder.h"

#include "catalogue/CatalogueDb.h"
#include "catalogue/Statement.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <string_view>

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

QCollator ReadingCollator()
{
    // The "C" locale (a bare system, a service) collates byte by byte;
    // English rules are then the nearest to how a person reads.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    collator.setIgnorePunctuation(false);
    return collator;
}

// A short fingerprint of a name (FNV-1a), enough to notice that a rowid was
// given to another package since the places were worked out.
std::uint32_t NameHash(std::string_view name)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : name)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// Above this many rows without a place, Sort uses quick keys instead of the
// collator (which costs about a microsecond per comparison).
constexpr std::size_t kCollatedUnplaced = 2000;

// Appends a byte string that sorts nearly as the collator does for package
// names:
// ASCII letters folded to lower case, a run of digits by its value (its
// length first, leading zeros dropped), which puts numbers before letters;
// other bytes as they are.
void AppendQuickKey(std::string_view name, std::string& key)
{
    for (std::size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= '0' && c <= '9') {
            std::size_t end = i;
            while (end < name.size() && name[end] >= '0' && name[end] <= '9')
                ++end;
            std::size_t first = i;
            while (first + 1 < end && name[first] == '0')
                ++first;
            // Lengths map below the lower-case letters ('a' is 0x61).
            key += static_cast<char>(0x30 + std::min<std::size_t>(end - first, 0x30));
            key.append(name.substr(first, end - first));
            i = end;
            continue;
        }
        key += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        ++i;
    }
}

// The quick keys of many names back to back in one buffer, each with the
// first eight bytes as a number, so most comparisons are one of integers.
class QuickKeys {
public:
    explicit QuickKeys(const TPackageRows& rows)
    {
        const std::size_t count = rows.Count();
        offsets_.reserve(count + 1);
        heads_.reserve(count);
        offsets_.push_back(0);
        for (std::size_t i = 0; i < count; ++i) {
            AppendQuickKey(rows.Value(i, TPackageRows::Name), text_);
            offsets_.push_back(text_.size());
            std::uint64_t head = 0;
            const std::string_view key = Key(i);
            for (std::size_t b = 0; b < 8; ++b)
                head = (head << 8) | (b < key.size() ? static_cast<unsigned char>(key[b]) : 0u);
            heads_.push_back(head);
        }
    }
    [[nodiscard]] bool Less(std::uint32_t a, std::uint32_t b) const
    {
        if (heads_[a] != heads_[b])
            return heads_[a] < heads_[b];
        return Key(a) < Key(b);
    }

private:
    [[nodiscard]] std::string_view Key(std::size_t i) const
    {
        return std::string_view(text_).substr(offsets_[i], offsets_[i + 1] - offsets_[i]);
    }
    std::string text_;
    std::vector<std::size_t> offsets_;
    std::vector<std::uint64_t> heads_;
};

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

bool TReadingOrder::Before(const QString& a, const QString& b)
{
    static const QCollator collator = ReadingCollator();
    const int order = collator.compare(a, b);
    // Names equal for a reader keep a fixed order: their bytes decide.
    return order != 0 ? order < 0 : a < b;
}

TReadingOrder::Names TReadingOrder::ReadNames(drovik::CatalogueDb& db)
{
    Names names;
    drovik::Statement query = db.Prepare("SELECT rowid, Name FROM Packages");
    while (query.Step()) {
        const std::int64_t rowid = query.Int(0);
        if (rowid <= 0 || rowid > (std::int64_t{1} << 26))
            continue; // such a rowid is placed by its name when it shows
        names.emplace_back(rowid, std::string(query.TextView(1)));
    }
    return names;
}

TReadingOrder::Names TReadingOrder::NamesOf(const TPackageRows& rows)
{
    Names names;
    names.reserve(rows.Count());
    for (std::size_t i = 0; i < rows.Count(); ++i) {
        const std::int64_t rowid = rows.RowId(i);
        if (rowid > 0 && rowid <= (std::int64_t{1} << 26))
            names.emplace_back(rowid, std::string(rows.Value(i, TPackageRows::Name)));
    }
    return names;
}

TReadingOrder::Places TReadingOrder::Compute(const Names& names)
{
    const QCollator collator = ReadingCollator();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(names.size());
    std::int64_t maxRowid = 0;
    for (const auto& [rowid, name] : names) {
        keys.push_back(collator.sortKey(FromUtf8(name)));
        maxRowid = std::max(maxRowid, rowid);
    }
    std::vector<std::uint32_t> order(names.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const int c = keys[a].compare(keys[b]);
        return c != 0 ? c < 0 : names[a].second < names[b].second;
    });
    Places places;
    places.rank.assign(names.empty() ? 0 : static_cast<std::size_t>(maxRowid) + 1, 0);
    places.nameHash.assign(places.rank.size(), 0);
    for (std::size_t place = 0; place < order.size(); ++place) {
        const auto& [rowid, name] = names[order[place]];
        places.rank[static_cast<std::size_t>(rowid)] = static_cast<std::uint32_t>(place + 1);
        places.nameHash[static_cast<std::size_t>(rowid)] = NameHash(name);
    }
    return places;
}

void TReadingOrder::Install(Places places)
{
    rank_ = std::move(places.rank);
    nameHash_ = std::move(places.nameHash);
}

void TReadingOrder::Build(drovik::CatalogueDb& db)
{
    Install(Compute(ReadNames(db)));
}

std::vector<std::uint32_t> TReadingOrder::Sort(const TPackageRows& rows, std::size_t* unplacedCount) const
{
    const std::size_t count = rows.Count();
    // Rows with a known place are sorted by it; the others by their names.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;
    std::vector<std::uint32_t> unplaced;
    placed.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t rowid = rows.RowId(i);
        const auto at = static_cast<std::size_t>(rowid);
        if (rowid > 0 && at < rank_.size() && rank_[at] != 0
            && nameHash_[at] == NameHash(rows.Value(i, TPackageRows::Name)))
            placed.emplace_back(rank_[at], static_cast<std::uint32_t>(i));
        else
            unplaced.push_back(static_cast<std::uint32_t>(i));
    }
    if (unplacedCount)
        *unplacedCount = unplaced.size();
    // Places are unique and at most the catalogue's size: one pass puts the
    // rows in order, with no comparisons.
    std::vector<std::uint32_t> byPlace(rank_.size() + 1, kNone);
    std::size_t highest = 0;
    for (const auto& [rank, index] : placed) {
        byPlace[rank] = index;
        highest = std::max<std::size_t>(highest, rank);
    }
    std::vector<std::uint32_t> order;
    order.reserve(count);
    for (std::size_t place = 1; place <= highest; ++place)
        if (byPlace[place] != kNone)
            order.push_back(byPlace[place]);
    if (unplaced.empty())
        return order;
    if (unplaced.size() > kCollatedUnplaced) {
        // Too many to compare with the collator while the window waits: the
        // quick rule orders them and merges them in.
        const QuickKeys keys(rows);
        const auto byKey = [&keys](std::uint32_t a, std::uint32_t b) { return keys.Less(a, b); };
        std::sort(unplaced.begin(), unplaced.end(), byKey);
        std::vector<std::uint32_t> merged;
        merged.reserve(count);
        std::merge(order.begin(), order.end(), unplaced.begin(), unplaced.end(), std::back_inserter(merged), byKey);
        return merged;
    }
    // A few packages came since the places were worked out: merge them in by
    // name, so the list still reads in order.
    const auto name = [&rows](std::uint32_t i) { return FromUtf8(rows.Value(i, TPackageRows::Name)); };
    std::sort(unplaced.begin(), unplaced.end(),
              [&](std::uint32_t a, std::uint32_t b) { return Before(name(a), name(b)); });
    std::vector<std::uint32_t> merged;
    merged.reserve(count);
    std::merge(order.begin(), order.end(), unplaced.begin(), unplaced.end(), std::back_inserter(merged),
               [&](std::uint32_t a, std::uint32_t b) { return Before(name(a), name(b)); });
    return merged;
}
