/*
 * Copies the proxy, user agent and extra header settings onto an HTTP client through its setters;
 * ApplyHttpSettings runs the proxy step, then the header step.
 */
#include "sources/HttpSettings.h"

#include "base/SettingsText.h"
#include "sources/HttpClient.h"

#include <vector>

namespace drovik {

void ApplyProxySettings(HttpClient& client, const AppSettings& settings, const std::string& password)
{
    client.SetUseProxy(settings.useProxy);
    client.SetProxy(RemoveSpaces(settings.proxyIp), settings.proxyPort, settings.proxyUser, password);
}

void ApplyRequestHeaders(HttpClient& client, const AppSettings& settings)
{
    std::vector<std::string> headers;
    // With X-Headers off, an empty list is still passed, so any header lines set earlier are
    // cleared.
    if (settings.useXHeaders)
        for (const auto& line : settings.xHeaders)
            if (!line.empty())
                headers.push_back(line);
    client.SetExtraHeaders(std::move(headers));
    client.SetUserAgent(settings.userAgent);
}

void ApplyHttpSettings(HttpClient& client, const AppSettings& settings, const std::string& password)
{
    ApplyProxySettings(client, settings, password);
    ApplyRequestHeaders(client, settings);
}

} // namespace drovik
