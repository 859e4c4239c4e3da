// The escaping of everything drovik2-cli writes: hostile values from an index
// or a device reach the terminal as visible text, never as its commands, and
// text that is not a control character passes byte for byte.
#include "app/cli/TerminalText.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using drovik::TerminalSafe;

TEST(TerminalTextTest, ControlCharactersAreWrittenEscaped)
{
    struct Case {
        const char* name;
        std::string value;
        std::string written;
    };
    const Case cases[] = {
        {"Plain text", "Hello, world", "Hello, world"},
        {"Tab and line feed are the output's own", "a\tb\nc", "a\tb\nc"},
        {"Retitling the terminal", "\x1b]0;pwned\x07Name", "\\x1b]0;pwned\\x07Name"},
        {"Clearing the screen", "\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
        {"Carriage return over what was written", "safe\rEVIL", "safe\\x0dEVIL"},
        {"Backspace and NUL", std::string("a\b\0z", 4), "a\\x08\\x00z"},
        {"DEL", "x\x7fy", "x\\x7fy"},
        {"C1 CSI as UTF-8",
         "\xc2\x9b"
         "2J",
         "\\xc2\\x9b2J"},
        {"C1 NEL and the last C1", "\xc2\x85\xc2\x9f", "\\xc2\\x85\\xc2\\x9f"},
        {"C1 CSI as a lone byte",
         "\x9b"
         "31m",
         "\\x9b31m"},
        {"Right-to-left override", "abc\xe2\x80\xaetxt.exe", "abc\\xe2\\x80\\xaetxt.exe"},
        {"First isolate", "\xe2\x81\xa6x\xe2\x81\xa9", "\\xe2\\x81\\xa6x\\xe2\\x81\\xa9"},
        {"Letters and symbols of other scripts pass", "Caf\xc3\xa9 \xc5\x9b \xe2\x82\xac \xf0\x9f\x98\x80",
         "Caf\xc3\xa9 \xc5\x9b \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"No-break space is text", "a\xc2\xa0z", "a\xc2\xa0z"},
        {"A cut sequence before a control", "\xe2\x80\x1b", "\xe2\\x80\\x1b"},
        {"Overlong C1 is no UTF-8", "\xe0\x82\x9b", "\xe0\\x82\\x9b"},
        {"Latin-1 letters stay as stored", "caf\xe9", "caf\xe9"},
        {"Cut at the very end", "end\xc2", "end\xc2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TerminalSafe(c.value), c.written) << c.name;
}

TEST(TerminalTextTest, TheStreamEscapesAcrossWritesAndPassesTheProgramsOwnControls)
{
    std::ostringstream raw;
    {
        drovik::TerminalSafeBuf buf(*raw.rdbuf());
        std::ostream out(&buf);
        // A C1 control split over two writes, one character at a time.
        out << "name: \xc2";
        out.put('\x9b');
        out << "1m";
        drovik::WriteTerminalControl(out, "\r");
        out << std::string(10000, 'x') << '\x1b' << '\n';
        out.flush();
        EXPECT_EQ(raw.str().substr(0, 16), "name: \\xc2\\x9b1m");
    }
    EXPECT_EQ(raw.str(), "name: \\xc2\\x9b1m\r" + std::string(10000, 'x') + "\\x1b\n");

    // A plain stream takes the program's controls as they are.
    std::ostringstream plain;
    drovik::WriteTerminalControl(plain, "\r");
    EXPECT_EQ(plain.str(), "\r");
}

} // namespace
