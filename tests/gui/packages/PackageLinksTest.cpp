// The e-mail link of the Author and Maintainer rows and the web link of WWW.
#include "gui/packages/PackageLinks.h"

#include <gtest/gtest.h>

namespace {

// Each expected link is the FullyEncoded string of what MailToLink returns. An empty expectation
// means the call returned an empty URL.
TEST(PackageLinksTest, MailToLinkTakesAPlainAddressOnly)
{
    // 300 letters inside the brackets are cut to the first 255.
    const QString long300(300, u'a');
    // Two million characters in the address part: the cut to 255 must hold at this size too.
    const QString enormous = "x <" + QString(2'000'000, u'b') + "@c.d>";
    // The link as the desktop receives it; empty: nothing opens.
    struct Case {
        const char* name;
        QString value;
        QString link;
    };
    // Accepted values yield the address with a quoted, percent-encoded subject. Any blank, control
    // character, separator, second at sign, quote, inner bracket or scheme in the address yields
    // an empty link.
    const std::vector<Case> cases = {
        {"Name and address", "Jay Freeman <saurik@example.com>", "mailto:saurik@example.com?subject=%22Pkg%22"},
        {"No angle bracket: the whole value", "julioverne", "mailto:julioverne?subject=%22Pkg%22"},
        {"No closing bracket: to the end", "Julio <julioverne@example.com",
         "mailto:julioverne@example.com?subject=%22Pkg%22"},
        {"Text after the address is not part of it", "A <a@b.c> (team)", "mailto:a@b.c?subject=%22Pkg%22"},
        {"The characters of an address's words", "<o'neil.j+apt_1~x@sub-d.example>",
         "mailto:o'neil.j+apt_1~x@sub-d.example?subject=%22Pkg%22"},
        {"Letters of other scripts", QString::fromUtf8("<jos\xc3\xa9@b\xc3\xbc\x63her.example>"),
         "mailto:jos%C3%A9@b%C3%BCcher.example?subject=%22Pkg%22"},
        {"At most 255 characters", "x <" + long300 + ">", "mailto:" + QString(255, u'a') + "?subject=%22Pkg%22"},
        {"Empty value", "", ""},
        // What a hostile index would hand the mail program: nothing opens.
        {"Parameters", "x <a@b.c?attach=/etc/passwd>", ""},
        {"Parameter after an ampersand", "a@b.c&cc=d@e.f", ""},
        {"Percent-encoded parameters", "<a@b.c%3Fattach=/etc/passwd>", ""},
        {"Fragment", "<a@b.c#x>", ""},
        {"Blank inside", "<a b@c.d>", ""},
        {"Tab inside", "<a\tb@c.d>", ""},
        {"No-break space", QString::fromUtf8("<a\xc2\xa0@c.d>"), ""},
        {"Line break", "<a@b.c\nBcc: d@e.f>", ""},
        {"Escape", "<a@b.c\x1b[2J>", ""},
        {"C1 control", QString::fromUtf8("<a@b.c\xc2\x9b>"), ""},
        {"Direction override", QString::fromUtf8("<moc.elpmaxe@\xe2\x80\xae\x61>"), ""},
        {"Second address after a comma", "<a@b.c,d@e.f>", ""},
        {"Second address after a semicolon", "<a@b.c;d@e.f>", ""},
        {"Second at sign", "<a@b@c.d>", ""},
        {"Brackets inside", "A <b<c@d>", ""},
        {"Quotes", "<\"a\"@b.c>", ""},
        {"Another scheme", "<mailto:a@b.c>", ""},
        {"Enormous value: the cut holds", enormous, "mailto:" + QString(255, u'b') + "?subject=%22Pkg%22"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailToLink(c.value, "Pkg").toString(QUrl::FullyEncoded), c.link) << c.name;
}

// The display name is wrapped in encoded quotes (%22). Every character that could start a
// parameter, fragment or new line is percent-encoded, so "x&attach=/etc/passwd" becomes %26, %3D
// and %2F inside the subject.
TEST(PackageLinksTest, TheSubjectCannotAddParameters)
{
    struct Case {
        const char* name;
        QString displayName;
        QString link;
    };
    const Case cases[] = {
        {"Blanks", "My Tweak", "mailto:a@b.c?subject=%22My%20Tweak%22"},
        {"Parameters", "x&attach=/etc/passwd", "mailto:a@b.c?subject=%22x%26attach%3D%2Fetc%2Fpasswd%22"},
        {"Fragment and question mark", "a#b?c", "mailto:a@b.c?subject=%22a%23b%3Fc%22"},
        {"Percent", "100%", "mailto:a@b.c?subject=%22100%25%22"},
        {"Line break and escape", "a\r\nb\x1b", "mailto:a@b.c?subject=%22a%0D%0Ab%1B%22"},
        {"Other scripts", QString::fromUtf8("\xc3\xa9"), "mailto:a@b.c?subject=%22%C3%A9%22"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MailToLink("<a@b.c>", c.displayName).toString(QUrl::FullyEncoded), c.link) << c.name;
}

TEST(PackageLinksTest, WebLinkTakesWebAddressesOnly)
{
    EXPECT_EQ(WebLink("http://a.example/d?id=1"), QUrl("http://a.example/d?id=1"));
    EXPECT_EQ(WebLink("HTTPS://a.example/"), QUrl("https://a.example/"));
    for (const char* value : {"", "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)", "a.example/x"})
        EXPECT_TRUE(WebLink(value).isEmpty()) << value;
}

} // namespace
