// How a command that reaches the network, the device or the disk ended. Such
// endings are values, not exceptions: a server that has no index, a device
// that went away or a file that is missing are part of the work, and each
// front end words them (the window in its status bar and lists, the command
// line on standard error with exit status 1). Programming and database errors
// stay exceptions (drovik::Error).
#pragma once

#include <string>
#include <utility>

namespace drovik {

struct [[nodiscard]] Outcome {
    enum class Kind {
        Done,        // what was asked is done
        Declined,    // the user answered No: nothing happened, nothing to report
        Busy,        // refused at once: the same kind of work is running
        NotFound,    // the server or the device has no such thing, or a local file is missing
        Unreachable, // no server answered
        Failed,      // the work broke off; text says how
        Aborted,     // Stop, or the window closing
    };

    Kind kind = Kind::Done;
    // What the peer answered where it gave a number: the HTTP status of a
    // fetch, -1 when no response arrived; 0 otherwise.
    int code = 0;
    // The text the user sees, as the status bar shows it; empty when
    // declined, and when done unless the command says what it did
    // ("3 files copied to ...").
    std::string text;

    [[nodiscard]] bool Ok() const { return kind == Kind::Done; }
    [[nodiscard]] bool Declined() const { return kind == Kind::Declined; }

    [[nodiscard]] static Outcome Success() { return {}; }
    [[nodiscard]] static Outcome DeclinedByUser() { return {Kind::Declined, 0, {}}; }
    [[nodiscard]] static Outcome Failure(Kind kind, std::string text, int code = 0)
    {
        return {kind, code, std::move(text)};
    }
};

} // namespace drovik
