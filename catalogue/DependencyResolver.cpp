/*
 * Works out which packages to install for a list of asked names, from the rows of the catalogue's
 * Packages and PackageChecks tables. Each Resolve builds one Run: asked packages are chosen first,
 * then a queue walks every chosen package's PreDepends and Depends breadth-first. Each unmet group
 * gets its first alternative, taken by its own name or through a provider, and a choice that
 * clashes with nothing chosen is preferred. The map of providers is read once, on first need, and
 * kept for later calls. After the walk, conflicts and breaks inside the closure become problems,
 * and dependencies already installed in a fitting version are left out of the result.
 */
#include "catalogue/DependencyResolver.h"

#include "catalogue/CatalogueDb.h"

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace drovik {

namespace {

// The parser keeps 255 characters of a field: a field that long may end in a
// cut name, so its last group is not trusted.
constexpr std::size_t kStoredFieldLength = 255;

// Characters are counted as UTF-8 code points, skipping continuation bytes (10xxxxxx), so a field
// of 255 two-byte characters counts as 255, not 510. A cut field holding no "," is one group and
// is kept whole, since dropping it would leave nothing.
std::vector<RelationGroup> ParseStoredRelations(const std::string& field)
{
    std::vector<RelationGroup> groups = ParseRelations(field);
    std::size_t characters = 0;
    for (char c : field)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    if (characters >= kStoredFieldLength && field.find(',') != std::string::npos && !groups.empty())
        groups.pop_back();
    return groups;
}

} // namespace

// One closure: the packages chosen so far and what they provide and refuse.
struct DependencyResolver::Run {
    // One chosen package with the relations it refuses; the second member of each pair is the verb
    // used in problem texts.
    struct Chosen {
        Candidate candidate;
        std::vector<std::pair<Relation, const char*>> refuses; // Conflicts and Breaks
    };
    std::vector<Chosen> chosen;
    // Package name to index in chosen. Indexes stay valid because chosen only grows, but
    // references into it do not survive a push_back.
    std::unordered_map<std::string, std::size_t> byName;
    // Virtual name -> (index of the chosen package, provided version).
    std::unordered_multimap<std::string, std::pair<std::size_t, std::string>> provided;
    // Kept in first-report order; reported only filters out repeats.
    std::vector<std::string> problems;
    std::unordered_set<std::string> reported;

    // A chosen package other than `self` that meets the relation, as itself
    // or through its Provides; npos when none.
    [[nodiscard]] std::size_t Meets(const Relation& relation, std::size_t self = std::string::npos) const
    {
        // A package's own name is tried before its Provides. An unversioned provide (empty
        // version) meets only an unversioned relation: "Provides: foo" meets "foo" but not "foo
        // (>= 1)".
        if (const auto found = byName.find(relation.name);
            found != byName.end() && found->second != self
            && VersionSatisfies(chosen[found->second].candidate.version, relation))
            return found->second;
        const auto [first, last] = provided.equal_range(relation.name);
        for (auto it = first; it != last; ++it) {
            if (it->second.first == self)
                continue;
            if (relation.op == Relation::Op::Any
                || (!it->second.second.empty() && VersionSatisfies(it->second.second, relation)))
                return it->second.first;
        }
        return std::string::npos;
    }

    // insert reports false for a text already seen, so each message appears once.
    void Problem(std::string text)
    {
        if (reported.insert(text).second)
            problems.push_back(std::move(text));
    }
};

// Both statements are compiled once and reused for every lookup by resetting and binding again.
DependencyResolver::DependencyResolver(CatalogueDb& db, InstalledPackages installed)
    : db_(db),
      installed_(std::move(installed)),
      lookup_(db.Prepare("SELECT Version, PreDepends, Depends, Provides FROM Packages WHERE Package = ?;")),
      checks_(db.Prepare("SELECT Conflicts, Breaks FROM PackageChecks WHERE Package = ? AND Version = ?;"))
{}

DependencyResolver::~DependencyResolver() = default;

// Reset before binding clears a statement left mid-step; reset after reading lets the next call
// start clean. Only the first row is read, and nullopt means the name has no row.
std::optional<DependencyResolver::Candidate> DependencyResolver::Lookup(const std::string& package)
{
    lookup_.Reset();
    lookup_.BindTextView(1, package);
    if (!lookup_.Step())
        return std::nullopt;
    Candidate candidate{package, lookup_.Text(0), lookup_.Text(1), lookup_.Text(2), lookup_.Text(3)};
    lookup_.Reset();
    return candidate;
}

// When the version has no checks row the outputs are left untouched; callers pass empty strings,
// so such a version refuses nothing.
void DependencyResolver::ReadConflicts(const std::string& package, const std::string& version, std::string& conflicts,
                                       std::string& breaks)
{
    checks_.Reset();
    checks_.BindTextView(1, package);
    checks_.BindTextView(2, version);
    if (checks_.Step()) {
        conflicts = checks_.Text(0);
        breaks = checks_.Text(1);
    }
    checks_.Reset();
}

// ORDER BY Package makes each name's providers list run in package-name order, which is the order
// candidateFor tries them. Only a provide with "=" keeps its version; others store an empty one.
void DependencyResolver::LoadProviders()
{
    providersLoaded_ = true;
    // The catalogue's partial index PackagesProviding holds just these rows.
    db_.IndexProviders();
    Statement query = db_.Prepare("SELECT Package, Provides FROM Packages WHERE Provides <> '' ORDER BY Package;");
    while (query.Step()) {
        const std::string package = query.Text(0);
        for (const RelationGroup& group : ParseStoredRelations(query.Text(1)))
            for (const Relation& relation : group)
                providers_[relation.name].push_back(
                    {package, relation.op == Relation::Op::Equal ? relation.version : std::string()});
    }
}

const std::vector<DependencyResolver::Provider>& DependencyResolver::ProvidersOf(const std::string& name)
{
    if (!providersLoaded_)
        LoadProviders();
    // A static empty list lets an unknown name be answered by reference like a found one.
    static const std::vector<Provider> kNone;
    const auto found = providers_.find(name);
    return found == providers_.end() ? kNone : found->second;
}

Resolution DependencyResolver::Resolve(const std::vector<std::string>& packages)
{
    Run run;
    std::deque<std::size_t> pending;

    // index is the position the candidate takes in chosen, so its provides and byName entry point
    // at it before it is added.
    const auto choose = [&](Candidate candidate) {
        const std::size_t index = run.chosen.size();
        Run::Chosen chosen{std::move(candidate), {}};
        std::string conflicts;
        std::string breaks;
        ReadConflicts(chosen.candidate.package, chosen.candidate.version, conflicts, breaks);
        for (const RelationGroup& group : ParseStoredRelations(conflicts))
            for (const Relation& relation : group)
                chosen.refuses.emplace_back(relation, "conflicts with");
        for (const RelationGroup& group : ParseStoredRelations(breaks))
            for (const Relation& relation : group)
                chosen.refuses.emplace_back(relation, "breaks");
        for (const RelationGroup& group : ParseStoredRelations(chosen.candidate.provides))
            for (const Relation& relation : group)
                run.provided.emplace(
                    relation.name,
                    std::make_pair(index, relation.op == Relation::Op::Equal ? relation.version : std::string()));
        run.byName.emplace(chosen.candidate.package, index);
        run.chosen.push_back(std::move(chosen));
        pending.push_back(index);
    };

    // Whether a candidate and the chosen packages refuse one another.
    const auto clashes = [&](const Candidate& candidate) {
        std::string conflicts;
        std::string breaks;
        ReadConflicts(candidate.package, candidate.version, conflicts, breaks);
        // Both directions count: the candidate refusing something chosen, then below something
        // chosen refusing the candidate by name or through what it provides. A relation naming the
        // refusing package itself is skipped, as for a package that provides and conflicts with
        // the same name.
        for (const std::string* field : {&conflicts, &breaks})
            for (const RelationGroup& group : ParseStoredRelations(*field))
                for (const Relation& relation : group)
                    if (relation.name != candidate.package && run.Meets(relation) != std::string::npos)
                        return true;
        const std::vector<RelationGroup> provides = ParseStoredRelations(candidate.provides);
        for (const Run::Chosen& chosen : run.chosen) {
            for (const auto& [relation, kind] : chosen.refuses) {
                if (relation.name == chosen.candidate.package)
                    continue;
                if (relation.name == candidate.package && VersionSatisfies(candidate.version, relation))
                    return true;
                for (const RelationGroup& group : provides)
                    for (const Relation& provided : group)
                        if (provided.name == relation.name
                            && (relation.op == Relation::Op::Any
                                || (provided.op == Relation::Op::Equal
                                    && VersionSatisfies(provided.version, relation))))
                            return true;
            }
        }
        return false;
    };

    // The first candidate for one alternative, one that clashes with nothing
    // chosen when avoidClashes is set.
    const auto candidateFor = [&](const Relation& relation, bool avoidClashes) -> std::optional<Candidate> {
        // Providers are tried only when the own row is missing, fails the version, or clashes.
        if (std::optional<Candidate> own = Lookup(relation.name);
            own && VersionSatisfies(own->version, relation) && !(avoidClashes && clashes(*own)))
            return own;
        for (const Provider& provider : ProvidersOf(relation.name)) {
            // A versioned relation needs a provider with an "=" version that satisfies it;
            // unversioned provides serve only unversioned relations.
            if (relation.op != Relation::Op::Any
                && (provider.version.empty() || !VersionSatisfies(provider.version, relation)))
                continue;
            if (std::optional<Candidate> candidate = Lookup(provider.package);
                candidate && !(avoidClashes && clashes(*candidate)))
                return candidate;
        }
        return std::nullopt;
    };

    // Asked names are looked up without avoiding clashes, so any name with a row is chosen;
    // repeats are skipped.
    for (const std::string& name : packages) {
        if (run.byName.contains(name))
            continue;
        const Relation relation{name, Relation::Op::Any, {}};
        if (std::optional<Candidate> candidate = candidateFor(relation, false))
            choose(std::move(*candidate));
        else
            run.Problem(name + " is in no source");
    }
    // The first asked entries of chosen are the asked packages; the final list relies on this.
    const std::size_t asked = run.chosen.size();

    while (!pending.empty()) {
        const std::size_t index = pending.front();
        pending.pop_front();
        // Pre-dependencies first; the candidate is copied, as choosing grows
        // the list it lives in.
        const Candidate requester = run.chosen[index].candidate;
        // A group is a list of alternatives, met when any one is met by a chosen package or by
        // what is installed.
        for (const std::string* field : {&requester.preDepends, &requester.depends}) {
            for (const RelationGroup& group : ParseStoredRelations(*field)) {
                const bool met = std::any_of(group.begin(), group.end(), [&](const Relation& relation) {
                    return run.Meets(relation) != std::string::npos || installed_.Satisfies(relation);
                });
                if (met)
                    continue;
                std::optional<Candidate> pick;
                // First pass: every alternative, avoiding clashes; second pass: the first that
                // exists at all. For "a | b" where a clashes and b does not, b is chosen; if both
                // clash, a is chosen and the clash surfaces in the check after the walk.
                for (bool avoid : {true, false}) {
                    for (const Relation& relation : group) {
                        if ((pick = candidateFor(relation, avoid)))
                            break;
                    }
                    if (pick)
                        break;
                }
                if (pick) {
                    // A provider met through another name may be chosen already.
                    if (!run.byName.contains(pick->package))
                        choose(std::move(*pick));
                    continue;
                }
                // Nothing satisfies: name the nearest miss.
                std::string have;
                // The nearest miss is the first alternative that has a row; with one alternative
                // only its version is shown, otherwise name and version.
                for (const Relation& relation : group) {
                    if (std::optional<Candidate> own = Lookup(relation.name)) {
                        have = group.size() == 1 ? own->version : relation.name + " " + own->version;
                        break;
                    }
                }
                if (!have.empty())
                    run.Problem(requester.package + ": needs " + RelationText(group) + ", the sources have " + have);
                else
                    run.Problem(requester.package + ": " + RelationText(group) + " is in no source");
            }
        }
    }

    // Conflicts and breaks inside the closure, each pair named once.
    for (std::size_t i = 0; i < run.chosen.size(); ++i) {
        for (const auto& [relation, kind] : run.chosen[i].refuses) {
            // Passing i keeps a package from meeting its own refusals; only the first chosen
            // package that meets each relation is named.
            const std::size_t other = run.Meets(relation, i);
            if (other == std::string::npos)
                continue;
            const Candidate& them = run.chosen[other].candidate;
            run.Problem(run.chosen[i].candidate.package + " " + kind + " " + them.package + " " + them.version);
        }
    }

    Resolution resolution;
    for (std::size_t i = 0; i < run.chosen.size(); ++i) {
        const Candidate& candidate = run.chosen[i].candidate;
        // A dependency installed in a version that satisfies is not queued;
        // a package asked for always is.
        if (i >= asked) {
            // An installed entry without a version counts as fitting, so such a dependency is
            // never queued.
            if (const InstalledPackage* installed = installed_.Find(candidate.package);
                installed && (!installed->version || *installed->version == candidate.version))
                continue;
        }
        resolution.packages.push_back(candidate.package);
    }
    resolution.problems = std::move(run.problems);
    return resolution;
}

} // namespace drovik
