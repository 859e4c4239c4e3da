// Where the proxy password is kept between runs. Never the settings file: the
// desktop's secret store when one answers, otherwise only the running program's
// memory. Tests use a fake.
#pragma once

#include <string>

namespace drovik {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // The stored password; empty when none is stored.
    [[nodiscard]] virtual std::string LoadPassword() = 0;
    // Stores the password (an empty one removes it); throws Error when refused.
    virtual void SavePassword(const std::string& password) = 0;
    // True when the password outlives the run.
    [[nodiscard]] virtual bool KeepsAcrossRuns() const = 0;
    // Where the password is kept, as the Settings tab tells the user.
    [[nodiscard]] virtual std::string Where() const = 0;
};

} // namespace drovik
