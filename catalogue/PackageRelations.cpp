/*
 * Parses Debian relation fields into groups of alternatives, checks a version against a single
 * relation, and prints relations back as text. ParseRelations splits on "," and then on "|",
 * handing each alternative to ParseOne. ParseOne strips restrictions, qualifiers and blanks before
 * reading an optional operator and version. VersionSatisfies relies on CompareDebianVersions, and
 * RelationText indexes its operator strings by the enum's order.
 */
#include "catalogue/PackageRelations.h"

#include "catalogue/DebianVersion.h"

namespace drovik {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The text without its "[...]" and "<...>" parts.
std::string WithoutRestrictions(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    char closing = 0;
    // A "[" or "<" opens a skipped part that ends at its matching closer; with no closer,
    // everything after it is dropped.
    for (char c : text) {
        if (closing) {
            if (c == closing)
                closing = 0;
            continue;
        }
        if (c == '[')
            closing = ']';
        else if (c == '<' && out.find('(') == std::string::npos)
            closing = '>';
        else
            out += c;
    }
    return out;
}

bool ParseOne(std::string_view text, Relation& relation)
{
    const std::string plain = WithoutRestrictions(text);
    std::string_view rest = Trim(plain);
    const std::size_t paren = rest.find('(');
    std::string_view name = Trim(rest.substr(0, paren));
    // "name:any", "name:amd64": the qualifier is dropped.
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(0, colon);
    // A name holds no blank; anything after one is not part of it.
    if (const std::size_t blank = name.find_first_of(" \t\r\n"); blank != std::string_view::npos)
        name = name.substr(0, blank);
    if (name.empty())
        return false;
    relation = Relation{std::string(name), Relation::Op::Any, {}};
    if (paren == std::string_view::npos)
        return true;
    std::string_view constraint = rest.substr(paren + 1);
    // Without a ")" the constraint runs to the end of the alternative.
    if (const std::size_t close = constraint.find(')'); close != std::string_view::npos)
        constraint = constraint.substr(0, close);
    constraint = Trim(constraint);
    struct Form {
        std::string_view text;
        Relation::Op op;
    };
    // Longest first; "<" and ">" are the old spellings of "<=" and ">=".
    static constexpr Form kForms[] = {
        {"<<", Relation::Op::Less},         {"<=", Relation::Op::LessEqual}, {">>", Relation::Op::Greater},
        {">=", Relation::Op::GreaterEqual}, {"=", Relation::Op::Equal},      {"<", Relation::Op::LessEqual},
        {">", Relation::Op::GreaterEqual},
    };
    for (const Form& form : kForms) {
        if (constraint.starts_with(form.text)) {
            const std::string_view version = Trim(constraint.substr(form.text.size()));
            // An operator with no version, or an unknown operator such as "(!= 1)", leaves
            // Op::Any, so the name alone counts.
            if (!version.empty()) {
                relation.op = form.op;
                relation.version.assign(version);
            }
            return true;
        }
    }
    return true;
}

} // namespace

std::vector<RelationGroup> ParseRelations(std::string_view field)
{
    std::vector<RelationGroup> groups;
    while (!field.empty()) {
        const std::size_t comma = field.find(',');
        const std::string_view element = field.substr(0, comma);
        // For example, "a, b | c (>= 2)," gives the groups [a] and [b, c >= 2]; the trailing comma
        // leaves an empty field, which ends the loop, and a blank element such as " " yields no
        // group.
        field = comma == std::string_view::npos ? std::string_view() : field.substr(comma + 1);
        RelationGroup group;
        std::string_view alternatives = element;
        while (true) {
            const std::size_t bar = alternatives.find('|');
            Relation relation;
            if (ParseOne(alternatives.substr(0, bar), relation))
                group.push_back(std::move(relation));
            if (bar == std::string_view::npos)
                break;
            alternatives = alternatives.substr(bar + 1);
        }
        if (!group.empty())
            groups.push_back(std::move(group));
    }
    return groups;
}

bool VersionSatisfies(std::string_view version, const Relation& relation)
{
    if (relation.op == Relation::Op::Any)
        return true;
    // The switch reads the result's sign as version against relation.version, so Less holds
    // exactly when the result is negative.
    const int order = CompareDebianVersions(version, relation.version);
    switch (relation.op) {
    case Relation::Op::Less: return order < 0;
    case Relation::Op::LessEqual: return order <= 0;
    case Relation::Op::Equal: return order == 0;
    case Relation::Op::GreaterEqual: return order >= 0;
    case Relation::Op::Greater: return order > 0;
    case Relation::Op::Any: break;
    }
    return true;
}

std::string RelationText(const Relation& relation)
{
    // Indexed by Op's numeric value (Any 0, Less 1, …), so this array must follow the enum's
    // order; the old spellings "<" and ">" print as "<=" and ">=".
    static constexpr const char* kOps[] = {"", "<<", "<=", "=", ">=", ">>"};
    if (relation.op == Relation::Op::Any)
        return relation.name;
    return relation.name + " (" + kOps[static_cast<int>(relation.op)] + " " + relation.version + ")";
}

std::string RelationText(const RelationGroup& group)
{
    std::string text;
    for (const Relation& relation : group)
        text += (text.empty() ? "" : " | ") + RelationText(relation);
    return text;
}

} // namespace drovik
