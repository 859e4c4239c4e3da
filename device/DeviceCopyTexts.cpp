/*
 * Builds the texts a device copy ends with and reports them. Failure texts join a lead-in, a name
 * and an optional reason with ": ", and counts get singular or plural wording. The ending helpers
 * set the status bar and return the matching Outcome, with a stopped copy turned into Aborted.
 */
#include "device/DeviceCopyTexts.h"

namespace drovik {

std::string CopyFailureText(std::string_view leadIn, std::string_view name, std::string_view reason)
{
    std::string text(leadIn);
    text += ": ";
    text += name;
    // An empty reason adds nothing, so ("File error", "a.deb", "") gives "File error: a.deb".
    if (!reason.empty()) {
        text += ": ";
        text += reason;
    }
    return text;
}

std::string CopiedText(std::size_t count, std::string_view where)
{
    // Only a count of exactly 1 takes the singular; 0 gives "0 files copied to WHERE".
    return std::to_string(count) + (count == 1 ? " file copied to " : " files copied to ") + std::string(where);
}

Outcome CopyFailed(DeviceSession& session, Outcome::Kind kind, std::string text)
{
    // The bar may stand where the broken copy left it.
    session.status.SetProgress(0);
    // A copy the user stopped is no fault of the device: "LEAD-IN: NAME:
    // stopped" becomes "Copying stopped: NAME".
    if (kind == Outcome::Kind::Failed && session.plugin.LastCopyStopped()) {
        kind = Outcome::Kind::Aborted;
        // Only the text after the first ": " is kept, so "File error: a.deb: stopped" becomes
        // "Copying stopped: a.deb"; a text without ": " keeps all of it as the name.
        const std::size_t name = text.find(": ");
        std::string rest = name == std::string::npos ? text : text.substr(name + 2);
        constexpr std::string_view reason = ": stopped";
        if (rest.ends_with(reason))
            rest.resize(rest.size() - reason.size());
        text = std::string(StatusCopyStopped) + ": " + rest;
    }
    session.status.SetStatus(text);
    return Outcome::Failure(kind, std::move(text));
}

Outcome CopyDone(DeviceSession& session, std::string text)
{
    session.status.SetStatus(text);
    return Outcome{Outcome::Kind::Done, 0, std::move(text)};
}

std::optional<Outcome> NoDeviceAttached(DeviceSession& session)
{
    // Asks only the plugin's settled state, so it never waits.
    if (!session.plugin.NoDeviceAttached())
        return std::nullopt;
    session.status.SetProgress(0);
    session.status.SetStatus(StatusNoDevice);
    return Outcome::Failure(Outcome::Kind::Unreachable, StatusNoDevice);
}

} // namespace drovik
