/*
 * Table tests for SplitDependencies. Elements split at commas, everything from "(" on is cut,
 * surrounding whitespace is trimmed, and empty elements are dropped. Alternatives are kept as one
 * name joined by "|" without spaces. A second test pins the 255-character read limit that applies
 * after each comma.
 */
#include "sources/DependencySplit.h"

#include <gtest/gtest.h>

namespace {

using drovik::SplitDependencies;
using Names = std::vector<std::string>;

TEST(DependencySplitTest, SplitsAtCommasCutsVersionsAndKeepsAlternativesWhole)
{
    struct Case {
        std::string list;
        Names names;
    };
    // In "a (>= 1) | b" the cut at "(" also drops the alternative. "(>= 1), c" leaves an empty
    // first element, which is dropped.
    const Case cases[] = {
        {",", {}},
        {"", {}},
        {" , ", {}},
        {"a (>= 1.0), b", {"a", "b"}},
        {"mobilesubstrate,firmware (>= 3.0)", {"mobilesubstrate", "firmware"}},
        {"a | b", {"a|b"}},
        {"a (>= 1) | b", {"a"}},
        {",a,,b,", {"a", "b"}},
        {"a\t\r\n", {"a"}},
        {"(>= 1), c", {"c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitDependencies(c.list), c.names) << c.list;
}

TEST(DependencySplitTest, ReadsAtMost255CharactersAfterEachComma)
{
    // After the first comma only 255 characters are read: "b..." fills them,
    // so "c" is never reached.
    const std::string b(255, 'b');
    EXPECT_EQ(SplitDependencies("a," + b + ",c"), (Names{"a", b}));
    const std::string shorter(250, 'b');
    // With 250 characters the read still reaches the next comma, so "c" is split off.
    EXPECT_EQ(SplitDependencies("a," + shorter + ",c"), (Names{"a", shorter, "c"}));
    // The first element is never cut.
    const std::string longFirst(400, 'x');
    EXPECT_EQ(SplitDependencies(longFirst + ",y"), (Names{longFirst, "y"}));
}

} // namespace
