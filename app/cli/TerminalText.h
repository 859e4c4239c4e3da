// What drovik2-cli writes is read on a terminal, and much of it comes from
// repositories and devices (names, descriptions, file names, error texts).
// A control character in such a value would reach the terminal as a command
// of its own: ESC sequences retitle it, clear it or move the cursor to hide
// what a user reads. Every byte of the command line's output therefore passes
// TerminalEscaper, which writes each control character as \xHH: C0 except
// tab and line feed, DEL, C1 (as UTF-8 and as a lone byte) and the Unicode
// direction embeddings, overrides and isolates, which reorder what follows
// them on a terminal that draws right-to-left text. Everything else, UTF-8
// text included, passes as it is; the catalogue keeps the values unchanged.
//
// TerminalSafeBuf puts the escaper in front of a stream; the program's own
// control characters (the progress line's carriage return) go past it
// through WriteTerminalControl.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace drovik {

class TerminalEscaper {
public:
    // Appends text to out, escaped. A UTF-8 sequence cut at the end of text
    // is held until the next call tells how it goes on.
    void Feed(std::string_view text, std::string& out);
    // Writes what is held (a sequence that was cut for good).
    void Finish(std::string& out);

private:
    void Complete(std::string& out);
    void Invalid(std::string& out);

    unsigned char held_[4] = {};
    int heldCount_ = 0;
    int needed_ = 0;
};

// text with every control character escaped, as TerminalEscaper writes it.
[[nodiscard]] std::string TerminalSafe(std::string_view text);

class TerminalSafeBuf final : public std::streambuf {
public:
    explicit TerminalSafeBuf(std::streambuf& target) : target_(target) {}
    ~TerminalSafeBuf() override;
    TerminalSafeBuf(const TerminalSafeBuf&) = delete;
    TerminalSafeBuf& operator=(const TerminalSafeBuf&) = delete;

    // Writes text as it is: the program's own control characters.
    void WriteControl(std::string_view text);

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void Pass();

    std::streambuf& target_;
    TerminalEscaper escaper_;
    std::string pending_;
};

// Writes text to out as it is when out escapes its output (TerminalSafeBuf),
// else plainly.
void WriteTerminalControl(std::ostream& out, std::string_view text);

} // namespace drovik
