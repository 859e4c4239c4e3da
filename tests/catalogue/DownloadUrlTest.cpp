/*
 * Checks DownloadUrl, which joins a package's Filename onto the URL of the index it came from. The
 * table pins the exact result: the last segment is dropped when it is Packages in any letter case
 * and kept otherwise (Index), and a /dists/ segment in any case cuts back to the host root. Dot
 * segments, leading dots of names, leading slashes and runs of slashes are removed from the
 * filename, so "../../../../etc/x.deb" stays under the source folder.
 */
#include "catalogue/DownloadUrl.h"

#include <gtest/gtest.h>

namespace {

TEST(DownloadUrlTest, FormsTheFullUrl)
{
    struct Case {
        const char* source;
        const char* filename;
        const char* url;
    };
    const Case cases[] = {
        {"http://h/dists/s/main/Packages", "pool/main/x.deb", "http://h/pool/main/x.deb"},
        {"http://h/a/Packages", "./debs/x.deb", "http://h/a/debs/x.deb"},
        {"http://h/a/Packages", "../debs/x.deb", "http://h/a/debs/x.deb"},
        {"http://h/a/Packages", "", "http://h/a/"},
        {"http://h/a/b/Packages", "debs/.hidden/x.deb", "http://h/a/b/debs/hidden/x.deb"},
        {"http://h/DISTS/s/main/Packages", "pool/x.deb", "http://h/pool/x.deb"},
        {"http://h/a/PACKAGES", "x.deb", "http://h/a/x.deb"},
        {"http://h/./Packages", "debs/x.deb", "http://h/debs/x.deb"},
        {"http://h/a/Packages", "../../../../etc/x.deb", "http://h/a/etc/x.deb"},
        {"http://h/a/Packages", "....//x.deb", "http://h/a/x.deb"},
        {"http://h/a/Index", "x.deb", "http://h/a/Index/x.deb"},
        // Only a URL whose sole "//" and ":/" are the scheme's stays as it is.
        {"https://h:8080/a/Packages", "p/x.deb", "https://h:8080/a/p/x.deb"},
        {"http://h/a/Packages", "/x.deb", "http://h/a/x.deb"},
        {"http://h/a/Packages", "x///y.deb", "http://h/a/x/y.deb"},
        {"http://h/a/Packages", ".x.deb", "http://h/a/x.deb"},
        {"http://h/a/Packages", "x:/y.deb", "http://h/a/x://y.deb"},
        {"http:/h/a/Packages", "x.deb", "http://h/a/x.deb"},
        {"h/a/Packages", "x.deb", "h/a/x.deb"},
        {"http://h/dists/s/main/Packages", "/pool/x.deb", "http://h/pool/x.deb"},
        {"http://h/dists/s/main/Packages", ".pool/x.deb", "http://h/pool/x.deb"},
    };
    // Streaming the source and filename onto a failure shows which of the twenty rows broke.
    for (const Case& c : cases)
        EXPECT_EQ(drovik::DownloadUrl(c.source, c.filename), c.url) << c.source << " + " << c.filename;
}

} // namespace
