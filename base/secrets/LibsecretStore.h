// The proxy password in the desktop's secret store (the Secret Service, as
// GNOME Keyring and KWallet offer it, through libsecret). Every call is
// bounded by a short timeout: with no session bus, or a bus without a secret
// service, libsecret can wait a long time, and start-up must not.
#pragma once

#include "base/SecretStore.h"

#include <chrono>
#include <memory>

namespace drovik {

class LibsecretStore final : public SecretStore {
public:
    static constexpr std::chrono::milliseconds Timeout{3000};

    // The desktop's secret store when one answers within the timeout,
    // otherwise a store that keeps the password for this session only.
    [[nodiscard]] static std::unique_ptr<SecretStore> OpenOrSessionOnly();

    std::string LoadPassword() override;
    void SavePassword(const std::string& password) override;
    bool KeepsAcrossRuns() const override { return true; }
    std::string Where() const override { return "The password is kept in the desktop's secret store"; }

private:
    LibsecretStore() = default;
};

} // namespace drovik
