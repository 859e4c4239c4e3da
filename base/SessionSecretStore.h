// The secret store of last resort: the password lives in memory for the
// running session only, and the next start begins without one.
#pragma once

#include "SecretStore.h"

namespace drovik {

class SessionSecretStore final : public SecretStore {
public:
    std::string LoadPassword() override { return password_; }
    void SavePassword(const std::string& password) override { password_ = password; }
    bool KeepsAcrossRuns() const override { return false; }
    std::string Where() const override { return "No secret store found: the password is kept for this session only"; }

private:
    std::string password_;
};

} // namespace drovik
