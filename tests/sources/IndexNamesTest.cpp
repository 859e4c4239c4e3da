#include "catalogue/IndexNames.h"

#include <gtest/gtest.h>

namespace {

using namespace drovik;

TEST(IndexNamesTest, WorkedExamples)
{
    struct Case {
        const char* url;
        const char* index;
        const char* release;
    };
    const Case cases[] = {
        {"http://h/a/b/Packages", "h_a_b_Packages", "h_a_b_Release"},
        {"http://h/./Packages", "h_._Packages", "h_._Release"},
        {"http://h/dists/s/main/Packages", "h_dists_s_main_Packages", "h_dists_s_main_Release"},
        {"http://h/my_repo/Packages", "h_my_repo_Packages", "h_my_repo_Release"},
        // Either scheme is dropped, so an https source's files carry the
        // names APT gives them on the phone.
        {"https://repo.example.com/Packages", "repo.example.com_Packages", "repo.example.com_Release"},
        {"https://h/dists/s/main/Packages", "h_dists_s_main_Packages", "h_dists_s_main_Release"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IndexFileName(c.url), c.index);
        EXPECT_EQ(ReleaseFileName(c.index), c.release);
        EXPECT_EQ(ExistenceCheckName(c.url), c.index);
    }
    EXPECT_EQ(SourceUrlFromIndexName("h_a_b_Packages"), "http://h/a/b/Packages");
    // "_" in the URL does not survive the way back.
    EXPECT_EQ(SourceUrlFromIndexName("h_my_repo_Packages"), "http://h/my/repo/Packages");
}

TEST(IndexNamesTest, EdgeCases)
{
    EXPECT_EQ(ExistenceCheckName("http://"), "");
    EXPECT_EQ(ExistenceCheckName("https://"), "");
    EXPECT_EQ(IndexFileName("https://"), "");
    EXPECT_EQ(IndexFileName("HTTPS://h/Packages"), "h_Packages");
    EXPECT_EQ(IndexFileName("http://"), "");
    EXPECT_EQ(IndexFileName("http"), "");
    EXPECT_EQ(ExistenceCheckName("http://h/http://x/Packages"), "h_x_Packages");
    EXPECT_EQ(IndexFileName("http://h/http://x/Packages"), "h_http:__x_Packages");
    EXPECT_EQ(ReleaseFileName("PackagesPackages"), "ReleaseRelease");

    // Up to 262 characters both forms agree; beyond, the index name stops at 255.
    const std::string url262 = "http://h/" + std::string(262 - 9 - 9, 'a') + "/Packages";
    ASSERT_EQ(url262.size(), 262u);
    EXPECT_EQ(IndexFileName(url262).size(), 255u);
    EXPECT_EQ(IndexFileName(url262), ExistenceCheckName(url262));
    const std::string url300 = "http://h/" + std::string(283, 'a') + "/Packages";
    EXPECT_EQ(IndexFileName(url300).size(), 255u);
    EXPECT_EQ(ExistenceCheckName(url300).size(), url300.size() - 7);
    // The cut never leaves half a UTF-8 character.
    std::string accented = "http://h/";
    while (accented.size() < 300)
        accented += "\xC3\xA9";
    EXPECT_EQ(IndexFileName(accented).size(), 254u);
}

} // namespace
