// Without a session bus the password store falls back at once to keeping the
// password for the running session only, and says so.
#include "base/secrets/LibsecretStore.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(LibsecretStoreTest, WithoutASessionBusThePasswordIsKeptForTheSessionOnly)
{
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto store = drovik::LibsecretStore::OpenOrSessionOnly();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->KeepsAcrossRuns());
    EXPECT_NE(store->Where().find("this session only"), std::string::npos);
    EXPECT_EQ(store->LoadPassword(), "");
    store->SavePassword("secret");
    EXPECT_EQ(store->LoadPassword(), "secret");
}

TEST(LibsecretStoreTest, ABusWithoutASecretServiceFallsBackToo)
{
    // An address nothing listens on: the connection fails instead of hanging.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/drovik-test-bus", 1);
    auto store = drovik::LibsecretStore::OpenOrSessionOnly();
    ASSERT_TRUE(store);
    EXPECT_FALSE(store->KeepsAcrossRuns());
}

} // namespace
