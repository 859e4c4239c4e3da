/*
 * Escapes the output of the command line for a terminal by passing every byte through
 * TerminalEscaper. Feed walks bytes one at a time, holding the start of a multi-byte UTF-8
 * sequence in held_ across calls until Complete decodes it or Invalid writes it out. TerminalSafe
 * runs one escaper over a single string. TerminalSafeBuf feeds each write into its escaper,
 * collects the escaped result in pending_, and Pass hands that to the target buffer at 4096 bytes,
 * on sync and on destruction. WriteControl lets raw text skip the escaper.
 */
#include "app/cli/TerminalText.h"

namespace drovik {

namespace {

// Two lowercase hex digits, high nibble first: 0x9b becomes \x9b.
void AppendEscaped(std::string& out, unsigned char byte)
{
    static constexpr char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0f];
}

bool IsControl(unsigned char byte)
{
    // Carriage return is escaped here too, so the program's own carriage returns must go through
    // WriteControl.
    return (byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f;
}

// The lead bytes that may start a UTF-8 sequence and how many bytes follow.
int Followers(unsigned char lead)
{
    // 0xc0 and 0xc1 are left out: they could only lead overlong two-byte forms.
    if (lead >= 0xc2 && lead <= 0xdf)
        return 1;
    if (lead >= 0xe0 && lead <= 0xef)
        return 2;
    if (lead >= 0xf0 && lead <= 0xf4)
        return 3;
    return -1;
}

// Whether byte may stand at position index (1 on) of a sequence led by lead:
// the overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
bool Continues(unsigned char lead, int index, unsigned char byte)
{
    // Only the second byte has narrower ranges; for example lead 0xe0 with 0x80 would be an
    // overlong three-byte form.
    if (index == 1) {
        if (lead == 0xe0)
            return byte >= 0xa0 && byte <= 0xbf;
        if (lead == 0xed)
            return byte >= 0x80 && byte <= 0x9f;
        if (lead == 0xf0)
            return byte >= 0x90 && byte <= 0xbf;
        if (lead == 0xf4)
            return byte >= 0x80 && byte <= 0x8f;
    }
    return byte >= 0x80 && byte <= 0xbf;
}

// C1 controls, and the direction embeddings, overrides (U+202A to U+202E)
// and isolates (U+2066 to U+2069).
bool IsControlCodePoint(char32_t c)
{
    return (c >= 0x80 && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

void TerminalEscaper::Feed(std::string_view text, std::string& out)
{
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (heldCount_ > 0) {
            // heldCount_ is the position the next byte would take, which is the index Continues
            // expects.
            if (Continues(held_[0], heldCount_, byte)) {
                held_[heldCount_++] = byte;
                // A sequence is whole once it has its lead plus needed_ followers: lead 0xe2 needs
                // 2, so it completes at count 3.
                if (heldCount_ == needed_ + 1)
                    Complete(out);
                continue;
            }
            // The sequence broke off: its bytes are not text.
            Invalid(out);
        }
        // A byte that broke a sequence falls through to here and is handled as a fresh byte, so it
        // is not lost.
        if (byte < 0x80) {
            if (IsControl(byte))
                AppendEscaped(out, byte);
            else
                out += ch;
            continue;
        }
        const int followers = Followers(byte);
        // Stray continuation bytes and 0xf5 to 0xff end up here.
        if (followers < 0) {
            // A byte that is no UTF-8: the C1 range is a control character
            // to a terminal that reads eight-bit codes.
            if (byte <= 0x9f)
                AppendEscaped(out, byte);
            else
                out += ch;
            continue;
        }
        // Nothing is written until the sequence completes or breaks.
        held_[0] = byte;
        heldCount_ = 1;
        needed_ = followers;
    }
}

void TerminalEscaper::Finish(std::string& out)
{
    if (heldCount_ > 0)
        Invalid(out);
}

void TerminalEscaper::Complete(std::string& out)
{
    // The mask keeps the lead's payload bits. For 0xc2 0x9b: 0xc2 & 0x1f gives 2, then (2 << 6) |
    // 0x1b gives 0x9b, a C1 control, so both bytes come out as \xc2\x9b.
    char32_t c = held_[0] & (0x3f >> needed_);
    for (int i = 1; i < heldCount_; ++i)
        c = (c << 6) | (held_[i] & 0x3f);
    const bool control = IsControlCodePoint(c);
    for (int i = 0; i < heldCount_; ++i) {
        if (control)
            AppendEscaped(out, held_[i]);
        else
            out += static_cast<char>(held_[i]);
    }
    heldCount_ = 0;
}

void TerminalEscaper::Invalid(std::string& out)
{
    for (int i = 0; i < heldCount_; ++i) {
        // Lead bytes are at least 0xc2 and pass as they are; held continuations up to 0x9f could
        // act as C1 on their own.
        if (held_[i] <= 0x9f)
            AppendEscaped(out, held_[i]);
        else
            out += static_cast<char>(held_[i]);
    }
    heldCount_ = 0;
}

std::string TerminalSafe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    TerminalEscaper escaper;
    escaper.Feed(text, out);
    escaper.Finish(out);
    return out;
}

TerminalSafeBuf::~TerminalSafeBuf()
{
    // Writes any bytes of a cut sequence before the last Pass, so nothing held is dropped.
    escaper_.Finish(pending_);
    Pass();
    target_.pubsync();
}

void TerminalSafeBuf::WriteControl(std::string_view text)
{
    // Writes held bytes first, so a cut sequence is not joined with bytes written after the
    // control text.
    escaper_.Finish(pending_);
    pending_ += text;
    Pass();
}

TerminalSafeBuf::int_type TerminalSafeBuf::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    escaper_.Feed(std::string_view(&ch, 1), pending_);
    if (pending_.size() >= 4096)
        Pass();
    return c;
}

std::streamsize TerminalSafeBuf::xsputn(const char* s, std::streamsize n)
{
    escaper_.Feed(std::string_view(s, static_cast<std::size_t>(n)), pending_);
    if (pending_.size() >= 4096)
        Pass();
    return n;
}

// A held partial sequence stays held across sync; only Finish writes it.
int TerminalSafeBuf::sync()
{
    Pass();
    return target_.pubsync();
}

void TerminalSafeBuf::Pass()
{
    if (!pending_.empty())
        target_.sputn(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
}

void WriteTerminalControl(std::ostream& out, std::string_view text)
{
    if (auto* safe = dynamic_cast<TerminalSafeBuf*>(out.rdbuf()))
        safe->WriteControl(text);
    else
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

} // namespace drovik
