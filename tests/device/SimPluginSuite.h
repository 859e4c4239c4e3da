// A test suite over the real pieces: one simulated jailbroken device and the
// built Orvex.wfx for the whole test program, since the plugin keeps its
// state for the process, as it does in the program. Each test gets a fresh
// program folder.
#pragma once

#include "tests/device/DeviceTestSupport.h"
#include "tests/simdevice/SimDevice.h"
#include "tests/support/Eventually.h"

#include <gtest/gtest.h>

#include <memory>

namespace drovik::test {

class SimPluginSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sim = std::make_unique<SimDevice>();
        plugin = std::make_unique<DevicePlugin>(DROVIK_BIN_DIR);
        ASSERT_TRUE(plugin->LoadDevicePlugin());
    }
    static void TearDownTestSuite()
    {
        // The plugin stays mapped and subscribed, as in the program; only
        // the simulator goes.
        plugin.reset();
        sim.reset();
    }

    SimPluginSuite() { DevicePlugin::SetProgressReporter(&program.status); }
    ~SimPluginSuite() override
    {
        DevicePlugin::SetProgressReporter(nullptr);
        sim->ClearFaults(SimDevice::kUdid);
    }

    static std::filesystem::path Root() { return sim->Root(SimDevice::kUdid); }
    DeviceSession Session() { return SessionOf(*plugin, program); }

    static inline std::unique_ptr<SimDevice> sim;
    static inline std::unique_ptr<DevicePlugin> plugin;
    ProgramWithPlugin program;
};

} // namespace drovik::test
