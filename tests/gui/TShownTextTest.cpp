// The drawn form of values from repositories: control characters and
// direction overrides replaced, line breaks kept only where the label wraps,
// enormous values cut to what can be seen, tooltips that show markup as text.
#include "gui/shell/TShownText.h"

#include <QTextDocument>

#include <gtest/gtest.h>

#include <string>

namespace {

// kR is what each replaced character becomes, and kCut is the ellipsis appended after a cut.
const QString kR(QChar(0xfffd));
const QString kCut(QChar(0x2026));

TEST(TShownTextTest, ControlCharactersAndDirectionOverridesAreReplaced)
{
    // Each case gives the input with its expected single-line and wrapped forms.
    struct Case {
        const char* name;
        QString value;
        QString line;
        QString wrapped;
    };
    // In the line form each break character becomes a space, so "\r\n" gives two spaces ("a b  c
    // d"). Wrapped instead turns "\r\n", a lone "\r" and the line separator into one "\n" each.
    const Case cases[] = {
        {"Plain text", "Tweak 1.0", "Tweak 1.0", "Tweak 1.0"},
        {"Other scripts", QString::fromUtf8("Caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80"),
         QString::fromUtf8("Caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80"),
         QString::fromUtf8("Caf\xc3\xa9 \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xf0\x9f\x98\x80")},
        {"Escape sequence", "\x1b]0;x\x07y", kR + "]0;x" + kR + "y", kR + "]0;x" + kR + "y"},
        {"NUL, backspace and DEL", QString::fromLatin1("a\0b\bc\x7f", 6), "a" + kR + "b" + kR + "c" + kR,
         "a" + kR + "b" + kR + "c" + kR},
        {"C1",
         QString::fromUtf8("a\xc2\x9b"
                           "b\xc2\x85"),
         "a" + kR + "b" + kR, "a" + kR + "b" + kR},
        {"Right-to-left override", QString::fromUtf8("abc\xe2\x80\xaegnp.exe"), "abc" + kR + "gnp.exe",
         "abc" + kR + "gnp.exe"},
        {"Isolates and embeddings", QString::fromUtf8("\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\xaby\xe2\x80\xac"),
         kR + "x" + kR + kR + "y" + kR, kR + "x" + kR + kR + "y" + kR},
        {"Tab", "a\tb", "a b", "a b"},
        {"Line breaks", "a\nb\r\nc\rd", "a b  c d", "a\nb\nc\nd"},
        {"Line separator",
         QString::fromUtf8("a\xe2\x80\xa8"
                           "b"),
         "a b", "a\nb"},
        {"Markup is text", "<b>x</b>", "<b>x</b>", "<b>x</b>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TShownText::Line(c.value), c.line) << c.name;
        // toStdString yields UTF-8, so this overload must decode it to match. The string_view
        // carries the size, which keeps the NUL case's embedded zero.
        EXPECT_EQ(TShownText::Line(std::string_view(c.value.toStdString())), c.line) << c.name;
        EXPECT_EQ(TShownText::Wrapped(c.value), c.wrapped) << c.name;
    }
}

TEST(TShownTextTest, EnormousValuesAreCutToWhatCanBeSeen)
{
    // However large the input, the result is MaxLine characters plus the ellipsis.
    const std::string enormous(20'000'000, 'e');
    const QString line = TShownText::Line(std::string_view(enormous));
    EXPECT_EQ(line, QString(TShownText::MaxLine, u'e') + kCut);
    // The second argument sets the limit: 5000 'x' with a limit of 10 gives ten 'x' and the
    // ellipsis.
    EXPECT_EQ(TShownText::Line(QString(5000, u'x'), 10), "xxxxxxxxxx" + kCut);
    // Wrapped has its own limit, so seven characters over MaxWrapped leaves MaxWrapped characters
    // plus the ellipsis.
    EXPECT_EQ(TShownText::Wrapped(QString(TShownText::MaxWrapped + 7, u'w')).size(), TShownText::MaxWrapped + 1);
    // Exactly the limit is not cut.
    EXPECT_EQ(TShownText::Line(QString(TShownText::MaxLine, u'x')).size(), TShownText::MaxLine);
    // Four-byte characters: never half of one, and the cut is said.
    std::string smileys;
    // Each character is a surrogate pair in QString, so a cut at an odd count must drop the whole
    // pair rather than keep the high half or replace it.
    for (int i = 0; i < 3000; ++i)
        smileys += "\xf0\x9f\x98\x80";
    const QString cutSmileys = TShownText::Line(std::string_view(smileys));
    EXPECT_FALSE(cutSmileys.chopped(1).back().isHighSurrogate());
    EXPECT_TRUE(cutSmileys.endsWith(kCut));
    EXPECT_FALSE(cutSmileys.contains(kR));
    // A UTF-8 sequence cut by the value's own end shows as a replacement.
    const QString cutShort = TShownText::Line(std::string_view("ab\xe2\x82"));
    EXPECT_TRUE(cutShort.startsWith("ab") && cutShort.endsWith(kR)) << cutShort.toStdString();
}

TEST(TShownTextTest, TooltipsShowValuesAsText)
{
    // An empty value gives empty text, not an empty rich-text wrapper.
    EXPECT_TRUE(TShownText::ToolTip(QString()).isEmpty());
    for (const QString& value :
         {QString("<img src=\"http://evil.example/x.png\">"), QString("a & b <i>c</i>"), QString("plain")}) {
        // Each value must come back as plain text, so '<', '&' and quotes in it are escaped in the
        // tip.
        QTextDocument shown;
        shown.setHtml(TShownText::ToolTip(value));
        EXPECT_EQ(shown.toPlainText(), value) << value.toStdString();
    }
    QTextDocument cut;
    // The cut at MaxTip falls before the trailing control character, so the text shows no
    // replacement, only MaxTip 'z' and the ellipsis.
    cut.setHtml(TShownText::ToolTip(QString(100000, u'z') + "\x1b"));
    EXPECT_EQ(cut.toPlainText(), QString(TShownText::MaxTip, u'z') + kCut);
}

} // namespace
