// The e-mail link of the Author and Maintainer rows and the web link of WWW.
#include "gui/packages/PackageLinks.h"

#include <gtest/gtest.h>

namespace {

TEST(PackageLinksTest, MailToLinkTakesTheAddressAfterTheFirstAngleBracket)
{
    const QString long300(300, u'a');
    struct Case {
        const char* name;
        QString value;
        QString link;
    };
    const std::vector<Case> cases = {
        {"Name and address", "Jay Freeman <saurik@example.com>", "mailto:saurik@example.com?subject=\"Pkg\""},
        {"No angle bracket: the whole value", "julioverne", "mailto:julioverne?subject=\"Pkg\""},
        {"No closing bracket: to the end", "Julio <julioverne@example.com",
         "mailto:julioverne@example.com?subject=\"Pkg\""},
        {"Text after the address is not part of it", "A <a@b.c> (team)", "mailto:a@b.c?subject=\"Pkg\""},
        {"Only the first bracket counts", "A <b<c@d>", "mailto:b<c@d?subject=\"Pkg\""},
        {"At most 255 characters", "x <" + long300 + ">", "mailto:" + QString(255, u'a') + "?subject=\"Pkg\""},
        {"Empty value", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailToLink(c.value, "Pkg"), c.link) << c.name;
}

TEST(PackageLinksTest, WebLinkTakesWebAddressesOnly)
{
    EXPECT_EQ(WebLink("http://a.example/d?id=1"), QUrl("http://a.example/d?id=1"));
    EXPECT_EQ(WebLink("HTTPS://a.example/"), QUrl("https://a.example/"));
    for (const char* value : {"", "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "a.example/x"})
        EXPECT_TRUE(WebLink(value).isEmpty()) << value;
}

} // namespace
