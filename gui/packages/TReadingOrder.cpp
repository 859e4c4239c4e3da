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

void TReadingOrder::Build(drovik::CatalogueDb& db)
{
    rank_.clear();
    nameHash_.clear();
    struct Entry {
        std::int64_t rowid;
        QCollatorSortKey key;
        std::string name;
    };
    const QCollator collator = ReadingCollator();
    std::vector<Entry> entries;
    drovik::Statement query = db.Prepare("SELECT rowid, Name FROM Packages");
    std::int64_t maxRowid = 0;
    while (query.Step()) {
        const std::int64_t rowid = query.Int(0);
        if (rowid <= 0 || rowid > (std::int64_t{1} << 26))
            continue; // such a rowid is placed by its name when it shows
        std::string name(query.TextView(1));
        entries.push_back({rowid, collator.sortKey(FromUtf8(name)), std::move(name)});
        maxRowid = std::max(maxRowid, rowid);
    }
    std::vector<std::uint32_t> order(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&entries](std::uint32_t a, std::uint32_t b) {
        const int c = entries[a].key.compare(entries[b].key);
        return c != 0 ? c < 0 : entries[a].name < entries[b].name;
    });
    rank_.assign(static_cast<std::size_t>(maxRowid) + 1, 0);
    nameHash_.assign(rank_.size(), 0);
    for (std::size_t place = 0; place < order.size(); ++place) {
        const Entry& entry = entries[order[place]];
        rank_[static_cast<std::size_t>(entry.rowid)] = static_cast<std::uint32_t>(place + 1);
        nameHash_[static_cast<std::size_t>(entry.rowid)] = NameHash(entry.name);
    }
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
