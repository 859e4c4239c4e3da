// Debian relation fields (Depends, Pre-Depends, Conflicts, Breaks,
// Provides): groups separated by ",", alternatives inside a group by "|",
// each a package name with an optional version constraint in parentheses.
// Architecture qualifiers (":any"), architecture lists ("[amd64]") and build
// profiles ("<stage1>") are read and dropped. Versions compare in Debian
// order (CompareDebianVersions).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace drovik {

struct Relation {
    enum class Op { Any, Less, LessEqual, Equal, GreaterEqual, Greater };

    std::string name;
    Op op = Op::Any;
    std::string version;

    friend bool operator==(const Relation&, const Relation&) = default;
};

using RelationGroup = std::vector<Relation>;

// The groups of a field, in order; an element without a name is left out,
// and so is an alternative whose name is empty. Never fails: text that is no
// valid relation gives whatever names it holds.
[[nodiscard]] std::vector<RelationGroup> ParseRelations(std::string_view field);

// True when a package of `version` meets the relation's constraint (always
// for Op::Any).
[[nodiscard]] bool VersionSatisfies(std::string_view version, const Relation& relation);

// "name (>= 1.0)", or "name" without a constraint; a group joins its
// alternatives with " | ".
[[nodiscard]] std::string RelationText(const Relation& relation);
[[nodiscard]] std::string RelationText(const RelationGroup& group);

} // namespace drovik
