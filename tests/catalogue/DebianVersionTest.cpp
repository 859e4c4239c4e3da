#include "catalogue/DebianVersion.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using drovik::CompareDebianVersions;

struct Case {
    const char* a;
    const char* b;
    int expected; // sign of a compared with b
};

const Case kTricky[] = {
    {"1.9", "1.10", -1},
    {"2.0", "10.0", -1},
    {"1.0", "1.0", 0},
    {"1.0", "1.00", 0},
    {"1.0~rc1", "1.0", -1},
    {"1.0~~", "1.0~", -1},
    {"1.0~", "1.0", -1},
    {"1.0~rc1", "1.0~rc2", -1},
    {"1.0", "1.0a", -1},
    {"1.0a", "1.0+", -1},
    {"1.0a", "1.0b", -1},
    {"1.0", "1.0.1", -1},
    {"1.0+dfsg-1", "1.0-1", 1},
    {"0:1.0", "1.0", 0},
    {"1:0.1", "9.9", 1},
    {"10:1", "9:1", 1},
    {"2:1", "1:9", 1},
    {"1.0-1", "1.0-2", -1},
    {"1.0-9", "1.0-10", -1},
    {"1.0-0", "1.0", 0},
    {"1.0-1~bpo1", "1.0-1", -1},
    {"1.2.3-4", "1.2.3-4ubuntu1", -1},
    {"7.4.052-1ubuntu3", "7.4.052-1ubuntu3.1", -1},
    {"1.2-3-4", "1.2-3-5", -1},
    {"1.2-3-4", "1.2-4-1", -1},
    {"2.30-1", "2.3-1", 1},
    {"1a", "1~", 1},
    {"0001.2", "1.2", 0},
    {"12345678901234567890", "12345678901234567891", -1},
    {"3.0.pre1", "3.0", 1},
    {"1.0", "a1.0", -1},
    {"", "0", 0},
};

TEST(DebianVersionTest, TrickyCasesInBothDirections)
{
    for (const Case& c : kTricky) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        auto sign = [](int v) { return (v > 0) - (v < 0); };
        EXPECT_EQ(sign(CompareDebianVersions(c.a, c.b)), c.expected);
        EXPECT_EQ(sign(CompareDebianVersions(c.b, c.a)), -c.expected);
    }
}

TEST(DebianVersionTest, AnyBytesCompareWithoutFailing)
{
    const std::string garbage("\0\xff~:-:\x80", 8);
    EXPECT_EQ(CompareDebianVersions(garbage, garbage), 0);
    int forward = CompareDebianVersions(garbage, "1.0");
    int backward = CompareDebianVersions("1.0", garbage);
    EXPECT_EQ((forward > 0) - (forward < 0), -((backward > 0) - (backward < 0)));
}

std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

// dpkg's verdict for each pair: -1, 0 or 1. dpkg compares one pair per run,
// so the pairs go to a few shells at once.
std::vector<int> DpkgVerdicts(const std::vector<std::pair<std::string, std::string>>& pairs,
                              const drovik::test::TempDir& dir)
{
    constexpr int kBatches = 4;
    std::vector<std::ofstream> inputs;
    for (int b = 0; b < kBatches; ++b)
        inputs.emplace_back(dir / ("pairs" + std::to_string(b)));
    for (std::size_t i = 0; i < pairs.size(); ++i)
        inputs[i % kBatches] << pairs[i].first << ' ' << pairs[i].second << '\n';
    inputs.clear();
    std::string script;
    for (int b = 0; b < kBatches; ++b) {
        std::string in = (dir / ("pairs" + std::to_string(b))).string();
        std::string out = (dir / ("verdicts" + std::to_string(b))).string();
        script += "(while read -r a b; do if dpkg --compare-versions \"$a\" lt \"$b\"; then echo -1; "
                  "elif dpkg --compare-versions \"$a\" eq \"$b\"; then echo 0; else echo 1; fi; done < '"
                  + in + "' > '" + out + "') & ";
    }
    script += "wait";
    if (std::system(script.c_str()) != 0)
        return {};
    std::vector<std::vector<int>> perBatch(kBatches);
    for (int b = 0; b < kBatches; ++b) {
        std::ifstream in(dir / ("verdicts" + std::to_string(b)));
        for (int v; in >> v;)
            perBatch[b].push_back(v);
    }
    std::vector<int> verdicts;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& batch = perBatch[i % kBatches];
        std::size_t k = i / kBatches;
        if (k >= batch.size())
            return {};
        verdicts.push_back(batch[k]);
    }
    return verdicts;
}

// Consecutive pairs of every installed package's version (these exist on
// every Debian machine) and the tricky cases, judged by dpkg itself.
TEST(DebianVersionTest, AgreesWithDpkgOnInstalledVersions)
{
    std::istringstream versions(RunCommand("dpkg-query -W -f='${Version}\\n'"));
    std::vector<std::string> list;
    for (std::string line; std::getline(versions, line);)
        if (!line.empty())
            list.push_back(line);
    ASSERT_GT(list.size(), 100u) << "dpkg-query gave too few versions";

    // In package order the neighbours are unrelated versions; in text order
    // they are near ones, where the rules' details decide.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 1; i < list.size(); ++i)
        pairs.emplace_back(list[i - 1], list[i]);
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    for (std::size_t i = 1; i < list.size(); ++i)
        pairs.emplace_back(list[i - 1], list[i]);
    // dpkg accepts only versions that begin with a digit.
    auto valid = [](const char* v) { return *v >= '0' && *v <= '9' && std::string(v).size() < 20; };
    for (const Case& c : kTricky)
        if (valid(c.a) && valid(c.b))
            pairs.emplace_back(c.a, c.b);

    drovik::test::TempDir dir;
    std::vector<int> verdicts = DpkgVerdicts(pairs, dir);
    ASSERT_EQ(verdicts.size(), pairs.size()) << "dpkg --compare-versions did not answer every pair";
    int disagreements = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        int ours = CompareDebianVersions(pairs[i].first, pairs[i].second);
        ours = (ours > 0) - (ours < 0);
        if (ours != verdicts[i] && ++disagreements <= 10)
            ADD_FAILURE() << pairs[i].first << " vs " << pairs[i].second << ": dpkg says " << verdicts[i] << ", we say "
                          << ours;
    }
    EXPECT_EQ(disagreements, 0);
}

} // namespace
