// The texts a device copy ends with. A failure names the file and the
// reason after the lead-in the status bar has always shown ("iPhone/iPod
// connection error", "File error"); a finished walk says how many files
// went where, instead of a bare "Ready".
#pragma once

#include "base/Outcome.h"
#include "device/DeviceSession.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace drovik {

// The reason a local file cannot be copied.
inline constexpr const char* ReasonLocalFileMissing = "local file missing";

// "LEAD-IN: NAME: REASON"; without ": REASON" when the reason is unknown.
[[nodiscard]] std::string CopyFailureText(std::string_view leadIn, std::string_view name, std::string_view reason);

// "1 file copied to WHERE", "3 files copied to WHERE".
[[nodiscard]] std::string CopiedText(std::size_t count, std::string_view where);

// Empties the progress bar, shows text in the status bar and returns it as
// a failure of that kind. A copy that ended because the stop flag was set
// is Aborted instead, with "Copying stopped: NAME" as its text.
[[nodiscard]] Outcome CopyFailed(DeviceSession& session, Outcome::Kind kind, std::string text);

// Shows text in the status bar and returns it as the outcome of a finished walk.
[[nodiscard]] Outcome CopyDone(DeviceSession& session, std::string text);

// While the plugin knows that no device is attached: "No iPhone/iPod found"
// in the status bar and as an Unreachable outcome, at once; else nothing.
[[nodiscard]] std::optional<Outcome> NoDeviceAttached(DeviceSession& session);

} // namespace drovik
