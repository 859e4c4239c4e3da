// How the settings reach an HTTP client, one rule for the window and the
// command line: the proxy (with the password the caller took from the secret
// store, see AppSettings::ProxyPassword), the user agent and the extra header
// lines.
#pragma once

#include "base/AppSettings.h"

#include <string>

namespace drovik {

class HttpClient;

// "Use Proxy", the server with the blanks of its masked field removed, the
// port, the user and the password.
void ApplyProxySettings(HttpClient& client, const AppSettings& settings, const std::string& password);
// The user agent, and the header lines that are not empty when "Use
// X-Headers" is on (none when it is off).
void ApplyRequestHeaders(HttpClient& client, const AppSettings& settings);
// Both of the above.
void ApplyHttpSettings(HttpClient& client, const AppSettings& settings, const std::string& password);

} // namespace drovik
