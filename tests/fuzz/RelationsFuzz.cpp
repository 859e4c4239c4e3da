// libFuzzer entry for the relation-field parser and the version test: any
// text as a Depends, Conflicts or Provides value. Names are never empty and
// hold no separator; a group's text parses back to the same group; a
// version constraint holds against its own version exactly as its operator
// says.
#include "catalogue/PackageRelations.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using drovik::Relation;
    const std::string field(reinterpret_cast<const char*>(data), size);
    for (const drovik::RelationGroup& group : drovik::ParseRelations(field)) {
        if (group.empty())
            std::abort();
        for (const Relation& relation : group) {
            if (relation.name.empty() || relation.name.find_first_of(",|( \t\r\n:") != std::string::npos)
                std::abort();
            if ((relation.op == Relation::Op::Any) != relation.version.empty())
                std::abort();
            const bool self = drovik::VersionSatisfies(relation.version, relation);
            const bool expected = relation.op == Relation::Op::Any || relation.op == Relation::Op::LessEqual
                                  || relation.op == Relation::Op::Equal || relation.op == Relation::Op::GreaterEqual;
            if (self != expected)
                std::abort();
        }
        // Printed and read again, a group whose versions hold no separator
        // is the same group.
        bool plain = true;
        for (const Relation& relation : group)
            plain = plain && relation.version.find_first_of(",|()[]<> \t\r\n") == std::string::npos;
        if (plain) {
            const auto again = drovik::ParseRelations(drovik::RelationText(group));
            if (again.size() != 1 || again.front() != group)
                std::abort();
        }
    }
    return 0;
}
